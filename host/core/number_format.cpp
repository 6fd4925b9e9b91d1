/*
 * Turns counts, decimals, byte sizes and raw bytes into short texts, and adds small range helpers.
 * SysConvert picks a unit by magnitude, then formats to two decimals and reads that text back, so
 * the choice of digits and unit follows the rounded value. FormatSize rounds in integers instead.
 * Nothing here keeps state between calls.
 */
#include "host/core/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine/base/format.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

double ReadBack(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// v to two decimals; below 10 and on multiples of 10 without trailing zeros.
// `rounded` receives the two-decimal value.
std::string ShortForm(double v, double& rounded) {
  // 2.5 becomes "2.50", reads back below 10 and gives "2.5"; 20 gives "20", but 12.5 stays
  // "12.50".
  std::string text = engine::FormatValue(v, "0.00");
  rounded = ReadBack(text);
  if (rounded < 10 || std::fmod(rounded, 10.0) == 0) return engine::FormatValue(rounded);
  return text;
}

void DropTrailingZeros(std::string& text) {
  auto point = text.find('.');
  // Without a point the zeros are significant: "100" must stay whole.
  if (point == std::string::npos) return;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
}

}  // namespace

std::string FormatNumber::SysConvert(double num) {
  struct Unit {
    double from, divisor;
    const char* letter;
  };
  // Largest first, since the loop takes the first unit that fits. K starts at 1e5 but divides by
  // 1e3, so 99999 prints in full and 100000 gives "100K".
  static constexpr Unit kUnits[] = {{1e9, 1e9, "B"}, {1e6, 1e6, "M"}, {1e5, 1e3, "K"}};
  // Negative counts keep their sign in front of the abbreviated magnitude.
  if (num <= -kUnits[2].from) return "-" + SysConvert(-num);
  for (int i = 0; i < 3; ++i) {
    // Written as a negation so that NaN skips each unit and reaches the plain format.
    if (!(num >= kUnits[i].from)) continue;
    double rounded = 0;
    std::string text = ShortForm(num / kUnits[i].divisor, rounded);
    // 999,999 rounds to 1000.00 thousands: that is one million.
    if (rounded >= 1000 && i > 0) text = ShortForm(num / kUnits[i - 1].divisor, rounded), --i;
    // After a carry, i names the larger unit: 999999 ends as "1M".
    return text + kUnits[i].letter;
  }
  return engine::FormatValue(num, "#0");
}

std::string FormatNumber::DoubleConvert(float num) {
  std::string text = engine::FormatValue(num, "0.00");
  DropTrailingZeros(text);
  return text;
}

// Negative sizes are all below 1024, so they print in bytes.
std::string FormatUtil::FormatSize(std::int64_t s) {
  if (s < 1024) return FormatSize(s, "B");
  if (s < size_m_) return FormatSize(s, "K");
  if (s < size_g_) return FormatSize(s, "M");
  return FormatSize(s, "G");
}

std::string FormatUtil::FormatSize(std::int64_t s, std::string_view suffix) {
  std::int64_t unit;
  if (suffix == "B") return std::to_string(s) + "B";
  if (suffix == "K") {
    unit = 1024;
  } else if (suffix == "M") {
    unit = size_m_;
  } else if (suffix == "G") {
    unit = size_g_;
  } else {
    // Cannot loop: the one-argument form passes only known suffixes.
    return FormatSize(s);
  }
  // Tenths of the unit, exactly, a half going to the even tenth.
  __int128 scaled = static_cast<__int128>(s) * 10;
  // 128 bits because s * 10 can overflow 64. Division truncates toward zero, so the rest is made
  // positive before comparing.
  __int128 tenths = scaled / unit;
  __int128 rest = scaled % unit;
  if (rest < 0) rest = -rest;
  // In K, 1280 is 12.5 tenths and stays at 12, "1.2K"; 1792 is 17.5 and goes to 18, "1.8K".
  if (rest * 2 > unit || (rest * 2 == unit && tenths % 2 != 0)) tenths += s < 0 ? -1 : 1;
  // Taken after rounding, so -10 in K gives "0K" without a sign.
  bool negative = tenths < 0;
  unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-tenths) : tenths;
  std::string text = negative ? "-" : "";
  text += std::to_string(static_cast<std::uint64_t>(magnitude / 10));
  if (magnitude % 10 != 0) text += '.', text += char('0' + int(magnitude % 10));
  return text + std::string(suffix);
}

std::string FormatUtil::FixLenNum(int num, int fix_len) {
  // Widened before negating, as the lowest int has no positive counterpart. The sign is not
  // counted in fix_len: (-5, 3) gives "-005".
  std::string digits = std::to_string(num < 0 ? -static_cast<std::int64_t>(num) : num);
  std::string text = num < 0 ? "-" : "";
  if (static_cast<int>(digits.size()) < fix_len) text.append(fix_len - digits.size(), '0');
  return text + digits;
}

std::string FormatUtil::BytesToString(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::string FormatUtil::BytesToString(std::string_view bytes) {
  return BytesToString(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string FormatUtil::ByteToMB(std::int64_t packSize) {
  float mb = static_cast<float>(packSize) / static_cast<float>(size_m_);
  return engine::FormatValue(mb, "0.#") + " M";
}

// The tolerance is absolute: from 128 up, neighbouring floats lie further apart, so only identical
// values match.
bool NumberUtil::FloatEqual(float a, float b) { return std::fabs(a - b) < 0.00001f; }

bool NumberUtil::IsInRange(int target, int min, int max) {
  if (min > max) Swap(min, max);
  return target >= min && target <= max;
}

void NumberUtil::Swap(int& a, int& b) {
  int t = a;
  a = b;
  b = t;
}

int NumberUtil::Clamp(int target, int min, int max) {
  if (min > max) Swap(min, max);
  return target < min ? min : target > max ? max : target;
}

float NumberUtil::Clamp(float v, float min, float max) {
  if (min > max) std::swap(min, max);
  return v < min ? min : v > max ? max : v;
}

// Unlike Clamp, needs min <= max. Wrap(370, 0, 360) gives 0, not 10.
float NumberUtil::Wrap(float v, float min, float max) {
  if (v < min) return max;
  if (v > max) return min;
  return v;
}

}  // namespace ostrel

// Scripts call these by the quoted names, so renaming one breaks them.
OSTREL_SCRIPT_CLASSES(format_number) {
  using ostrel::FormatNumber;
  ostrel::lua::Class<FormatNumber>("ostrel", "FormatNumber")
      .Static("SysConvert", &FormatNumber::SysConvert)
      .Static("DoubleConvert", &FormatNumber::DoubleConvert);
}
