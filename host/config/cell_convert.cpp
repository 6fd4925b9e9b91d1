/*
 * Parses cell text into numbers and booleans and names types for error messages. The parsers try
 * the inline short forms first where one exists, then trim the text and use std::from_chars, which
 * ignores the locale. They report failure by returning false; the caller turns that into an
 * exception through Fail. Trailing characters are a failure, so "12a" is refused and not read as
 * 12.
 */
#include "host/config/cell_convert.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace ostrel {

std::string TypeNameOf(std::type_index type) {
  // std::int64_t is long on some platforms, which makes long long a separate type, hence both
  // entries. Where they are the same type, the repeated key is ignored.
  static const std::unordered_map<std::type_index, const char*> kNames = {
      {typeid(bool), "Boolean"},       {typeid(char), "Char"},          {typeid(std::int8_t), "SByte"},
      {typeid(std::uint8_t), "Byte"},  {typeid(std::int16_t), "Int16"}, {typeid(std::uint16_t), "UInt16"},
      {typeid(std::int32_t), "Int32"}, {typeid(std::uint32_t), "UInt32"}, {typeid(std::int64_t), "Int64"},
      {typeid(std::uint64_t), "UInt64"}, {typeid(long long), "Int64"}, {typeid(unsigned long long), "UInt64"},
      {typeid(float), "Single"},       {typeid(double), "Double"},      {typeid(std::string), "String"},
      {typeid(std::optional<std::string>), "String"},
  };
  if (auto it = kNames.find(type); it != kNames.end()) return it->second;
  int status = 0;
  // __cxa_demangle allocates with malloc, so the buffer must go to std::free. If it fails, the raw
  // type name is used.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && out ? std::string(out.get()) : std::string(type.name());
  // Drop the namespaces of the outermost name ("ostrel::WeightTable<int>" → "WeightTable<int>").
  std::size_t angle = name.find('<');
  // The search starts at the '<', so namespaces inside the arguments stay: "std::pair<ostrel::A,
  // int>" becomes "pair<ostrel::A, int>". Without a '<' it covers the whole name.
  std::size_t colon = name.rfind("::", angle);
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return engine::EqualsIgnoreCase(a, b); }

namespace cell_detail {

// Throws in every case, so callers need no return after it.
void Fail(std::string_view text, std::string_view typeName) {
  throw engine::FormatError("'" + std::string(text) + "' is not a valid " + std::string(typeName));
}

void FailNoConversion(std::string_view text, std::string_view typeName) {
  throw engine::FormatError("no standard conversion from '" + std::string(text) + "' to " + std::string(typeName) +
                            "; the column needs a ParseFunc");
}

namespace {

bool ParseHexDigits(std::string_view digits, int bits, std::uint64_t& out) {
  if (digits.empty()) return false;
  std::uint64_t v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
  // Refuses digits wider than the type: for 8 bits, 0x1FF >> 8 is 1 and fails, while 0xFF passes.
  // Shifting a 64-bit value by 64 is undefined, hence the test on bits.
  if (bits < 64 && v >> bits != 0) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseDecimal(std::string_view text, std::int64_t& out) {
  // What falls through includes 19-digit numbers, a leading "+" and surrounding white space.
  if (ParseShortDecimal(text, out)) return true;
  std::string_view t = TrimCell(text);
  if (t.starts_with('+')) {
    t.remove_prefix(1);
    // from_chars accepts a minus sign itself, so without this test "+-5" would be read as -5.
    if (t.starts_with('-') || t.starts_with('+')) return false;
  }
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool ParseDecimalU64(std::string_view text, std::uint64_t& out) {
  std::string_view t = TrimCell(text);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty() || t[0] == '-' || t[0] == '+') return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool ParseInteger(std::string_view text, int bits, bool isSigned, std::int64_t& sOut, std::uint64_t& uOut) {
  // The common cell: plain decimal digits, perhaps a minus sign.
  if (std::int64_t d = 0; ParseShortDecimal(text, d)) {
    if (isSigned) {
      // For 8 bits lim is 128, so -128 to 127 pass. At 64 bits no check is needed, as the short
      // form has at most 18 digits.
      std::int64_t lim = bits < 64 ? std::int64_t(1) << (bits - 1) : 0;
      if (bits < 64 && (d < -lim || d >= lim)) return false;
      sOut = d;
      return true;
    }
    if (d < 0 || (bits < 64 && std::uint64_t(d) >> bits != 0)) return false;
    uOut = std::uint64_t(d);
    return true;
  }
  std::string_view t = TrimCell(text);
  std::string_view hex;
  bool isHex = true;
  if (t.starts_with('#')) {
    hex = t.substr(1);
  } else if (t.starts_with("0x") || t.starts_with("0X") || t.starts_with("&h") || t.starts_with("&H")) {
    hex = t.substr(2);
  } else {
    isHex = false;
  }
  if (isHex) {
    std::uint64_t v = 0;
    if (!ParseHexDigits(hex, bits, v)) return false;
    // Set for signed targets as well; the caller picks the output that matches its type.
    uOut = v;
    if (isSigned) {
      // The digits are the type's bit pattern: sign-extend from its width.
      if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~std::uint64_t(0) << bits;
      // In 8 bits "0xFF" gives v = 255 with bit 7 set; the bits above are filled and the result is
      // -1, while "0x7F" stays 127.
      sOut = std::int64_t(v);
    }
    return true;
  }
  if (isSigned) {
    std::int64_t v = 0;
    if (!ParseDecimal(t, v)) return false;
    if (bits < 64) {
      std::int64_t lim = std::int64_t(1) << (bits - 1);
      if (v < -lim || v >= lim) return false;
    }
    sOut = v;
    return true;
  }
  std::uint64_t v = 0;
  if (!ParseDecimalU64(t, v)) return false;
  if (bits < 64 && v >> bits != 0) return false;
  uOut = v;
  return true;
}

namespace {

// Parses directly in F, so a float is rounded once and not first to double. On failure out keeps
// its old value.
template <class F>
bool ParseReal(std::string_view text, F& out) {
  if (ParseShortReal(text, out)) return true;
  std::string_view t = TrimCell(text);
  if (t.starts_with('+')) {
    t.remove_prefix(1);
    if (t.starts_with('-') || t.starts_with('+')) return false;
  }
  if (t.empty()) return false;
  F v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", which isfinite refuses. A value too large for F fails
  // through ec: "1e50" is refused as a float but fits a double.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseDouble(std::string_view text, double& out) { return ParseReal(text, out); }
bool ParseFloat(std::string_view text, float& out) { return ParseReal(text, out); }

bool ParseBool(std::string_view text, bool& out) {
  std::string_view t = TrimCell(text);
  // Letters only: OR-ing in 0x20 lowers exactly the letters compared here.
  auto is = [&t](std::string_view word) {
    // Equal lengths are required first, which also keeps t[i] within the text.
    if (t.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if ((t[i] | 0x20) != word[i]) return false;
    return true;
  };
  if (is("true")) {
    out = true;
    return true;
  }
  if (is("false")) {
    out = false;
    return true;
  }
  // "0" and "1" end here as failures, with out unchanged.
  return false;
}

}  // namespace cell_detail

}  // namespace ostrel
