#pragma once
// Composite formatting: "{0}", "{1,-10}", "{2:f0}", "{{" and "}}", with the
// numeric format strings game texts use ("D2", "F0", "N0", "X8", "E3", "G",
// "P1", "R" and custom patterns such as "0.#" or "#,##0.00"). Always the
// invariant culture: "." for decimals, "," for groups, "-" for negatives,
// whatever the process locale says.
//
// Arguments: integers, float/double, bool ("True"/"False"), char, strings,
// nullptr (empty), enums (described ones by name), any type with a
// `ToString()` member, and any type with an `engine::Formatter<T>`
// specialization (which also receives the item's format string).
#include <boost/describe/enumerators.hpp>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/base/errors.h"

namespace engine {

// The separators of number texts. Everything uses Invariant() unless a caller
// asks for another culture explicitly.
struct NumberFormat {
  char decimalSeparator = '.';
  char groupSeparator = ',';
  static const NumberFormat& Invariant();
};

// x.ToString(format) for numbers; an empty format is the general form
// (shortest round-trip text for floating point). Throws FormatError for a
// format string the number type does not accept. `bits` is the integer's
// width, which "X" needs for negative values.
void AppendNumber(std::string& out, std::int64_t value, std::string_view format, int bits = 64,
                  const NumberFormat& nf = NumberFormat::Invariant());
void AppendNumber(std::string& out, std::uint64_t value, std::string_view format, int bits = 64,
                  const NumberFormat& nf = NumberFormat::Invariant());
void AppendNumber(std::string& out, double value, std::string_view format,
                  const NumberFormat& nf = NumberFormat::Invariant());
void AppendNumber(std::string& out, float value, std::string_view format,
                  const NumberFormat& nf = NumberFormat::Invariant());

// Specialize for a type that prints itself with a format string:
//   template <> struct engine::Formatter<Money> {
//     static void Append(std::string& out, const Money& m, std::string_view format);
//   };
template <class T>
struct Formatter;

// One type-erased argument of a composite format.
class FormatArg {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Char, Int, UInt, Float, Double, String, Custom };
  using AppendFn = void (*)(std::string& out, const void* value, std::string_view format);

  FormatArg() = default;
  template <class T>
  static FormatArg From(const T& value);

  // Appends the argument formatted with `format` (the text after ':').
  void AppendTo(std::string& out, std::string_view format) const;

 private:
  Kind kind_ = Kind::Null;
  std::uint8_t bits_ = 0;
  union {
    bool b;
    char c;
    std::int64_t i;
    std::uint64_t u;
    float f;
    double d;
    struct {
      const char* data;
      std::size_t size;
    } s;
    struct {
      const void* value;
      AppendFn fn;
    } custom;
  } v_{};
};

// Appends fmt with its items replaced. Throws FormatError when fmt is
// malformed or names a missing argument.
void FormatTo(std::string& out, std::string_view fmt, std::span<const FormatArg> args);

template <class... Args>
void FormatTo(std::string& out, std::string_view fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    out.append(fmt);
  } else {
    const FormatArg list[] = {FormatArg::From(args)...};
    FormatTo(out, fmt, std::span<const FormatArg>(list, sizeof...(Args)));
  }
}

// Without arguments the text is returned verbatim, braces included: a message
// logged without arguments is written as it is.
inline std::string Format(std::string_view fmt) { return std::string(fmt); }

template <class... Args>
std::string Format(std::string_view fmt, const Args&... args) {
  std::string out;
  out.reserve(fmt.size() + 16 * sizeof...(Args));
  FormatTo(out, fmt, args...);
  return out;
}

// One value as text, as "{0:format}" would print it.
template <class T>
void AppendValue(std::string& out, const T& value, std::string_view format = {}) {
  FormatArg::From(value).AppendTo(out, format);
}
template <class T>
std::string FormatValue(const T& value, std::string_view format = {}) {
  std::string out;
  AppendValue(out, value, format);
  return out;
}

// ---- implementation details ----

namespace format_detail {

template <class T>
concept HasFormatter = requires(std::string& out, const T& v, std::string_view f) {
  Formatter<T>::Append(out, v, f);
};

template <class T>
concept HasToString = requires(const T& v) {
  { v.ToString() } -> std::convertible_to<std::string_view>;
};

template <class T>
concept StringLike = std::is_convertible_v<const T&, std::string_view>;

template <class E, template <class...> class L, class... D>
const char* EnumName(E value, L<D...>) {
  const char* name = nullptr;
  ((value == D::value && !name ? (name = D::name, true) : false), ...);
  return name;
}

template <class E>
void AppendEnum(std::string& out, const void* p, std::string_view format) {
  E value = *static_cast<const E*>(p);
  using U = std::underlying_type_t<E>;
  if (format.empty() || format == "G" || format == "g") {
    if (const char* name = EnumName(value, boost::describe::describe_enumerators<E>())) {
      out.append(name);
      return;
    }
  }
  if constexpr (std::is_signed_v<U>) {
    AppendNumber(out, static_cast<std::int64_t>(value), format, int(sizeof(U) * 8));
  } else {
    AppendNumber(out, static_cast<std::uint64_t>(value), format, int(sizeof(U) * 8));
  }
}

template <class T>
void AppendWithFormatter(std::string& out, const void* p, std::string_view format) {
  Formatter<T>::Append(out, *static_cast<const T*>(p), format);
}

template <class T>
void AppendWithToString(std::string& out, const void* p, std::string_view) {
  const auto& text = static_cast<const T*>(p)->ToString();
  out.append(std::string_view(text));
}

}  // namespace format_detail

template <class T>
FormatArg FormatArg::From(const T& value) {
  FormatArg a;
  if constexpr (format_detail::HasFormatter<T>) {
    a.kind_ = Kind::Custom;
    a.v_.custom = {&value, &format_detail::AppendWithFormatter<T>};
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    a.kind_ = Kind::Null;
  } else if constexpr (std::is_same_v<T, bool>) {
    a.kind_ = Kind::Bool;
    a.v_.b = value;
  } else if constexpr (std::is_same_v<T, char>) {
    a.kind_ = Kind::Char;
    a.v_.c = value;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    a.kind_ = Kind::Int;
    a.bits_ = sizeof(T) * 8;
    a.v_.i = value;
  } else if constexpr (std::is_integral_v<T>) {
    a.kind_ = Kind::UInt;
    a.bits_ = sizeof(T) * 8;
    a.v_.u = value;
  } else if constexpr (std::is_same_v<T, float>) {
    a.kind_ = Kind::Float;
    a.v_.f = value;
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind_ = Kind::Double;
    a.v_.d = static_cast<double>(value);
  } else if constexpr (std::is_enum_v<T>) {
    if constexpr (boost::describe::has_describe_enumerators<T>::value) {
      a.kind_ = Kind::Custom;
      a.v_.custom = {&value, &format_detail::AppendEnum<T>};
    } else {
      return From(static_cast<std::underlying_type_t<T>>(value));
    }
  } else if constexpr (std::is_pointer_v<T> && format_detail::StringLike<T>) {
    // A null C string prints as nothing, as a null string argument does.
    if (value == nullptr) return a;
    a.kind_ = Kind::String;
    std::string_view s(value);
    a.v_.s = {s.data(), s.size()};
  } else if constexpr (format_detail::StringLike<T>) {
    a.kind_ = Kind::String;
    std::string_view s(value);
    a.v_.s = {s.data(), s.size()};
  } else if constexpr (format_detail::HasToString<T>) {
    a.kind_ = Kind::Custom;
    a.v_.custom = {&value, &format_detail::AppendWithToString<T>};
  } else {
    static_assert(sizeof(T) == 0,
                  "type cannot be formatted: give it a ToString() member or an engine::Formatter<T>");
  }
  return a;
}

}  // namespace engine
