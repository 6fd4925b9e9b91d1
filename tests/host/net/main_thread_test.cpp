/*
 * Checks that callbacks queued on the runner wait for an application frame, then run on the main
 * thread in the order they were queued. The fixture builds an Application on a cleaned global
 * state, and the tests drive it by hand with Step, so the test decides when a frame happens. The
 * runner is itself a component on a game object, so destroying that object clears the instance and
 * discards what is still queued.
 */
#include "host/net/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "tests/engine/core/core_test_support.h"

namespace ostrel {
namespace {

class MainThreadTest : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    log = std::make_unique<enginetest::LogCapture>();  // after the reset, which puts the sink back
    app = std::make_unique<engine::Application>();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the application goes while the state it was built on still stands.
    app.reset();
    testing::CleanState::TearDown();
  }
  std::unique_ptr<enginetest::LogCapture> log;
  std::unique_ptr<engine::Application> app;
};

TEST_F(MainThreadTest, InitCreatesOneRunnerThatSurvivesAndASecondDoesNotReplaceIt) {
  EXPECT_EQ(MainThread::instance(), nullptr);
  MainThread* m = MainThread::Init();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->gameObject()->name(), "MainThread");
  EXPECT_EQ(MainThread::Init(), m);
  auto* other = engine::GameObject::Create("Other")->AddComponent<MainThread>();
  EXPECT_NE(other, m);
  EXPECT_EQ(MainThread::instance(), m);
  engine::Object::DestroyImmediate(m->gameObject());
  EXPECT_EQ(MainThread::instance(), nullptr);
}

TEST_F(MainThreadTest, WorkerCallbacksRunInTheNextFrameOnTheMainThread) {
  MainThread* m = MainThread::Init();
  app->Step(0.016f);
  const auto main_id = std::this_thread::get_id();
  // A plain vector is enough: the worker only captures it, and the callbacks that fill it run
  // after the join.
  std::vector<int> ran;
  std::atomic<int> off_main{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      m->ExecuteAction([&, i] {
        if (std::this_thread::get_id() != main_id) ++off_main;
        ran.push_back(i);
      });
    m->ExecuteAction(nullptr);  // ignored
  });
  worker.join();
  EXPECT_TRUE(ran.empty());
  // 101 calls were made, but the null one takes no place in the queue.
  EXPECT_EQ(m->pendingCount(), 100u);
  app->Step(0.016f);
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_EQ(off_main.load(), 0);
}

TEST_F(MainThreadTest, ThrowingCallbackIsLoggedAndTheOthersRunExactlyOnce) {
  MainThread* m = MainThread::Init();
  app->Step(0.016f);
  int a = 0, c = 0, later = 0;
  m->ExecuteAction([&] { ++a; });
  m->ExecuteAction([] { throw std::runtime_error("release failed"); });
  m->ExecuteAction([&] {
    ++c;
    m->ExecuteAction([&] { ++later; });  // handed over while running: next frame
  });
  app->Step(0.016f);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(log->Contains("release failed"));
  app->Step(0.016f);
  // One frame more than needed, so that a callback left in the queue would push its count to 2.
  app->Step(0.016f);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(later, 1);
}

TEST_F(MainThreadTest, CallbackThatDestroysTheRunnerEndsTheBatch) {
  MainThread* m = MainThread::Init();
  app->Step(0.016f);
  int ran = 0;
  m->ExecuteAction([&, m] {
    ++ran;
    engine::Object::DestroyImmediate(m->gameObject());
  });
  m->ExecuteAction([&] { ran += 100; });  // dies with the runner
  app->Step(0.016f);
  app->Step(0.016f);
  // If the second callback still ran in either frame, this would be 101.
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(MainThread::instance(), nullptr);
}

}  // namespace
}  // namespace ostrel
