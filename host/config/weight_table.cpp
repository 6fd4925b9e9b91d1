/*
 * Draws the random numbers for WeightTable and holds its error texts and its full weight parser.
 * DrawBelow is the part to change with care, since the exact shares of the weights rest on it
 * being uniform.
 */
#include "host/config/weight_table.h"

#include <bit>
#include <climits>

#include "host/core/random_system.h"

namespace ostrel::weight_detail {

std::uint64_t DrawBelow(std::uint64_t n) {
  if (n <= 0xFFFFFFFFull) {
    // One draw over a span of n: [INT_MIN, INT_MIN + n).
    int r = RandomSystem::Range(INT_MIN, int(std::int64_t(INT_MIN) + std::int64_t(n)));
    // Subtracted in 64 bits, as the result can reach 2^32 - 2, which an int can't hold.
    return std::uint64_t(std::int64_t(r) - INT_MIN);
  }
  // Wider sums: 16-bit pieces up to the bit length of n, rejecting values >= n.
  const int bits = 64 - std::countl_zero(n - 1);
  // For n = 2^32 + 1, bits is 33: three pieces give 48 bits and the mask keeps 33. Since n is
  // above half the masked range, more than half of the tries succeed. A 64-bit shift would be
  // undefined, hence the separate case.
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
  while (true) {
    std::uint64_t v = 0;
    for (int b = 0; b < bits; b += 16) v = (v << 16) | std::uint64_t(RandomSystem::Range(0, 65536));
    v &= mask;
    if (v < n) return v;
  }
}

void ThrowKeyError(std::string_view pair, std::string_view key, const std::string& typeName,
                   const std::exception& cause) {
  throw engine::FormatError("WeightTable can't parse pair '" + std::string(pair) + "' key from " + std::string(key) +
                            " to " + typeName + ". ---> " + engine::DescribeException(cause));
}

void ThrowWeightError(std::string_view pair, std::string_view weight) {
  throw engine::FormatError("WeightTable can't parse pair '" + std::string(pair) + "' weight from " +
                            std::string(weight) + " to uint.");
}

// Leaves out untouched on failure.
bool ParseFullWeight(std::string_view text, std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!cell_detail::ParseDecimalU64(text, v) || v > 0xFFFFFFFFull) return false;
  out = std::uint32_t(v);
  return true;
}

}  // namespace ostrel::weight_detail
