#include "host/resource/action_sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

TEST(ActionSequence, StepsWaitsAndCallbacksFollowTheTicks) {
  std::vector<std::string> events;
  ActionSequence seq;
  seq.Append([&](std::function<void()> done) {
       events.push_back("a");
       done();  // synchronously
     })
      .AppendInterval(1.0f)
      .AppendCallback([&] { events.push_back("c"); });
  seq.Start();
  EXPECT_EQ(events, (std::vector<std::string>{"a"}));
  std::vector<int> c_at;
  for (int tick = 1; tick <= 6; ++tick) {
    seq.Tick(0.4f);
    if (events.back() == "c" && c_at.empty()) c_at.push_back(tick);
    if (tick == 1) {
      EXPECT_EQ(seq.index(), 1u);  // first node over, wait started
    }
    if (tick == 3) {
      EXPECT_EQ(seq.index(), 1u);  // 0.8 < 1
    }
    if (tick == 5) {
      EXPECT_EQ(seq.count(), 0u);  // last node over: cleared
    }
  }
  EXPECT_EQ(c_at, (std::vector<int>{4}));  // 1.2 >= 1 on tick 4, c runs at once
  EXPECT_EQ(events, (std::vector<std::string>{"a", "c"}));
}

TEST(ActionSequence, JoinEndsAtTheLaterOfActionAndWait) {
  for (bool action_first : {true, false}) {
    std::function<void()> pending;
    ActionSequence seq;
    seq.AppendInterval(2.0f).Join([&](std::function<void()> done) { pending = std::move(done); });
    seq.Start();
    const int call_at = action_first ? 2 : 7;  // ticks of 0.5 s: the wait is over after tick 4
    int over_at = 0;
    for (int tick = 1; tick <= 8 && !over_at; ++tick) {
      if (tick == call_at) pending();
      seq.Tick(0.5f);
      if (seq.isFinished()) over_at = tick;
    }
    EXPECT_EQ(over_at, action_first ? 4 : 7) << action_first;
  }
}

TEST(ActionSequence, InstantNodesNeedOneTickEachAndRestartWithoutAutoClear) {
  int calls = 0;
  ActionSequence seq;
  seq.SetIsAutoClear(false);
  seq.AppendCallback([&] { ++calls; }).AppendCallback([&] { ++calls; }).AppendInterval(-1.0f);
  seq.Start();
  EXPECT_EQ(calls, 1);
  seq.Tick(0);
  EXPECT_EQ(calls, 2);
  seq.Tick(0);
  seq.Tick(0);
  EXPECT_TRUE(seq.isFinished());
  EXPECT_EQ(seq.count(), 3u);
  seq.Start();  // the same nodes again
  EXPECT_EQ(calls, 3);
}

TEST(ActionSequence, LateDoneAfterClearOrRestartCountsNowhere) {
  std::vector<std::function<void()>> dones;
  ActionSequence seq;
  seq.SetIsAutoClear(false);
  seq.Append([&](std::function<void()> done) { dones.push_back(std::move(done)); });
  seq.Start();
  seq.Start();  // restart: the first run's callback is stale
  dones[0]();
  seq.Tick(0);
  EXPECT_FALSE(seq.isFinished());
  dones[1]();
  seq.Tick(0);
  EXPECT_TRUE(seq.isFinished());
  seq.Clear();
  dones[1]();  // the node is gone: harmless
  // A "done" called twice counts twice.
  int waiting = 0;
  ActionSequence two;
  std::function<void()> d;
  two.Append([&](std::function<void()> done) { d = done; ++waiting; }).Join([&](std::function<void()>) {});
  two.Start();
  d();
  d();
  two.Tick(0);
  EXPECT_TRUE(two.isFinished());
  EXPECT_EQ(waiting, 1);
}

TEST(ActionSequence, EmptyActionsAndJoinsWhileStartingDoNotHang) {
  ActionSequence seq;
  int joined = 0;
  seq.Append(AsyncAction{}).AppendCallback({}).Join(AsyncAction{});
  seq.Append([&](std::function<void()> done) {
    // Joined to the node that is starting: it starts in the same pass.
    seq.Join([&](std::function<void()> d) {
      ++joined;
      d();
    });
    done();
  });
  seq.Start();
  for (int i = 0; i < 3; ++i) seq.Tick(0);
  EXPECT_EQ(joined, 1);
  EXPECT_TRUE(seq.isFinished());
  EXPECT_EQ(seq.count(), 0u);
}

TEST(ActionSequence, CallbackThatClearsTheSequenceIsSafe) {
  ActionSequence seq;
  int after = 0;
  seq.AppendCallback([] {}).AppendCallback([&] { seq.Clear(); }).AppendCallback([&] { ++after; });
  seq.Start();
  seq.Tick(0);  // starts node 1, which clears everything
  seq.Tick(0);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(seq.count(), 0u);
  // Appending after a clear and starting runs from the first node.
  seq.AppendCallback([&] { ++after; });
  seq.Start();
  EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace ostrel
