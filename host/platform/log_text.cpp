/*
 * Prepares text for log lines: LogText escapes control characters, and Masked passes the few
 * characters it reveals through the same escaping.
 */
#include "host/platform/log_text.h"

#include <cstdio>

namespace ostrel {

std::string LogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so UTF-8 bytes from 0x80 up do not count as negative and pass unchanged.
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Masked(std::string_view text) {
  if (text.empty()) return "";
  if (text.size() <= 8) return "****";
  return "****" + LogText(text.substr(text.size() - 4));
}

}  // namespace ostrel
