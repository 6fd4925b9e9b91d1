#pragma once
// Dotted versions of two to four non-negative integers ("1.0", "1.2.3.4").
// Components compare from the left; a missing component is lower than any
// present one, so 1.0 < 1.0.0.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class Version {
 public:
  Version() = default;
  // Throws engine::FormatError when `text` is not a version.
  explicit Version(std::string_view text);
  static std::optional<Version> Parse(std::string_view text);

  // The components as read, each without leading zeros.
  std::string ToString() const;
  const std::vector<std::uint32_t>& parts() const { return parts_; }
  bool empty() const { return parts_.empty(); }

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) = default;

 private:
  std::vector<std::uint32_t> parts_;
};

}  // namespace ostrel
