#include "host/update/update_log.h"

#include "host/core/log_system.h"

namespace ostrel::update_log {

// Without arguments the text goes out verbatim.
void Info(std::string_view text) { LogSystem::Info(text); }
void Warn(std::string_view text) { LogSystem::Warn(text); }
void Error(std::string_view text) { LogSystem::Error(text); }

}  // namespace ostrel::update_log
