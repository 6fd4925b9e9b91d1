/*
 * Reads, prints and orders dotted versions. The throwing constructor and the optional-returning
 * parser share one set of rules, and comparison works on the parsed numbers, so 1.10 is higher
 * than 1.9.
 */
#include "host/update/version.h"

#include <charconv>

#include "engine/base/errors.h"

namespace ostrel {

std::optional<Version> Version::Parse(std::string_view text) {
  Version v;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Refuses "", "1..2", ".1" and "1.", whose last part is empty.
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t n = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // Digits alone may still overflow 32 bits: 4294967296 is refused instead of wrapping to 0.
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    v.parts_.push_back(n);
    if (v.parts_.size() > 4) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (v.parts_.size() < 2) return std::nullopt;
  return v;
}

Version::Version(std::string_view text) {
  auto v = Parse(text);
  if (!v) throw engine::FormatError("not a version: \"" + std::string(text) + "\"");
  *this = std::move(*v);
}

std::string Version::ToString() const {
  std::string s;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i) s += '.';
    s += std::to_string(parts_[i]);
  }
  return s;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  std::size_t n = std::min(a.parts_.size(), b.parts_.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = a.parts_[i] <=> b.parts_[i]; c != 0) return c;
  // Reached when the shared components are equal; the longer version is then the higher.
  return a.parts_.size() <=> b.parts_.size();
}

}  // namespace ostrel
