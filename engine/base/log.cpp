/*
 * Filters messages, hands those that pass to one replaceable sink, then raises the message event.
 * Exceptions are first turned into text and a stack, then take the same path through Write. The
 * filter and the stack switch are atomics, while the sink is guarded by a mutex held during its
 * call, so sink calls never overlap. Failures in a sink or listener bypass the log and go to
 * stderr.
 */
#include "engine/base/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "engine/base/errors.h"
#include "engine/base/process_reset.h"

namespace engine {

namespace {
std::atomic<int> g_minimum{0};
std::atomic<bool> g_native_stacks{false};
std::mutex g_sink_mutex;

void StderrSink(LogType type, std::string_view text, std::string_view stack) {
  const char* tag = type == LogType::Log ? "" : type == LogType::Warning ? "warning: " : "error: ";
  // The message is built whole and written with one call so that its parts stay together. The
  // extra 16 bytes cover the longest tag (9) and two newlines.
  std::string line;
  line.reserve(text.size() + stack.size() + 16);
  line += tag;
  line += text;
  line += '\n';
  // Assert ranks below Error, so its stack is left out although its tag is "error: ".
  if (type >= LogType::Error && !stack.empty() && g_native_stacks.load(std::memory_order_relaxed)) {
    line += stack;
    if (stack.back() != '\n') line += '\n';
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// A local static is ready even when another static initializer logs. Callers must hold
// g_sink_mutex.
Log::Sink& SinkRef() {
  static Log::Sink sink = StderrSink;
  return sink;
}
}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Log: return "Log";
    case LogType::Warning: return "Warning";
    case LogType::Assert: return "Assert";
    case LogType::Error: return "Error";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

namespace {
// A listener's failure goes to stderr directly: through the log it would
// reach the same listener again.
void ReportListenerError(std::exception_ptr e) noexcept {
  // The outer try covers building the line itself; if that fails, the report is dropped.
  try {
    std::string line = "error: a log listener failed: ";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      line += DescribeException(ex);
    } catch (...) {
      line += "unknown exception";
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
  }
}
}  // namespace

Log::MessageEvent& Log::messageReceived() {
  static MessageEvent event;
  return event;
}

void Log::Write(LogType type, std::string_view text, std::string_view stack) noexcept {
  if (static_cast<int>(type) < g_minimum.load(std::memory_order_relaxed)) return;
  try {
    // The mutex is not recursive, so a sink must not log or replace the sink.
    std::lock_guard lock(g_sink_mutex);
    // An empty sink discards the text, but listeners still receive it.
    if (SinkRef()) SinkRef()(type, text, stack);
  } catch (...) {
    ReportListenerError(std::current_exception());
  }
  // The sink mutex is already released here, so a listener may change the sink.
  messageReceived().InvokeEach(ReportListenerError, text, stack, type);
}

void Log::Exception(const std::exception& e) noexcept {
  try {
    // Skipping 2 frames drops CurrentStackTrace and this function. Building the text can throw,
    // hence the try.
    Write(LogType::Exception, DescribeException(e), CurrentStackTrace(2));
  } catch (...) {
    ReportListenerError(std::current_exception());
  }
}

void Log::Exception(std::exception_ptr e) noexcept {
  try {
    // Rethrowing recovers the exception's type; a null pointer logs nothing.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    Exception(ex);
  } catch (...) {
    Write(LogType::Exception, "unknown exception", CurrentStackTrace(2));
  }
}

void Log::SetNativeStacks(bool on) { g_native_stacks.store(on, std::memory_order_relaxed); }
bool Log::nativeStacks() { return g_native_stacks.load(std::memory_order_relaxed); }

void Log::SetMinimum(LogType minimum) { g_minimum.store(static_cast<int>(minimum)); }
LogType Log::minimum() { return static_cast<LogType>(g_minimum.load()); }

namespace {
// Between tests: stderr, no filter, no listener left by a failed test.
void ResetLogState() {
  Log::ResetSink();
  Log::SetMinimum(LogType::Log);
  Log::SetNativeStacks(false);
  Log::messageReceived().Clear();
}
// Registers the hook during static initialization. The address serves only as a unique key.
[[maybe_unused]] const bool g_log_reset_hooked = (ProcessReset::AddHook(&g_minimum, &ResetLogState), true);
}  // namespace

// Waits for a running sink call, so the old sink is no longer in use once this returns.
void Log::SetSink(Sink sink) {
  std::lock_guard lock(g_sink_mutex);
  SinkRef() = std::move(sink);
}
void Log::ResetSink() { SetSink(StderrSink); }

}  // namespace engine
