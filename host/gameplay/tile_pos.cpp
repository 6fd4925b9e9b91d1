/*
 * Does the arithmetic and text conversion for grid cells. Adding an offset wraps at the int32
 * limits, while a distance is computed in 64 bits and clamped. Parsing cuts two coordinates out of
 * the text; the helpers trim each one and turn it into an int32, or throw an error that quotes the
 * whole input.
 */
#include "host/gameplay/tile_pos.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "host/core/log_system.h"

namespace ostrel {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole part must be one decimal int32: "3x" and "99999999999" fail.
std::int32_t ParseInt32(std::string_view text, std::string_view whole) {
  std::string_view s = Trim(text);
  std::string_view digits = s;
  // from_chars accepts neither leading blanks nor a plus sign, so both are removed first; it reads
  // a minus sign itself.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  const char* reason = nullptr;
  // Tested before the range so that "99999999999x" counts as not a number; "99999999999" is
  // consumed to its end and gets the range message.
  if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
    reason = "is not a whole number";
  } else if (ec == std::errc::result_out_of_range) {
    reason = "is outside the 32-bit range";
  }
  if (reason) {
    throw engine::FormatError(engine::Format("TilePos parse from {0} failed! {1}", whole,
                                             "'" + std::string(s) + "' " + reason));
  }
  return v;
}

}  // namespace

std::optional<TilePos> TilePos::GetWorldPos(const TilePos& originpos, const std::optional<TilePos>& relativepos) {
  if (!relativepos) return std::nullopt;
  return TilePos(std::int32_t(std::uint32_t(originpos.x) + std::uint32_t(relativepos->x)),
                 std::int32_t(std::uint32_t(originpos.y) + std::uint32_t(relativepos->y)));
}

TilePos TilePos::GetRelativePos(const TilePos& origin, const std::optional<TilePos>& pos) {
  if (!pos) return origin;
  return *pos - origin;
}

std::int32_t TilePos::Distance(const TilePos& from, const TilePos& to) {
  // Widened first because the gap between INT32_MIN and INT32_MAX is 4294967295, which the return
  // clamps to 2147483647.
  std::int64_t dx = std::llabs(std::int64_t(to.x) - from.x);
  std::int64_t dy = std::llabs(std::int64_t(to.y) - from.y);
  std::int64_t d = dx > dy ? dx : dy;
  return d > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max() : std::int32_t(d);
}

std::string TilePos::ToString() const { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

TilePos TilePos::Parse(std::string_view param) {
  if (param.size() < 5) {
    LogSystem::Error("parse {0} to tilepos failed!", param);
    return {};
  }
  // Drops the first and last character, whatever they are; the size check above guarantees both
  // exist.
  std::string_view inner = param.substr(1, param.size() - 2);
  auto comma = inner.find(',');
  if (comma == std::string_view::npos) return {};
  std::string_view second = inner.substr(comma + 1);
  // Text from a second comma on is ignored: "(1,2,3)" gives (1,2).
  second = second.substr(0, second.find(','));
  std::int32_t x = ParseInt32(inner.substr(0, comma), param);
  std::int32_t y = ParseInt32(second, param);
  return {x, y};
}

}  // namespace ostrel
