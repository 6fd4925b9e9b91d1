/*
 * Runs the profiler and the stop watch on a hand-moved millisecond clock, so the elapsed times in
 * the expected texts are exact. The fixture points the engine clock at its own counter and
 * collects engine log lines in a vector. The tests advance the counter between calls, then compare
 * return values, reports and captured lines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/log.h"
#include "host/core/stop_watch.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/core/time_profiler.h"

namespace ostrel {
namespace {

class TimingTest : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    // Set before the callback that reads it is installed, so the clock starts from a known value.
    now = 1'700'000'000'000;
    engine::LocalClock::Set([this] { return now.load(); });
    engine::Log::SetSink([this](engine::LogType t, std::string_view text, std::string_view) {
      engine_lines.emplace_back(t, std::string(text));
    });
  }
  std::atomic<std::int64_t> now;
  std::vector<std::pair<engine::LogType, std::string>> engine_lines;
};

TEST_F(TimingTest, ProfilerReportsFromTheFirstRecord) {
  auto& p = TimeProfiler::instance();
  p.Start("init");
  now += 120;
  p.Record("before init lua");
  now += 35;
  EXPECT_FALSE(p.Check("late", 1000));  // not yet 1000 ms: record kept, nothing written
  EXPECT_TRUE(engine_lines.empty());
  now += 5;
  // 160 ms meets a limit of 0, so the report goes out, and in one log call. It includes the
  // earlier "late" record: 120 + 35 = 155, then 5 more.
  EXPECT_TRUE(p.Check("init over", 0));
  const std::string report =
      "==============init report=========\n"
      " |-before init lua total 120 from last 120\n"
      " |-late total 155 from last 35\n"
      " |-init over total 160 from last 5\n";
  EXPECT_EQ(p.ToString(), report);
  ASSERT_EQ(engine_lines.size(), 1u);
  EXPECT_EQ(engine_lines[0], std::make_pair(engine::LogType::Log, report));
}

TEST_F(TimingTest, StopWatchStampsAndKeepsStoppedTimes) {
  auto log = testing::CaptureLog();
  StopWatch w;
  w.Start();
  now += 40;
  w.Stamp("load {x}");  // braces in the message are kept
  now += 60;
  EXPECT_EQ(w.StampMs(), 60.0);
  EXPECT_EQ(w.TotalMs(), 100.0);
  w.Stop();
  now += 500;
  // The stop froze the total at 100 ms. The lap began at 40, so both stamps say 60 and the 500 ms
  // do not count.
  w.Stamp("after");
  w.Stamp("again");
  EXPECT_EQ(w.PassedMs(), 100.0);
  w.Print("sum");
  auto lines = log->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, "[Info]:load {x} Stamp: 40ms Total: 40ms");
  EXPECT_EQ(lines[1].second, "[Info]:after Stamp: 60ms Total: 100ms");
  EXPECT_EQ(lines[2].second, "[Info]:again Stamp: 60ms Total: 100ms");  // the lap start did not move
  ASSERT_EQ(engine_lines.size(), 1u);
  EXPECT_EQ(engine_lines[0].second, "sum Total: 100ms");
}

}  // namespace
}  // namespace ostrel
