#pragma once
// Texts of counts, decimals and sizes shown in the interface, and small
// numeric helpers. Number texts use the invariant culture ("." decimals),
// like every other text the host writes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrel {

class FormatNumber {
 public:
  // Counts: "99999", "123.46K", "2.5M", "20M", "1.2B". Rounding keeps 15
  // significant digits first, then rounds halves up (123455 gives "123.46K").
  static std::string SysConvert(double num);
  // A decimal with at most two decimals and no trailing zeros: "1.25",
  // "1.5", "2".
  static std::string DoubleConvert(float num);
};

class FormatUtil {
 public:
  static constexpr std::int64_t size_m_ = 1048576;
  static constexpr std::int64_t size_g_ = 1073741824;

  // The size in the largest unit it reaches: "512B", "1.5K", "12.3M", "2G"
  // (one decimal, a tie to the even digit, no trailing zero).
  static std::string FormatSize(std::int64_t s);
  // The size in the unit "B", "K", "M" or "G"; any other suffix picks the
  // unit as FormatSize(s) does.
  static std::string FormatSize(std::int64_t s, std::string_view suffix);
  // num with leading zeros up to fix_len digits: (5, 3) gives "005".
  static std::string FixLenNum(int num, int fix_len);
  // Lowercase hex of every byte, no separators.
  static std::string BytesToString(std::span<const std::uint8_t> bytes);
  static std::string BytesToString(std::string_view bytes);
  // Mebibytes with at most one decimal: "1.5 M", "12 M".
  static std::string ByteToMB(std::int64_t packSize);
};

class NumberUtil {
 public:
  static bool FloatEqual(float a, float b);
  // Bounds in either order, both included.
  static bool IsInRange(int target, int min, int max);
  static void Swap(int& a, int& b);
  // Bounds in either order.
  static int Clamp(int target, int min, int max);
  static float Clamp(float v, float min, float max);
  // Out of range jumps to the opposite end (not taken modulo the range).
  static float Wrap(float v, float min, float max);
};

}  // namespace ostrel
