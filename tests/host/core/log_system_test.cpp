/*
 * Checks what reaches a logger when code calls the static LogSystem functions. Most tests install
 * a logger first, then log and compare the lines it received: a capturing one for prefixes and
 * formatting, EngineLogger for the mapping to engine levels, and two capturing ones swapped while
 * threads write. ConsoleLogger is called directly on a stream in memory. The installed logger and
 * the engine sink are shared by the whole process.
 */
#include "host/core/log_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log.h"
#include "host/core/console_logger.h"
#include "host/core/engine_logger.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"

namespace ostrel {
namespace {

class LogSystemTest : public testing::CleanState {};

TEST_F(LogSystemTest, PrefixesLevelsAndFormatting) {
  auto log = testing::CaptureLog();
  LogSystem::Debug("d {0}", 1);
  // A negative width pads on the right, so the bar lands after three columns.
  LogSystem::Info("i {0,-3}|", "x");
  LogSystem::Warn("w {0:f0}", 2.6);
  LogSystem::Error("e");
  LogSystem::Assert(true, "never");
  LogSystem::Assert(false, "a {0}", false);
  LogSystem::Info("verbatim {0} {");  // no arguments: written as it is
  LogSystem::Info("bad {1}", 1);      // a bad format still writes something
  auto lines = log->lines();
  // Eight calls give seven lines, since an assert that holds writes nothing. Stopping here keeps
  // the indexing below in range.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], std::make_pair(LogLvl::Debug, std::string("[Debug]:d 1")));
  EXPECT_EQ(lines[1], std::make_pair(LogLvl::Info, std::string("[Info]:i x  |")));
  EXPECT_EQ(lines[2], std::make_pair(LogLvl::Warn, std::string("[Warn]:w 3")));
  EXPECT_EQ(lines[3], std::make_pair(LogLvl::Error, std::string("[Error]:e")));
  EXPECT_EQ(lines[4], std::make_pair(LogLvl::Assert, std::string("[Assert]:a False")));
  EXPECT_EQ(lines[5].second, "[Info]:verbatim {0} {");
  // Only the start is compared, which leaves the rest of the fallback text open.
  EXPECT_EQ(lines[6].second.rfind("[Info]:bad {1}", 0), 0u);
}

TEST_F(LogSystemTest, EngineLoggerMapsLevelsToTheEngineLog) {
  std::vector<std::pair<engine::LogType, std::string>> seen;
  // The sink refers to a local vector and so must be reset before the test returns. The text is a
  // view, hence the copy.
  engine::Log::SetSink([&](engine::LogType t, std::string_view text, std::string_view) {
    seen.emplace_back(t, std::string(text));
  });
  LogSystem::SetLogger(std::make_shared<EngineLogger>());
  LogSystem::Debug("d");
  LogSystem::Info("i");
  LogSystem::Warn("w");
  LogSystem::Error("e");
  LogSystem::Assert(false, "a");
  LogSystem::logger()->Log("plain");
  engine::Log::ResetSink();
  using T = engine::LogType;
  // Debug and Info share one engine level, as do Error and Assert; only the prefix tells them
  // apart. A plain Log call gets no prefix.
  EXPECT_EQ(seen, (std::vector<std::pair<T, std::string>>{{T::Log, "[Debug]:d"},
                                                          {T::Log, "[Info]:i"},
                                                          {T::Warning, "[Warn]:w"},
                                                          {T::Error, "[Error]:e"},
                                                          {T::Error, "[Assert]:a"},
                                                          {T::Log, "plain"}}));
}

TEST_F(LogSystemTest, ConsoleLoggerStampsEachLine) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* mem = open_memstream(&buf, &size);
  {
    // The inner scope ends the logger before the stream it writes to is closed.
    ConsoleLogger logger(mem);
    logger.Log(LogLvl::Warn, "hello");
    logger.Log("raw");
  }
  // The buffer and size of open_memstream are valid only after a flush or close. The buffer is
  // then ours to free.
  std::fclose(mem);
  std::string out(buf, size);
  std::free(buf);
  // "yyyy-MM-dd HH:mm:ss.fff hello\nraw\n", no colour codes off a terminal.
  ASSERT_EQ(out.size(), 23u + 1 + 5 + 1 + 4);
  // The time itself varies, so only the fixed separators are compared.
  EXPECT_EQ(out[4], '-');
  EXPECT_EQ(out[10], ' ');
  EXPECT_EQ(out[19], '.');
  EXPECT_EQ(out.substr(23), " hello\nraw\n");
}

TEST_F(LogSystemTest, LoggerCanBeReplacedWhileWorkersLog) {
  auto a = std::make_shared<testing::CapturingLogger>();
  auto b = std::make_shared<testing::CapturingLogger>();
  // Installed before any worker starts, so that no line goes to another logger.
  LogSystem::SetLogger(a);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) LogSystem::Info("n {0}", i);
    });
  for (int i = 0; i < 200; ++i) LogSystem::SetLogger(i % 2 ? a : b);
  for (auto& w : workers) w.join();
  // 4 workers times 2000 lines: each line reached exactly one of the two loggers, with none lost
  // in a swap.
  EXPECT_EQ(a->lines().size() + b->lines().size(), 8000u);
  (void)stop;
}

}  // namespace
}  // namespace ostrel
