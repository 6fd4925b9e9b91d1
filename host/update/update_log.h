#pragma once
// Where the content update writes its log lines: the framework log with its
// level prefixes.
#include <cstddef>
#include <string>
#include <string_view>

#include "host/core/log_system.h"

namespace ostrel::update_log {

void Info(std::string_view text);
void Warn(std::string_view text);
void Error(std::string_view text);

// Server text made safe for a log line.
inline std::string Quote(std::string_view text, std::size_t limit = 200) { return QuoteForLog(text, limit); }

}  // namespace ostrel::update_log
