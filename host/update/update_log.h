#pragma once
// Where the content update writes its log lines: the framework log with its
// level prefixes.
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::update_log {

void Info(std::string_view text);
void Warn(std::string_view text);
void Error(std::string_view text);

// Server text made safe for a log line: control bytes and bytes above 0x7e
// escaped as \xNN (backslash as \\), cut after `limit` bytes with the full
// length noted.
std::string Quote(std::string_view text, std::size_t limit = 200);

}  // namespace ostrel::update_log
