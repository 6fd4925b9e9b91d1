#pragma once
// The standard text-to-value conversion of a table cell, by field type.
//   integers   decimal with optional sign and surrounding white space; a
//              leading "#", "0x", "0X", "&h" or "&H" reads the rest as hex
//              (the digits fill the type's width: "0xFFFFFFFF" is -1 in an
//              int); decimal values out of the type's range fail
//   float      decimal with optional sign, point and exponent, white space
//              around; always "." whatever the process locale; no inf/nan
//   bool       "true"/"false" in any letter case (the parsers handle "0"/"1")
//   char       exactly one byte
//   string     the cell unchanged (std::optional<std::string> too)
//   enum       described enums: a member name (any case), names joined by
//              "," for flag sets, or a number
//   EInt32     a 32-bit integer, stored masked
// Other types join by specializing ostrel::CellConverter<T>:
//   template <> struct ostrel::CellConverter<Money> {
//     static void Convert(std::string_view text, Money& out);  // throws engine::FormatError
//   };
// Types without a conversion (lists, maps, weight tables, records) need a
// parse function; converting a cell into one fails.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>

#include "engine/base/errors.h"
#include "engine/reflect/reflect.h"
#include "host/save/e_int32.h"

namespace ostrel {

template <class T>
struct CellConverter;

// A stable, readable name of a value type for messages ("Int32", "String",
// "UIConfig"): the .NET-style names for the built-in types, else the type's
// own name without its namespace.
std::string TypeNameOf(std::type_index type);
template <class T>
std::string TypeName() {
  return TypeNameOf(typeid(T));
}

inline std::string_view TrimCell(std::string_view s) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}
bool EqualsNoCase(std::string_view a, std::string_view b);

namespace cell_detail {

[[noreturn]] void Fail(std::string_view text, std::string_view typeName);
[[noreturn]] void FailNoConversion(std::string_view text, std::string_view typeName);

// The common cells, kept inline so a column costs no call: up to 18 digits
// after an optional minus sign, nothing else (cannot overflow 64 bits, so the
// digits need no per-step check).
inline bool ParseShortDecimal(std::string_view text, std::int64_t& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool neg = p != end && *p == '-';
  if (neg) ++p;
  if (p == end || end - p > 18) return false;
  std::uint64_t v = 0;
  for (; p != end; ++p) {
    unsigned d = unsigned(*p) - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  out = neg ? -std::int64_t(v) : std::int64_t(v);
  return true;
}

// "0x1F" or "0X1F": at most `bits`/4 hex digits, nothing else.
inline bool ParseShortHex(std::string_view text, int bits, std::uint64_t& out) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || int(text.size() - 2) * 4 > bits)
    return false;
  std::uint64_t v = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    unsigned c = static_cast<unsigned char>(text[i]);
    unsigned d = c - '0';
    if (d > 9) {
      d = (c | 0x20) - 'a';
      if (d > 5) return false;
      d += 10;
    }
    v = v << 4 | d;
  }
  out = v;
  return true;
}

// "-12.25": digits with an optional point, few enough that the digits and
// the power of ten are exact in F; one division then rounds correctly, as
// the full conversion would.
template <class F>
bool ParseShortReal(std::string_view text, F& out) {
  constexpr int kMaxDigits = sizeof(F) == 4 ? 7 : 15;
  static constexpr F kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text.data();
  const char* end = p + text.size();
  bool neg = p != end && *p == '-';
  if (neg) ++p;
  const char* start = p;
  std::uint64_t m = 0;  // wraps on long texts, which the digit count then refuses
  while (p != end && unsigned(*p) - '0' <= 9) m = m * 10 + unsigned(*p++ - '0');
  int digits = int(p - start);
  int scale = 0;
  if (p != end) {
    if (*p != '.' || digits == 0) return false;
    const char* frac = ++p;
    while (p != end && unsigned(*p) - '0' <= 9) m = m * 10 + unsigned(*p++ - '0');
    scale = int(p - frac);
    if (p != end || scale == 0) return false;
    digits += scale;
  }
  if (digits == 0 || digits > kMaxDigits) return false;
  F v = F(std::int64_t(m));
  if (scale > 0) v /= kPow10[scale];
  out = neg ? -v : v;
  return true;
}

// Parses the standard integer forms into 64 bits. `bits` and `isSigned`
// describe the target, for the hex reinterpretation and the range check.
bool ParseInteger(std::string_view text, int bits, bool isSigned, std::int64_t& sOut, std::uint64_t& uOut);
// A plain decimal integer with optional sign and surrounding white space
// (no hex), the form of list items.
bool ParseDecimal(std::string_view text, std::int64_t& out);
bool ParseDecimalU64(std::string_view text, std::uint64_t& out);
bool ParseDouble(std::string_view text, double& out);
bool ParseFloat(std::string_view text, float& out);
bool ParseBool(std::string_view text, bool& out);

template <class E>
bool ParseEnum(std::string_view text, E& out) {
  using U = std::underlying_type_t<E>;
  std::string_view t = TrimCell(text);
  std::int64_t s = 0;
  std::uint64_t u = 0;
  // A member name cannot be a number: only try the number forms on texts
  // that do not start with a letter.
  bool letter = !t.empty() && unsigned((t[0] | 0x20) - 'a') < 26;
  if (!letter && ParseInteger(t, int(sizeof(U) * 8), std::is_signed_v<U>, s, u)) {
    out = static_cast<E>(std::is_signed_v<U> ? U(s) : U(u));
    return true;
  }
  if constexpr (engine::IsDescribedEnum<E>) {
    U acc = 0;
    bool any = false;
    while (true) {
      std::size_t comma = t.find(',');
      std::string_view name = TrimCell(t.substr(0, comma));
      E member{};
      if (!engine::EnumFromName(name, member)) return false;
      acc = U(acc | static_cast<U>(member));
      any = true;
      if (comma == std::string_view::npos) break;
      t = t.substr(comma + 1);
    }
    if (!any) return false;
    out = static_cast<E>(acc);
    return true;
  } else {
    return false;
  }
}

// The integer forms beyond the short decimal one, out of line so that the
// short form's conversion stays small enough to inline into its column.
template <class T>
[[gnu::noinline]] void ConvertOtherInteger(std::string_view text, T& out) {
  // The digits are the type's bit pattern: the cast to T reads them so.
  if (std::uint64_t h = 0; ParseShortHex(text, int(sizeof(T) * 8), h)) {
    out = T(h);
    return;
  }
  std::int64_t s = 0;
  std::uint64_t u = 0;
  if (!ParseInteger(text, int(sizeof(T) * 8), std::is_signed_v<T>, s, u)) Fail(text, TypeName<T>());
  out = std::is_signed_v<T> ? T(s) : T(u);
}

}  // namespace cell_detail

// True when the field type has a standard conversion.
template <class T>
concept HasCellConverter = requires(std::string_view s, T& t) { CellConverter<T>::Convert(s, t); };

template <class T>
inline constexpr bool HasStandardConversion =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, EInt32> || HasCellConverter<T>;

// The standard conversion of `text` into `out`. Throws engine::FormatError
// naming the text and the type.
template <class T>
void ConvertCell(std::string_view text, T& out) {
  if constexpr (HasCellConverter<T>) {
    CellConverter<T>::Convert(text, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!cell_detail::ParseBool(text, out)) cell_detail::Fail(text, "Boolean");
  } else if constexpr (std::is_same_v<T, char>) {
    if (text.size() != 1) cell_detail::Fail(text, "Char");
    out = text[0];
  } else if constexpr (std::is_integral_v<T>) {
    if (std::int64_t d = 0; cell_detail::ParseShortDecimal(text, d)) {
      using L = std::numeric_limits<T>;
      if (std::is_signed_v<T> ? d >= std::int64_t(L::min()) && (sizeof(T) == 8 || d <= std::int64_t(L::max()))
                              : d >= 0 && (sizeof(T) == 8 || std::uint64_t(d) <= std::uint64_t(L::max()))) {
        out = T(d);
        return;
      }
    }
    cell_detail::ConvertOtherInteger(text, out);
  } else if constexpr (std::is_same_v<T, float>) {
    if (!cell_detail::ParseShortReal(text, out) && !cell_detail::ParseFloat(text, out))
      cell_detail::Fail(text, "Single");
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    if (!cell_detail::ParseShortReal(text, d) && !cell_detail::ParseDouble(text, d))
      cell_detail::Fail(text, TypeName<T>());
    out = T(d);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.assign(text);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    out.emplace(text);
  } else if constexpr (std::is_enum_v<T>) {
    if (!cell_detail::ParseEnum(text, out)) cell_detail::Fail(text, TypeName<T>());
  } else if constexpr (std::is_same_v<T, EInt32>) {
    int v = 0;
    ConvertCell(text, v);
    out.setValue(v);  // under the mask it already has: drawing one costs more than the parse
  } else {
    cell_detail::FailNoConversion(text, TypeName<T>());
  }
}

}  // namespace ostrel
