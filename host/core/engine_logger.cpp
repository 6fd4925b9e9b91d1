/*
 * Forwards messages to the engine log, folding the levels into its three calls; a level without a
 * case of its own goes out as info.
 */
#include "host/core/engine_logger.h"

#include "engine/base/log.h"

namespace ostrel {

void EngineLogger::Log(std::string_view message) { engine::Log::Info(message); }

void EngineLogger::Log(LogLvl lv, std::string_view message) {
  switch (lv) {
    case LogLvl::Warn:
      engine::Log::Warning(message);
      break;
    case LogLvl::Error:
    case LogLvl::Assert:
      engine::Log::Error(message);
      break;
    default:
      engine::Log::Info(message);
      break;
  }
}

}  // namespace ostrel
