/*
 * Both Log overloads end in Push, which stores the level with an owned copy of the text. Writers
 * and readers share one mutex, so a test can inspect the record while other threads log.
 */
#pragma once
// Records what reaches the framework logger, for tests.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/core/log_system.h"

namespace ostrel::testing {

class CapturingLogger : public ILogger {
 public:
  void Log(std::string_view message) override { Push(LogLvl::Info, message); }
  void Log(LogLvl lv, std::string_view message) override { Push(lv, message); }

  // Returns a copy, which stays valid after the lock is released.
  std::vector<std::pair<LogLvl, std::string>> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Counts lines, not occurrences: a line holding the text twice adds one.
  int Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_)
      if (l.second.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  void Push(LogLvl lv, std::string_view m) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(lv, std::string(m));
  }
  mutable std::mutex mutex_;
  std::vector<std::pair<LogLvl, std::string>> lines_;
};

// Installs a capturing logger; the process-state reset puts the console back.
inline std::shared_ptr<CapturingLogger> CaptureLog() {
  auto logger = std::make_shared<CapturingLogger>();
  LogSystem::SetLogger(logger);
  return logger;
}

}  // namespace ostrel::testing
