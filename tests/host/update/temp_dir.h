/*
 * Gives tests a private folder with whole-file read and write helpers, and records what gets
 * logged. TempDir makes its folder when built and deletes it when destroyed, so files in it live
 * as long as the object. LogCapture hooks into the engine sink and the framework logger for its
 * own lifetime; both routes end in Add, and one mutex guards the lines, so other threads may log
 * while a test queries.
 */
#pragma once
// A fresh folder per test under $OSTREL_TEST_TMP (or the system temp folder),
// removed afterwards; and a capture of the engine log.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/base/log.h"
#include "host/core/log_system.h"

namespace ostrel::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const char* base = std::getenv("OSTREL_TEST_TMP");
    // An unset and an empty variable both fall back to the system folder.
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
    // The process id separates parallel runs and the counter separates objects in one run, as in
    // "update-4711-0" and "update-4711-1".
    path_ = root / ("update-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids get reused, so a killed run may have left a folder of the same name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  // A missing file and an empty one both give "".
  return ss.str();
}

// Collects every engine log and framework log line while alive.
class LogCapture {
 public:
  LogCapture() {
    engine::Log::SetSink([this](engine::LogType type, std::string_view text, std::string_view) { Add(type, text); });
    logger_ = std::make_shared<Logger>(this);
    LogSystem::SetLogger(logger_);
  }
  ~LogCapture() {
    // Both hooks point at this object, so they are taken out before its members die.
    LogSystem::SetLogger(nullptr);
    engine::Log::ResetSink();
  }
  void Add(engine::LogType type, std::string_view text) {
    std::lock_guard lock(mutex_);
    // The view may not outlive the call, so the text is copied.
    lines_.emplace_back(type, std::string(text));
  }
  bool Contains(std::string_view part) const {
    std::lock_guard lock(mutex_);
    for (const auto& [t, l] : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  int Count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    // Counts matching lines, not occurrences: "a a" counts once for "a".
    int n = 0;
    for (const auto& [t, l] : lines_)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
  std::string All() const {
    std::lock_guard lock(mutex_);
    std::string s;
    for (const auto& [t, l] : lines_) s += l + "\n";
    return s;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  struct Logger : ILogger {
    explicit Logger(LogCapture* c) : capture(c) {}
    void Log(std::string_view message) override { capture->Add(engine::LogType::Log, message); }
    void Log(LogLvl lv, std::string_view message) override {
      capture->Add(lv >= LogLvl::Error ? engine::LogType::Error
                   : lv == LogLvl::Warn ? engine::LogType::Warning
                                        : engine::LogType::Log,
                   message);
    }
    LogCapture* capture;
  };
  std::shared_ptr<Logger> logger_;
  mutable std::mutex mutex_;
  std::vector<std::pair<engine::LogType, std::string>> lines_;
};

}  // namespace ostrel::testing
