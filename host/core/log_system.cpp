/*
 * Holds the process-wide logger and level filter behind LogSystem, plus two helpers that turn
 * exceptions and raw bytes into log text. Emit drops messages below the minimum level, then takes
 * its own reference to the current logger and calls it outside the lock. Changed settings are
 * tracked in Instances, so ResetAll brings back a console logger and level 0.
 */
#include "host/core/log_system.h"

#include <mutex>

#include "engine/base/errors.h"
#include "host/core/console_logger.h"
#include "host/core/instances.h"

namespace ostrel {

namespace {
// Held only to copy or swap the pointer; the logger runs outside the lock.
std::mutex g_mutex;
std::shared_ptr<ILogger>& Slot() {
  static std::shared_ptr<ILogger> slot = std::make_shared<ConsoleLogger>();
  return slot;
}
std::shared_ptr<ILogger> Load() {
  std::lock_guard lock(g_mutex);
  return Slot();
}
// Swapping leaves the old logger in the parameter, which outlives the lock guard; a logger whose
// destructor logs would otherwise deadlock on g_mutex.
void Store(std::shared_ptr<ILogger> logger) {
  std::lock_guard lock(g_mutex);
  Slot().swap(logger);
  // The old logger dies here, after the lock is released.
}
int g_reset_key;
int g_level_reset_key;
void ResetLogger() { Store(std::make_shared<ConsoleLogger>()); }
}  // namespace

void LogSystem::SetMinimumLevel(LogLvl level) {
  min_level_.store(static_cast<int>(level), std::memory_order_relaxed);
  Instances::Track(&g_level_reset_key, [] { min_level_.store(0, std::memory_order_relaxed); });
}

std::shared_ptr<ILogger> LogSystem::logger() { return Load(); }

void LogSystem::SetLogger(std::shared_ptr<ILogger> logger) {
  // A console logger is the default state, so it needs no reset entry.
  if (!logger) {
    Instances::Untrack(&g_reset_key);
    ResetLogger();
    return;
  }
  Store(std::move(logger));
  Instances::Track(&g_reset_key, &ResetLogger);
}

void LogSystem::Emit(LogLvl lv, std::string_view message) {
  if (static_cast<int>(lv) < min_level_.load(std::memory_order_relaxed)) return;
  if (auto l = Load()) l->Log(lv, message);
}

std::string DescribeError(std::exception_ptr e) {
  try {
    // Rethrowing a null exception_ptr is undefined, hence the check.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return engine::DescribeException(ex);
  } catch (...) {
    return "unknown exception";
  }
  return "no exception";
}

// A newline becomes \x0a: 10 >> 4 gives 0 and 10 & 15 gives a. The limit counts input bytes, so
// the result can be longer.
std::string QuoteForLog(std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const std::size_t shown = text.size() < limit ? text.size() : limit;
  out.reserve(shown + 16);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace ostrel
