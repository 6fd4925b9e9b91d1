#include "host/core/log_system.h"

#include <atomic>

#include "engine/base/errors.h"
#include "host/core/console_logger.h"
#include "host/core/instances.h"

namespace ostrel {

namespace {
std::atomic<std::shared_ptr<ILogger>>& Slot() {
  static std::atomic<std::shared_ptr<ILogger>> slot{std::make_shared<ConsoleLogger>()};
  return slot;
}
int g_reset_key;
void ResetLogger() { Slot().store(std::make_shared<ConsoleLogger>()); }
}  // namespace

std::shared_ptr<ILogger> LogSystem::logger() { return Slot().load(); }

void LogSystem::SetLogger(std::shared_ptr<ILogger> logger) {
  if (!logger) {
    Instances::Untrack(&g_reset_key);
    ResetLogger();
    return;
  }
  Slot().store(std::move(logger));
  Instances::Track(&g_reset_key, &ResetLogger);
}

void LogSystem::Emit(LogLvl lv, std::string_view message) {
  if (auto l = Slot().load()) l->Log(lv, message);
}

std::string DescribeError(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return engine::DescribeException(ex);
  } catch (...) {
    return "unknown exception";
  }
  return "no exception";
}

}  // namespace ostrel
