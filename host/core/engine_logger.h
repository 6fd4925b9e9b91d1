#pragma once
// Writes LogSystem's messages into the engine log, so both ways of logging
// end in the same place once the game runs.
#include "host/core/log_system.h"

namespace ostrel {

class EngineLogger : public ILogger {
 public:
  // An ordinary message.
  void Log(std::string_view message) override;
  // Debug and Info as ordinary messages, Warn as a warning, Error and Assert as errors.
  void Log(LogLvl lv, std::string_view message) override;
};

}  // namespace ostrel
