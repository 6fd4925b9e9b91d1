/*
 * Checks that work handed to an ActionQueue from any thread runs on the main thread when the
 * application steps a frame. A queue accepts actions only after Start, which needs a running
 * Application, and Stop closes it to new ones without discarding those already waiting. The tests
 * cover order, actions that add, throw or destroy their own queue, and the hand-off shared with
 * MainThread.
 */
#include "host/net/action_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/net/main_thread.h"
#include "tests/engine/core/core_test_support.h"

namespace ostrel {
namespace {

class ActionQueueTest : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    log = std::make_unique<enginetest::LogCapture>();  // after the reset, which puts the sink back
    app = std::make_unique<engine::Application>();
  }
  // The application goes first, before the base class resets the shared state.
  void TearDown() override {
    app.reset();
    testing::CleanState::TearDown();
  }
  void Frame() { app->Step(0.016f); }
  std::unique_ptr<enginetest::LogCapture> log;
  std::unique_ptr<engine::Application> app;
};

TEST_F(ActionQueueTest, ManyProducersKeepTheirOrderAndRunOnTheMainThread) {
  ActionQueue q;
  q.Start();
  constexpr int kThreads = 4, kEach = 20000;
  const auto main_id = std::this_thread::get_id();
  // This needs no lock, because the actions that write to it run inside Frame on the main thread.
  // The counters are atomic since other threads touch them, or would if an action ran in the wrong
  // place.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_main{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        q.Add([&, t, i] {
          if (std::this_thread::get_id() != main_id) ++off_main;
          seen[t].push_back(i);
        });
      // Counted after the producer's last Add, so once all four have finished, nothing more can
      // arrive.
      ++finished;
    });
  // Drain frame by frame while the producers run.
  while (finished.load() < kThreads) Frame();
  for (auto& p : producers) p.join();
  // Picks up whatever was added between the last frame of the loop above and the end of the
  // producers.
  Frame();
  EXPECT_EQ(off_main.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
    // Order is promised for each producer on its own. How the four are interleaved is left open.
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i);
  }
  EXPECT_EQ(q.pendingCount(), 0u);
}

TEST_F(ActionQueueTest, ActionAddedWhileRunningWaitsForTheNextFrame) {
  ActionQueue q;
  q.Start();
  std::vector<int> runs;
  q.Add([&] {
    runs.push_back(1);
    // Were the inner action run in the same frame, an action that keeps adding itself would never
    // let the frame end.
    q.Add([&] { runs.push_back(2); });
  });
  Frame();
  EXPECT_EQ(runs, (std::vector<int>{1}));
  Frame();
  EXPECT_EQ(runs, (std::vector<int>{1, 2}));
}

TEST_F(ActionQueueTest, StopKeepsWhatIsQueuedAndDropsWhatComesAfter) {
  ActionQueue q;
  q.Start();
  q.Start();  // twice: harmless
  int runs = 0;
  q.Add(std::make_unique<SimpleAction>([&] { ++runs; }));
  q.Add(std::unique_ptr<IActionAgent>{});  // null: ignored
  q.Stop();
  EXPECT_FALSE(q.isStarted());
  // The large step makes a wrongly kept action visible: the total would be 101 and not 1.
  q.Add([&] { runs += 100; });  // after Stop: dropped
  // Only the first action counts. The null one and the one added after Stop never entered the
  // queue.
  EXPECT_EQ(q.pendingCount(), 1u);
  Frame();
  EXPECT_EQ(runs, 1);
  // It can be started again, and nothing dropped comes back.
  q.Start();
  q.Add([&] { ++runs; });
  Frame();
  EXPECT_EQ(runs, 2);
}

TEST_F(ActionQueueTest, AThrowingActionIsLoggedAndTheOthersOfTheFrameRun) {
  ActionQueue q;
  q.Start();
  MainThread* m = MainThread::Init();
  std::vector<int> runs;
  q.Add([&] { runs.push_back(1); });
  q.Add([&] {
    runs.push_back(2);
    throw std::runtime_error("bad message");
  });
  // Handed over through MainThread and not through q, yet it must run between 2 and 4, so both
  // ways in share one order.
  m->ExecuteAction([&] { runs.push_back(3); });
  q.Add([&] { runs.push_back(4); });
  Frame();
  EXPECT_EQ(runs, (std::vector<int>{1, 2, 3, 4})) << "one order for every hand-off";
  EXPECT_TRUE(log->Contains("std::runtime_error: bad message"));
  Frame();
  EXPECT_EQ(runs.size(), 4u) << "nothing runs twice";
}

TEST_F(ActionQueueTest, TypedActionsCarryTheirArguments) {
  ActionQueue q;
  q.Start();
  std::string got;
  q.Add(std::make_unique<ConnectErrorAction>(
      [&](std::int32_t code, const std::string& msg) { got += std::to_string(code) + msg; }, 7, "refused"));
  q.Add(std::make_unique<RecvMessageAction>(
      [&](std::uint16_t id, const std::vector<std::uint8_t>& body) {
        got += "|" + std::to_string(id) + ":" + std::string(body.begin(), body.end());
      },
      513, std::vector<std::uint8_t>{'h', 'i'}));
  Frame();
  EXPECT_EQ(got, "7refused|513:hi");
}

TEST_F(ActionQueueTest, ActionThatDestroysItsQueueDropsTheRestOfThatQueue) {
  // A disconnect handler that drops the client owning the queue.
  auto q = std::make_unique<ActionQueue>();
  q->Start();
  ActionQueue other;
  other.Start();
  std::vector<int> runs;
  q->Add([&] {
    runs.push_back(1);
    // Destroys the queue from inside one of its own actions, so the running action must not depend
    // on the queue still being there afterwards.
    q.reset();
  });
  q->Add([&] { runs.push_back(2); });  // dies with the queue
  other.Add([&] { runs.push_back(3); });
  Frame();
  // The second frame shows that the dropped action is gone for good and not merely late.
  Frame();
  EXPECT_EQ(runs, (std::vector<int>{1, 3}));
}

TEST_F(ActionQueueTest, StartWithoutAnApplicationAcceptsNothing) {
  // Start has to find no application, so the fixture's one is removed before the queue is started.
  app.reset();
  auto capture = testing::CaptureLog();
  ActionQueue q;
  q.Start();
  EXPECT_FALSE(q.isStarted());
  q.Add([] {});
  EXPECT_EQ(q.pendingCount(), 0u);
  EXPECT_EQ(capture->Count("needs a running application"), 1);
}

}  // namespace
}  // namespace ostrel
