#pragma once
// The framework's logging facade: level prefixes over a replaceable logger.
// Safe to call from any thread, including while the logger is replaced.
#include <atomic>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/format.h"

namespace ostrel {

enum class LogLvl { Debug = 0, Info = 1, Warn = 2, Error = 3, Assert = 4 };

class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual void Log(std::string_view message) = 0;
  virtual void Log(LogLvl lv, std::string_view message) = 0;
  // The remaining operations are part of the interface but the shipped
  // loggers ignore them; callers use the two Log operations.
  virtual void LogFormat(LogLvl, std::string_view, std::span<const engine::FormatArg>) {}
  virtual void LogException() {}
  virtual void LogError() {}
  virtual void LogWarning() {}
};

class LogSystem {
 public:
  // The console logger until the boot sequence installs the engine logger.
  static std::shared_ptr<ILogger> logger();
  // Null restores a console logger.
  static void SetLogger(std::shared_ptr<ILogger> logger);

  // The prefix is joined to the format, then the composite format is applied;
  // without arguments the text is written verbatim.
  template <class... A>
  static void Debug(std::string_view format, const A&... args) { Write(LogLvl::Debug, "[Debug]:", format, args...); }
  template <class... A>
  static void Info(std::string_view format, const A&... args) { Write(LogLvl::Info, "[Info]:", format, args...); }
  template <class... A>
  static void Warn(std::string_view format, const A&... args) { Write(LogLvl::Warn, "[Warn]:", format, args...); }
  template <class... A>
  static void Error(std::string_view format, const A&... args) { Write(LogLvl::Error, "[Error]:", format, args...); }
  // Nothing is written when check is true.
  template <class... A>
  static void Assert(bool check, std::string_view format, const A&... args) {
    if (!check) Write(LogLvl::Assert, "[Assert]:", format, args...);
  }

  // Passes an already formatted message to the logger.
  static void Emit(LogLvl lv, std::string_view message);

  // Messages below `level` are dropped before they are formatted
  // (`ostrel run --log-level`). Debug, the default, passes everything.
  static void SetMinimumLevel(LogLvl level);
  static LogLvl minimumLevel() { return static_cast<LogLvl>(min_level_.load(std::memory_order_relaxed)); }

 private:
  inline static std::atomic<int> min_level_{0};

  template <class... A>
  static void Write(LogLvl lv, std::string_view prefix, std::string_view format, const A&... args) {
    if (static_cast<int>(lv) < min_level_.load(std::memory_order_relaxed)) return;
    std::string text;
    text.reserve(prefix.size() + format.size());
    text.append(prefix).append(format);
    if constexpr (sizeof...(A) > 0) {
      std::string out;
      try {
        engine::FormatTo(out, text, args...);
        text = std::move(out);
      } catch (const std::exception& e) {
        // A bad format must not turn a log call into a failure.
        text.append(" (format error: ").append(e.what()).append(")");
      }
    }
    Emit(lv, text);
  }
};

// "Type: message" of a caught exception, for log lines.
std::string DescribeError(std::exception_ptr e);

// Outside text made safe for a log line: control bytes and bytes above 0x7e
// escaped as \xNN (backslash as \\), cut after `limit` bytes with the full
// length noted.
std::string QuoteForLog(std::string_view text, std::size_t limit = 200);

}  // namespace ostrel
