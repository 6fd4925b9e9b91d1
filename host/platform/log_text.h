#pragma once
// Texts from scripts or the SDK as they may appear in a log line.
#include <string>
#include <string_view>

namespace ostrel {

// Control characters escaped (\n, \r, \t, \xNN), so a text cannot forge log lines.
std::string LogText(std::string_view text);
// A secret or personal value for the log: its last four characters after
// "****" (all of it masked when it is 8 characters or shorter).
std::string Masked(std::string_view text);

}  // namespace ostrel
