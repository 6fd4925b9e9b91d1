#pragma once
// The engine log: ordinary, warning, assert, error and exception writes, a
// severity filter, and a log-message event. Safe to call from any thread; the
// event is raised on the thread that wrote the message (one of the two events
// that may be raised off the main thread: a listener that removes itself is
// never called after the removal returned). A log call never throws: what a
// sink or listener throws is written to stderr and goes no further.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/delegate.h"

namespace engine {

// In rising severity.
enum class LogType { Log = 0, Warning = 1, Assert = 2, Error = 3, Exception = 4 };

const char* LogTypeName(LogType type);

class Log {
 public:
  using MessageEvent = Event<std::string_view /*text*/, std::string_view /*stack*/, LogType>;

  static void Write(LogType type, std::string_view text, std::string_view stack = {}) noexcept;
  static void Info(std::string_view text) noexcept { Write(LogType::Log, text); }
  static void Warning(std::string_view text) noexcept { Write(LogType::Warning, text); }
  static void Error(std::string_view text) noexcept { Write(LogType::Error, text); }
  static void Assert(std::string_view text) noexcept { Write(LogType::Assert, text); }
  // Writes "Type: message" and the stack of the throw site when known.
  static void Exception(const std::exception& e) noexcept;
  static void Exception(std::exception_ptr e) noexcept;

  // Messages below the minimum are neither written nor raised.
  static void SetMinimum(LogType minimum);
  static LogType minimum();

  // Whether the stderr sink writes the native stack of an error after its
  // text (off by default: an ordinary error is its message; programs turn
  // it on for --verbose). Listeners always get the stack.
  static void SetNativeStacks(bool on);
  static bool nativeStacks();

  // Where written text goes; stderr by default. Tests capture it here.
  using Sink = std::function<void(LogType, std::string_view text, std::string_view stack)>;
  static void SetSink(Sink sink);
  static void ResetSink();

  // Raised for every message that passes the filter.
  static MessageEvent& messageReceived();
};

}  // namespace engine
