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
  if (ParseInteger(t, int(sizeof(U) * 8), std::is_signed_v<U>, s, u)) {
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
    std::int64_t s = 0;
    std::uint64_t u = 0;
    if (!cell_detail::ParseInteger(text, int(sizeof(T) * 8), std::is_signed_v<T>, s, u))
      cell_detail::Fail(text, TypeName<T>());
    out = std::is_signed_v<T> ? T(s) : T(u);
  } else if constexpr (std::is_same_v<T, float>) {
    if (!cell_detail::ParseFloat(text, out)) cell_detail::Fail(text, "Single");
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    if (!cell_detail::ParseDouble(text, d)) cell_detail::Fail(text, TypeName<T>());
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
