#include "host/update/update_log.h"

#include <string>

#include "engine/base/log.h"

namespace ostrel::update_log {

void Info(std::string_view text) { engine::Log::Info(std::string("[Info]:").append(text)); }
void Warn(std::string_view text) { engine::Log::Warning(std::string("[Warn]:").append(text)); }
void Error(std::string_view text) { engine::Log::Error(std::string("[Error]:").append(text)); }

}  // namespace ostrel::update_log
