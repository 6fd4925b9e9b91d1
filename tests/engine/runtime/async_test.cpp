/*
 * Exercises operations that finish outside the frame loop. MarkDone makes isDone true at once, but
 * the completed handlers wait for an Application::Step and run on the thread that steps. The tests
 * finish an operation before, during and between frames, or on another thread, then step the app
 * and look at what was delivered. File reads follow the same path, with a temporary directory per
 * test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/runtime/application.h"
#include "engine/runtime/async_operation.h"
#include "engine/runtime/file_read_operation.h"
#include "engine/runtime/time.h"
#include "tests/engine/core/core_test_support.h"

using engine::Application;
using engine::AsyncOperation;
using engine::Time;

namespace {

class AsyncTest : public ::testing::Test {
 protected:
  // Declared before app, so it is built first and still exists while the application is torn down.
  enginetest::LogCapture log;
  Application app;
};

// Starts an operation that, like a cache hit, is finished inside the call.
std::shared_ptr<AsyncOperation> StartFinishedAtOnce() {
  // The operation is done before the caller holds it, so no handler can have been added in time.
  auto op = std::make_shared<AsyncOperation>();
  op->MarkDone();
  return op;
}

// Sleeps and polls without stepping the app, so a true result also shows that no frame was needed.
// The ten second limit turns a hung operation into a failed test.
bool WaitFor(const AsyncOperation& op) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!op.isDone() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return op.isDone();
}

TEST_F(AsyncTest, CompletionIsNeverDeliveredInsideTheStartingCall) {
  std::vector<int> calls;
  auto op = StartFinishedAtOnce();
  op->completed += [&](AsyncOperation& o) {
    EXPECT_EQ(&o, op.get());
    calls.push_back(Time::frameCount());
  };
  EXPECT_TRUE(op->isDone());
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(op->isDelivered());
  app.Step(0.1f);
  app.Step(0.1f);
  // The handler stores the frame number: a single 1 means the first Step delivered it and the
  // second did not repeat it.
  EXPECT_EQ(calls, std::vector<int>{1}) << "once, in the next delivery step";
}

TEST_F(AsyncTest, HandlerAddedAfterDeliveryRunsInTheNextDeliveryStep) {
  auto op = StartFinishedAtOnce();
  app.Step(0.1f);
  ASSERT_TRUE(op->isDelivered());
  int late = 0;
  op->completed += [&](AsyncOperation&) { ++late; };
  EXPECT_EQ(late, 0) << "not at once";
  app.Step(0.1f);
  EXPECT_EQ(late, 1);
  app.Step(0.1f);
  EXPECT_EQ(late, 1);
}

TEST_F(AsyncTest, CompletionDuringAFrameArrivesInTheNextAndHandlersAreIsolated) {
  auto op = std::make_shared<AsyncOperation>();
  std::vector<std::string> seen;
  op->completed += [&](AsyncOperation&) {
    seen.push_back("first");
    throw std::runtime_error("handler failed");
  };
  op->completed += [&](AsyncOperation&) { seen.push_back("second"); };
  // Lambdas cannot be compared, so the handler carries a key, here the address of seen, by which
  // -= finds it again.
  engine::AsyncOperation::Handler removed = engine::AsyncOperation::Handler::Keyed(&seen, [&](AsyncOperation&) {
    seen.push_back("removed");
  });
  op->completed += removed;
  op->completed -= removed;
  // Timers fire after the frame's delivery step, so an operation finished here has missed frame 1
  // and is delivered in frame 2.
  app.timers().After(0, [&] { op->MarkDone(); });
  app.Step(0.1f);
  EXPECT_TRUE(seen.empty());
  app.Step(0.1f);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(log.Contains("handler failed"));
}

TEST_F(AsyncTest, CompletionFromAnotherThread) {
  auto op = std::make_shared<AsyncOperation>();
  bool delivered_on_main = false;
  const auto main_id = std::this_thread::get_id();
  op->completed += [&](AsyncOperation&) { delivered_on_main = std::this_thread::get_id() == main_id; };
  // The worker holds its own reference to the operation through the by-value capture.
  std::thread worker([op] {
    op->SetProgress(0.5f);
    op->MarkDone();
  });
  worker.join();
  EXPECT_TRUE(op->isDone());
  app.Step(0.1f);
  EXPECT_TRUE(delivered_on_main);
  // The flag is true by now, so only the posted call can turn it false.
  EXPECT_TRUE(engine::PostToMainThread([&] { delivered_on_main = false; }));
  app.Step(0.1f);
  EXPECT_FALSE(delivered_on_main);
}

class FileReadTest : public AsyncTest {
 protected:
  void SetUp() override {
    const char* base = std::getenv("OSTREL_TEST_TMP");
    // The random suffix keeps test runs that share a base directory apart.
    dir = std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
          ("file_read_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(FileReadTest, ReadsOnAWorkerWhileTheMainThreadWaits) {
  // The 17 bytes past 3 MiB make the size uneven, so reading in round blocks ends with a partial
  // one. The pattern (7, 38, 69, ...) runs through all 256 byte values, zero included.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // read starts.
  std::ofstream(dir / "big.bin", std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));

  auto op = engine::FileReadOperation::Start(dir / "big.bin");
  int events = 0;
  op->completed += [&](AsyncOperation&) { ++events; };
  ASSERT_TRUE(WaitFor(*op)) << "finishes without frames running";
  EXPECT_TRUE(op->succeeded());
  EXPECT_EQ(op->bytes(), content);
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  EXPECT_EQ(events, 0);
  app.Step(0.1f);
  EXPECT_EQ(events, 1);
}

TEST_F(FileReadTest, MissingFileFinishesWithAnError) {
  auto op = engine::FileReadOperation::Start(dir / "missing.bin");
  ASSERT_TRUE(WaitFor(*op));
  EXPECT_FALSE(op->succeeded());
  EXPECT_NE(op->error().find("missing.bin"), std::string::npos);
  EXPECT_TRUE(op->bytes().empty());
}

}  // namespace
