#pragma once
// Where the content update writes its log lines: the framework log with its
// level prefixes.
#include <string_view>

namespace ostrel::update_log {

void Info(std::string_view text);
void Warn(std::string_view text);
void Error(std::string_view text);

}  // namespace ostrel::update_log
