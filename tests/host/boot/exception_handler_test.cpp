/*
 * Tests how the handler collects errors from the engine log, reports them to subscribers and saves
 * them to a file. Make creates a handler that listens at once, without a frame step, and records
 * its reports under reported_mutex, since they can arrive on worker threads. The clock is fixed,
 * so time stamps and file ages are exact. Tests that need other limits or file names set them
 * before logging the first error.
 */
#include "host/boot/exception_handler.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "boot_fixture.h"
#include "engine/base/clock.h"
#include "engine/core/game_object.h"

namespace ostrel {
namespace {

class ExceptionHandlerTest : public testing::BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    engine::LocalClock::SetFixed(kNow);
  }
  ExceptionHandler* Make(bool save) {
    auto* go = engine::GameObject::Create("Exceptions");
    auto* h = go->AddComponent<ExceptionHandler>();
    h->m_isSaveToFile = save;
    // Subscribers run on the thread that logged the error.
    h->onExceptionCollect.Add([this](const std::string& t) {
      std::lock_guard lock(reported_mutex);
      reported.push_back(t);
    });
    return h;
  }
  std::filesystem::path File() const { return dir / "data" / "Error.log"; }
  std::string Read() const {
    std::ifstream f(File(), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void WriteOld(double hoursAgo) {
    // The temporary stream is closed at the end of this statement, so no late write can change the
    // file time set below.
    std::ofstream(File(), std::ios::binary) << "old\n";
    // Hours become milliseconds, and utimes then takes whole seconds. For 25.0 that is 90,000,000
    // ms back, which gives 2026-01-01 02:04:05 UTC.
    const std::int64_t ms = kNow - static_cast<std::int64_t>(hoursAgo * 3'600'000.0);
    struct timeval tv[2];
    tv[0].tv_sec = tv[1].tv_sec = ms / 1000;
    tv[0].tv_usec = tv[1].tv_usec = 0;
    ASSERT_EQ(utimes(File().c_str(), tv), 0);
  }
  // 2026-01-02 03:04:05 UTC.
  static constexpr std::int64_t kNow = 1767323045000;
  std::mutex reported_mutex;
  std::vector<std::string> reported;
};

// By default the first two error events are examined, and a duplicate uses up one of them. B is
// therefore not collected, yet it still raises dealedCount to 3; the warning, the assert and the
// info text do not count.
TEST_F(ExceptionHandlerTest, CollectsTheFirstErrorsWithoutDuplicatesAndIgnoresTheRest) {
  auto* h = Make(false);
  engine::Log::Warning("just a warning");
  engine::Log::Assert("an assert");
  engine::Log::Info("info");
  engine::Log::Write(engine::LogType::Error, "A", "at a()");
  engine::Log::Write(engine::LogType::Error, "A", "at a()");  // second event: counted, not collected
  engine::Log::Write(engine::LogType::Exception, "B", "at b()");  // third event: not looked at
  EXPECT_EQ(h->allExceptions(), (std::vector<std::string>{"A\nat a()"}));
  EXPECT_EQ(reported, (std::vector<std::string>{"A\nat a()"}));
  EXPECT_EQ(h->dealedCount(), 3);
  EXPECT_EQ(h->GetHistoryException(), "");  // saving is off
}

// A second handler logs an error instead of listening, and it does not take over when the first
// one is destroyed.
TEST_F(ExceptionHandlerTest, OnlyTheFirstHandlerListens) {
  auto* first = Make(false);
  auto* second = engine::GameObject::Create("Again")->AddComponent<ExceptionHandler>();
  EXPECT_EQ(ExceptionHandler::instance(), first);
  EXPECT_EQ(LogCount("ExceptionHandler should be single!", engine::LogType::Error), 1);
  // The "single" error itself was the first collected event.
  EXPECT_EQ(first->dealedCount(), 1);
  EXPECT_EQ(second->dealedCount(), 0);
  engine::Object::DestroyImmediate(first->gameObject());
  EXPECT_EQ(ExceptionHandler::instance(), nullptr);
  engine::Log::Error("after");  // no one listens: no crash
}

// The ages lie on both sides of the limit: 23 hours keeps the old text and appends to it, while
// 24.5 and 25 hours replace it.
TEST_F(ExceptionHandlerTest, FileIsStartedAfreshOnlyWhenOlderThanTheLimit) {
  struct Case {
    double hoursAgo;
    bool replaced;
  };
  for (Case c : {Case{25.0, true}, Case{23.0, false}, Case{24.5, true}}) {
    Restart();  // a new application run
    // Restart does not go through the SetUp of this class, so the clock is fixed again here.
    engine::LocalClock::SetFixed(kNow);
    reported.clear();
    WriteOld(c.hoursAgo);
    auto* h = Make(true);
    engine::Log::Write(engine::LogType::Error, "first", "stack1");
    engine::Log::Write(engine::LogType::Exception, "second", "stack2");
    // The header appears once for each run. An entry ends with its stack and no line break, so the
    // next time stamp follows "stack1" directly.
    const std::string run =
        "---------------new start\n2026-01-02 03:04:05\nfirst\nstack1"
        "2026-01-02 03:04:05\nsecond\nstack2";
    EXPECT_EQ(Read(), (c.replaced ? "" : "old\n") + run) << c.hoursAgo;
    EXPECT_EQ(h->GetHistoryException(), Read());
    engine::Object::DestroyImmediate(h->gameObject());
  }
}

TEST_F(ExceptionHandlerTest, AFailedWriteStillCollectsAndReports) {
  auto* h = Make(true);
  // The folder in this name does not exist, so the file cannot be opened.
  h->m_saveFileName = "missing-dir/Error.log";
  engine::Log::Error("kept");
  EXPECT_EQ(h->allExceptions().size(), 1u);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(ExceptionHandlerTest, ErrorsFromWorkerThreadsAreCountedOnce) {
  auto* h = Make(true);
  // Room for the 4 * 50 = 200 errors; as their texts all differ, each one must be counted,
  // collected and reported exactly once.
  h->m_collectMaxCount = 1000;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < 50; ++i) engine::Log::Error("e" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(h->dealedCount(), 200);
  EXPECT_EQ(h->allExceptions().size(), 200u);
  EXPECT_EQ(reported.size(), 200u);
  // Every text reached the file whole.
  const std::string file = Read();
  // The line breaks on both sides keep "e1-1" from matching inside "e1-10", and a text torn by
  // another thread would not be found.
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 50; ++i)
      EXPECT_NE(file.find("\ne" + std::to_string(t) + "-" + std::to_string(i) + "\n"), std::string::npos);
}

// A worker logging errors while the main thread destroys the handler (a
// scene unload): once the destroy call returned nothing calls the handler.
TEST_F(ExceptionHandlerTest, DestroyedWhileAWorkerLogsErrors) {
  auto* h = Make(true);
  // The limit must not be reached during the test, because a handler that had stopped collecting
  // would be silent after the destroy call anyway.
  h->m_collectMaxCount = 1 << 30;
  std::atomic<int> logged{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 0; !stop; ++i) {
      // The running number makes each text different; repeated texts would be dropped as
      // duplicates and not reported.
      engine::Log::Error("worker error " + std::to_string(i));
      ++logged;
    }
  });
  while (logged < 20) std::this_thread::yield();
  engine::Object::DestroyImmediate(h->gameObject());
  EXPECT_EQ(ExceptionHandler::instance(), nullptr);
  std::size_t seen;
  {
    // The count is taken after the destroy call has returned, so a report that was still under way
    // during that call is included.
    std::lock_guard lock(reported_mutex);
    seen = reported.size();
  }
  // Waiting for 20 more errors makes sure that the worker really logs after the handler is gone.
  const int at_destroy = logged;
  while (logged < at_destroy + 20) std::this_thread::yield();
  stop = true;
  worker.join();
  std::lock_guard lock(reported_mutex);
  EXPECT_EQ(reported.size(), seen) << "a subscriber was called after the handler was destroyed";
}

}  // namespace
}  // namespace ostrel
