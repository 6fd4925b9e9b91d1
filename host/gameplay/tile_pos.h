#pragma once
// A cell of a grid: integer x and y. A missing position is
// std::optional<TilePos>'s empty value (two missing positions are equal).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class TilePos {
 public:
  std::int32_t x = 0;
  std::int32_t y = 0;

  TilePos() = default;
  TilePos(std::int32_t x_, std::int32_t y_) : x(x_), y(y_) {}
  TilePos Clone() const { return *this; }

  friend bool operator==(const TilePos&, const TilePos&) = default;
  // Wraps around at the int32 limits instead of overflowing.
  friend TilePos operator-(const TilePos& left, const TilePos& right) {
    return {std::int32_t(std::uint32_t(left.x) - std::uint32_t(right.x)),
            std::int32_t(std::uint32_t(left.y) - std::uint32_t(right.y))};
  }

  // originpos + relativepos; missing when relativepos is.
  static std::optional<TilePos> GetWorldPos(const TilePos& originpos, const std::optional<TilePos>& relativepos);
  // pos - origin; origin itself when pos is missing.
  static TilePos GetRelativePos(const TilePos& origin, const std::optional<TilePos>& pos);
  // Steps with diagonals: the larger of |dx| and |dy|.
  static std::int32_t Distance(const TilePos& from, const TilePos& to);

  // "(3,-2)".
  std::string ToString() const;
  // "(3,4)" and "( 3 , -2 )" give the cell; a text shorter than 5 logs
  // "parse {0} to tilepos failed!" and gives (0, 0), as does one without a
  // comma; a part that is not a whole int32 raises engine::FormatError
  // "TilePos parse from {0} failed! {1}".
  static TilePos Parse(std::string_view param);
};

}  // namespace ostrel

template <>
struct std::hash<ostrel::TilePos> {
  std::size_t operator()(const ostrel::TilePos& p) const noexcept {
    // Both coordinates reach every bit (open-addressing tables mask the low ones).
    std::uint64_t k = (std::uint64_t(std::uint32_t(p.x)) << 32) | std::uint32_t(p.y);
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return std::size_t(k);
  }
};
