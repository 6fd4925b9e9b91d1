#include "host/net/action_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "tests/engine/core/core_test_support.h"

namespace ostrel {
namespace {

class ActionQueueTest : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    log = testing::CaptureLog();
  }
  void Frame() { TickManager::instance().Tick(); }
  Ticker QueueTicker(ActionQueue& q) { return Ticker::Bind(&q, &ActionQueue::Tick); }
  std::shared_ptr<testing::CapturingLogger> log;
};

TEST_F(ActionQueueTest, ManyProducersKeepTheirOrderAndRunOnTheMainThread) {
  ActionQueue q;
  q.Start();
  constexpr int kThreads = 4, kEach = 20000;
  const auto main_id = std::this_thread::get_id();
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
      ++finished;
    });
  // Drain frame by frame while the producers run.
  while (finished.load() < kThreads) Frame();
  for (auto& p : producers) p.join();
  Frame();
  EXPECT_EQ(off_main.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i);
  }
  EXPECT_EQ(q.pendingCount(), 0u);
}

TEST_F(ActionQueueTest, ActionAddedWhileRunningWaitsForTheNextTick) {
  ActionQueue q;
  q.Start();
  std::vector<int> runs;
  q.Add([&] {
    runs.push_back(1);
    q.Add([&] { runs.push_back(2); });
  });
  Frame();
  EXPECT_EQ(runs, (std::vector<int>{1}));
  Frame();
  EXPECT_EQ(runs, (std::vector<int>{1, 2}));
}

TEST_F(ActionQueueTest, StopDrainsWhatIsQueuedThenUnregisters) {
  auto& tm = TickManager::instance();
  ActionQueue q;
  q.Start();
  q.Start();  // registered once, no duplicate error
  EXPECT_EQ(tm.count(), 1u);
  int runs = 0;
  q.Add(std::make_unique<SimpleAction>([&] { ++runs; }));
  q.Add(std::unique_ptr<IActionAgent>{});  // null: ignored
  q.Stop();
  EXPECT_TRUE(tm.IsRegistered(QueueTicker(q)));
  q.Add([&] { runs += 100; });  // after Stop: dropped
  Frame();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(q.isTickRegistered());
  EXPECT_EQ(tm.count(), 0u);
  // It can be started again.
  q.Start();
  q.Add([&] { ++runs; });
  Frame();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(log->Count("duplicate"), 0);
}

TEST_F(ActionQueueTest, StopAndStartInsideAnActionKeepsTheQueueTicking) {
  // A handler that reconnects from inside the queue's own tick.
  ActionQueue q;
  q.Start();
  int runs = 0;
  q.Add([&] {
    q.Stop();  // both queues empty now: the removal is buffered
    q.Start();
  });
  Frame();
  EXPECT_TRUE(q.isTickRegistered());
  EXPECT_TRUE(TickManager::instance().IsRegistered(QueueTicker(q)));
  q.Add([&] { ++runs; });
  Frame();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(log->Count("duplicate"), 0);
}

TEST_F(ActionQueueTest, AThrowingActionIsLoggedAndTheOthersOfTheTickRun) {
  enginetest::LogCapture engine_log;
  ActionQueue q;
  q.Start();
  std::vector<int> runs;
  q.Add([&] { runs.push_back(1); });
  q.Add([&] {
    runs.push_back(2);
    throw std::runtime_error("bad message");
  });
  q.Add([&] { runs.push_back(3); });
  Frame();
  EXPECT_EQ(runs, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(engine_log.Contains("std::runtime_error: bad message"));
  Frame();
  EXPECT_EQ(runs.size(), 3u) << "nothing runs twice";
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

TEST_F(ActionQueueTest, ActionThatDestroysItsQueueEndsTheTick) {
  // A disconnect handler that drops the client owning the queue.
  auto q = std::make_unique<ActionQueue>();
  q->Start();
  std::vector<int> runs;
  q->Add([&] {
    runs.push_back(1);
    q.reset();
  });
  q->Add([&] { runs.push_back(2); });  // dies with the queue
  Frame();
  Frame();
  EXPECT_EQ(runs, (std::vector<int>{1}));
  EXPECT_EQ(TickManager::instance().count(), 0u);
}

TEST_F(ActionQueueTest, DestroyedQueueLeavesTheTickManager) {
  {
    ActionQueue q;
    q.Start();
  }
  EXPECT_EQ(TickManager::instance().count(), 0u);
  Frame();
}

}  // namespace
}  // namespace ostrel
