#include "host/update/update_log.h"

#include "host/core/log_system.h"

namespace ostrel::update_log {

// Without arguments the text goes out verbatim.
void Info(std::string_view text) { LogSystem::Info(text); }
void Warn(std::string_view text) { LogSystem::Warn(text); }
void Error(std::string_view text) { LogSystem::Error(text); }

std::string Quote(std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const std::size_t shown = text.size() < limit ? text.size() : limit;
  out.reserve(shown + 16);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace ostrel::update_log
