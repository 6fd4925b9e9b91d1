/*
 * Converts C++ values to and from boost::json::value by choosing a branch on the static type at
 * compile time. Text goes through ParseJson to Read, which recurses into elements and fields, and
 * Write builds the value tree that WriteJson turns into text. Each step down passes a JsonPath
 * child that points at its parent, so an error deep inside can name its whole path. Read fills
 * described types, glm values and std::array in place, so a throw leaves the parts already read
 * changed, while vectors and maps are built aside and moved in at the end.
 */
#pragma once
// JSON of described types. Reading is "read over": fields the JSON does not
// name keep their values and unknown keys are ignored, but a value of the
// wrong kind is an error naming the field's path ("field 'a.b[2]': expected
// number").
//
// Supported fields: bool, every integer width (range-checked), float, double,
// std::string, described enums (by name, or by number), std::optional,
// std::vector, std::array, maps with string or integer keys, glm vectors and
// quaternions, and nested described types. Vectors are written as objects
// {"x":..,"y":..,"z":..} (quaternions {"x","y","z","w"}) and read from such
// an object or from an array [x, y, z(, w)].
//
// Other types join by specializing engine::JsonTraits<T>:
//   template <> struct engine::JsonTraits<Money> {
//     static void Read(const boost::json::value& v, Money& out, const engine::JsonPath& at);
//     static boost::json::value Write(const Money& m);
//   };
#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/base/errors.h"
#include "engine/reflect/reflect.h"

namespace engine {

// Where a value sits inside the document; a chain of stack frames, turned
// into text only when an error is reported.
struct JsonPath {
  // Not owned: Field and Element store the address of the path they are called on, and key only
  // views its text. A child is valid while both live, which holds when it is passed straight into
  // a nested Read call but not when it is kept.
  const JsonPath* parent = nullptr;
  std::string_view key;
  std::ptrdiff_t index = -1;  // an array element when >= 0

  JsonPath Field(std::string_view name) const { return JsonPath{this, name, -1}; }
  JsonPath Element(std::size_t i) const { return JsonPath{this, {}, std::ptrdiff_t(i)}; }
  // "a.b[2].c"; empty at the root.
  std::string ToString() const;
};

// Throws FormatError "field 'a.b': <problem>" ("<problem>" alone at the root).
[[noreturn]] void ThrowJsonError(const JsonPath& at, std::string_view problem);

// Parses JSON text. Throws FormatError "invalid JSON at offset N: <reason>".
boost::json::value ParseJson(std::string_view text);
// Compact text; `indent` > 0 writes one member or element a line.
std::string WriteJson(const boost::json::value& value, int indent = 0);

// Left undefined so that HasTraits is false for a type without a specialization. A specialization
// must be visible before the type is first read or written, because the compiler evaluates the
// concept once and keeps the answer.
template <class T>
struct JsonTraits;

namespace json_detail {

// Both functions are required; a type whose traits have only Read or only Write does not match and
// falls through to the other branches.
template <class T>
concept HasTraits = requires(const boost::json::value& v, T& t, const JsonPath& p) {
  JsonTraits<T>::Read(v, t, p);
  { JsonTraits<T>::Write(t) } -> std::convertible_to<boost::json::value>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
struct IsGlmVec : std::false_type {};
template <glm::length_t L, class S, glm::qualifier Q>
struct IsGlmVec<glm::vec<L, S, Q>> : std::true_type {};

template <class T>
struct IsGlmQuat : std::false_type {};
template <class S, glm::qualifier Q>
struct IsGlmQuat<glm::qua<S, Q>> : std::true_type {};

const char* KindName(const boost::json::value& v);
[[noreturn]] void Expected(const JsonPath& at, std::string_view what, const boost::json::value& got);

// A float as the shortest decimal that reads back as the same float, so 0.1f
// is written 0.1 and not 0.100000001490116.
double FloatForJson(float f);

// Boost.JSON holds a number as int64, uint64 or double, and each form needs its own range check.
// On failure out is untouched, since it is assigned only after a check has passed.
template <class T>
void ReadInteger(const boost::json::value& v, T& out, const JsonPath& at) {
  using L = std::numeric_limits<T>;
  if (v.is_int64()) {
    std::int64_t x = v.get_int64();
    if constexpr (std::is_signed_v<T>) {
      if (x >= std::int64_t(L::min()) && x <= std::int64_t(L::max())) {
        out = T(x);
        return;
      }
    } else {
      // The sign test must come before the cast: -1 as uint64 is 18446744073709551615, which would
      // pass the upper bound of a 64-bit unsigned target.
      if (x >= 0 && std::uint64_t(x) <= std::uint64_t(L::max())) {
        out = T(x);
        return;
      }
    }
    ThrowJsonError(at, "number " + std::to_string(x) + " out of range");
  }
  // Not only for huge numbers: Write stores every unsigned integer this way, so a tree from
  // ToJsonValue that is read back without passing through text arrives here even for a 5.
  if (v.is_uint64()) {
    std::uint64_t x = v.get_uint64();
    if (x <= std::uint64_t(L::max())) {
      out = T(x);
      return;
    }
    ThrowJsonError(at, "number " + std::to_string(x) + " out of range");
  }
  if (v.is_double()) {
    // 3.0 is an integer; 3.5 is not.
    double d = v.get_double();
    // L::digits leaves out the sign bit, so int8 has 7 digits and a limit of 128, accepting -128
    // up to but not including 128, while uint8 has 8 and a limit of 256. A power of two is exact
    // as a double, whereas the maximum of int64 would round up. The check must precede the cast,
    // because converting an out-of-range double to an integer is undefined.
    double limit = std::ldexp(1.0, L::digits);
    bool inRange = std::is_signed_v<T> ? (d >= -limit && d < limit) : (d >= 0 && d < limit);
    if (inRange && std::trunc(d) == d) {
      out = T(d);
      return;
    }
    ThrowJsonError(at, "expected integer, got " + std::string(boost::json::serialize(v)));
  }
  Expected(at, "integer", v);
}

// Declared ahead because MapKey's neighbours ReadGlm and WriteGlm call these before their
// definitions. For a plain float argument Write would not be found otherwise, as a built-in type
// adds no namespace to the lookup.
template <class T>
void Read(const boost::json::value& v, T& out, const JsonPath& at);
template <class T>
boost::json::value Write(const T& value);

template <class M>
typename M::key_type MapKey(std::string_view key, const JsonPath& at) {
  using K = typename M::key_type;
  // std::string needs its own test: its constructor from string_view is explicit, so
  // is_convertible is false for it.
  if constexpr (std::is_convertible_v<std::string_view, K> || std::is_same_v<K, std::string>) {
    return K(key);
  } else if constexpr (IsDescribedEnum<K>) {
    K k{};
    if (!EnumFromName(key, k)) ThrowJsonError(at.Field(key), "unknown key");
    return k;
  } else {
    static_assert(std::is_integral_v<K>, "map keys are strings, integers or described enums");
    K k{};
    auto r = std::from_chars(key.data(), key.data() + key.size(), k);
    // The whole key must be used up: "12a" stops at the a and is refused, as are an empty key and
    // a number too large for K.
    if (r.ec != std::errc() || r.ptr != key.data() + key.size()) ThrowJsonError(at.Field(key), "expected an integer key");
    return k;
  }
}

// The counterpart of MapKey for writing, since a JSON object can only have text keys.
template <class K>
std::string MapKeyText(const K& key) {
  if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    return std::string(std::string_view(key));
  } else if constexpr (IsDescribedEnum<K>) {
    std::string_view n = EnumName(key);
    return n.empty() ? std::to_string(static_cast<std::underlying_type_t<K>>(key)) : std::string(n);
  } else {
    return std::to_string(key);
  }
}

// An array must have exactly n elements, but an object may name just some components: {"y": 5}
// read over (1, 2, 3) gives (1, 5, 3). Names are paired with indices, so for a quaternion this
// relies on out[0] being x and out[3] being w.
template <class V>
void ReadGlm(const boost::json::value& v, V& out, const JsonPath& at, int n) {
  static constexpr std::string_view kNames[] = {"x", "y", "z", "w"};
  if (v.is_array()) {
    const auto& a = v.get_array();
    if (a.size() != std::size_t(n)) ThrowJsonError(at, "expected an array of " + std::to_string(n) + " numbers");
    for (int i = 0; i < n; ++i) Read(a[std::size_t(i)], out[i], at.Element(std::size_t(i)));
    return;
  }
  if (!v.is_object()) Expected(at, "object or array", v);
  const auto& o = v.get_object();
  for (int i = 0; i < n; ++i) {
    if (const auto* c = o.if_contains(kNames[i])) Read(*c, out[i], at.Field(kNames[i]));
  }
}

template <class V>
boost::json::value WriteGlm(const V& v, int n) {
  static constexpr const char* kNames[] = {"x", "y", "z", "w"};
  boost::json::object o;
  for (int i = 0; i < n; ++i) o[kNames[i]] = Write(v[i]);
  return o;
}

// The order of the branches matters. Traits come first so that a specialization overrides the
// built-in form, and bool comes before the integers because is_integral is true for bool as well.
template <class T>
void Read(const boost::json::value& v, T& out, const JsonPath& at) {
  if constexpr (HasTraits<T>) {
    JsonTraits<T>::Read(v, out, at);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_bool()) Expected(at, "boolean", v);
    out = v.get_bool();
  } else if constexpr (std::is_integral_v<T>) {
    ReadInteger(v, out, at);
  } else if constexpr (std::is_floating_point_v<T>) {
    // Integers are accepted too: 3 is held as int64 and to_number turns it into 3.0.
    if (!v.is_number()) Expected(at, "number", v);
    out = T(v.to_number<double>());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) Expected(at, "string", v);
    out.assign(v.get_string().data(), v.get_string().size());
  } else if constexpr (std::is_enum_v<T>) {
    if constexpr (IsDescribedEnum<T>) {
      if (v.is_string()) {
        auto s = v.get_string();
        if (!EnumFromName(std::string_view(s.data(), s.size()), out)) {
          ThrowJsonError(at, "unknown name \"" + std::string(s.data(), s.size()) + "\"");
        }
        return;
      }
    }
    // A number is checked only against the range of the underlying type, not against the enum's
    // named values.
    if (!v.is_number()) Expected(at, IsDescribedEnum<T> ? "name or number" : "number", v);
    std::underlying_type_t<T> n{};
    ReadInteger(v, n, at);
    out = static_cast<T>(n);
  } else if constexpr (IsOptional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    // A value already present is read over and keeps what the JSON leaves out; an empty optional
    // starts from a default-constructed one.
    if (!out) out.emplace();
    Read(v, *out, at);
  } else if constexpr (IsVector<T>::value) {
    if (!v.is_array()) Expected(at, "array", v);
    const auto& a = v.get_array();
    // Elements start default-constructed, so nothing of the old vector is merged in, and out keeps
    // its old contents if an element throws.
    T result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      // vector<bool> returns a proxy from operator[], which cannot bind to the bool& that Read
      // needs, so the element goes through a local.
      if constexpr (std::is_same_v<typename T::value_type, bool>) {
        bool b = false;
        Read(a[i], b, at.Element(i));
        result[i] = b;
      } else {
        Read(a[i], result[i], at.Element(i));
      }
    }
    out = std::move(result);
  } else if constexpr (IsStdArray<T>::value) {
    if (!v.is_array()) Expected(at, "array", v);
    const auto& a = v.get_array();
    if (a.size() != out.size()) ThrowJsonError(at, "expected an array of " + std::to_string(out.size()) + " elements");
    // Unlike a vector, the elements are read in place, so an object element keeps the fields its
    // JSON does not name.
    for (std::size_t i = 0; i < a.size(); ++i) Read(a[i], out[i], at.Element(i));
  } else if constexpr (IsMap<T>::value) {
    if (!v.is_object()) Expected(at, "object", v);
    // The map is replaced as a whole; entries missing from the JSON are gone afterwards.
    T result;
    for (const auto& kv : v.get_object()) {
      std::string_view key(kv.key().data(), kv.key().size());
      typename T::mapped_type item{};
      Read(kv.value(), item, at.Field(key));
      // Different texts can give the same key, such as "1" and "01" for an integer map; the later
      // member then wins.
      result.insert_or_assign(MapKey<T>(key, at), std::move(item));
    }
    out = std::move(result);
  } else if constexpr (IsGlmVec<T>::value) {
    ReadGlm(v, out, at, int(T::length()));
  } else if constexpr (IsGlmQuat<T>::value) {
    ReadGlm(v, out, at, 4);
  } else if constexpr (IsDescribed<T>) {
    if (!v.is_object()) Expected(at, "object", v);
    const auto& o = v.get_object();
    ForEachFieldDescriptor<T>([&](auto d) {
      // Only an absent member is skipped. One that is present as null still goes to Read, which
      // clears an optional but is an error for a number or a string.
      if (const auto* field = o.if_contains(d.name)) Read(*field, out.*d.pointer, at.Field(d.name));
    });
  } else {
    // The condition depends on T so that it fails only when this branch is instantiated, not for
    // every use of the template.
    static_assert(sizeof(T) == 0, "no JSON form for this type: describe it or specialize engine::JsonTraits");
  }
}

template <class T>
boost::json::value Write(const T& value) {
  if constexpr (HasTraits<T>) {
    return JsonTraits<T>::Write(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return boost::json::value(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    // Signed and unsigned are split so that a uint64 above the int64 maximum keeps its value.
    return boost::json::value(std::int64_t(value));
  } else if constexpr (std::is_integral_v<T>) {
    return boost::json::value(std::uint64_t(value));
  } else if constexpr (std::is_same_v<T, float>) {
    return boost::json::value(FloatForJson(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return boost::json::value(double(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return boost::json::value(boost::json::string_view(value.data(), value.size()));
  } else if constexpr (std::is_enum_v<T>) {
    if constexpr (IsDescribedEnum<T>) {
      std::string_view n = EnumName(value);
      if (!n.empty()) return boost::json::value(boost::json::string_view(n.data(), n.size()));
    }
    // A value that has no name is written as its number, a form Read also accepts.
    return Write(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (IsOptional<T>::value) {
    // An empty optional is written as null rather than left out, so reading the result over
    // another object clears the field there.
    return value ? Write(*value) : boost::json::value(nullptr);
  } else if constexpr (IsVector<T>::value || IsStdArray<T>::value) {
    boost::json::array a;
    a.reserve(value.size());
    for (const auto& item : value) {
      // Iterating a vector<bool> may yield a proxy instead of a bool, and Write has no branch for
      // that type, hence the conversion.
      if constexpr (std::is_same_v<typename T::value_type, bool>) {
        a.emplace_back(bool(item));
      } else {
        a.push_back(Write(item));
      }
    }
    return a;
  } else if constexpr (IsMap<T>::value) {
    boost::json::object o;
    // Members follow the map's iteration order, so an unordered_map gives no fixed order in the
    // text.
    for (const auto& [k, item] : value) o[MapKeyText(k)] = Write(item);
    return o;
  } else if constexpr (IsGlmVec<T>::value) {
    return WriteGlm(value, int(T::length()));
  } else if constexpr (IsGlmQuat<T>::value) {
    return WriteGlm(value, 4);
  } else if constexpr (IsDescribed<T>) {
    boost::json::object o;
    ForEachFieldDescriptor<T>([&](auto d) { o[d.name] = Write(value.*d.pointer); });
    return o;
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type: describe it or specialize engine::JsonTraits");
  }
}

}  // namespace json_detail

// True for types the JSON reader and writer can handle.
template <class T>
concept JsonConvertible = requires(const boost::json::value& v, T& t, const JsonPath& p) {
  json_detail::Read(v, t, p);
};

template <class T>
boost::json::value ToJsonValue(const T& value) {
  return json_detail::Write(value);
}

template <class T>
std::string ToJson(const T& value, int indent = 0) {
  return WriteJson(json_detail::Write(value), indent);
}

// Reads the fields the JSON names into `out`, keeping the others.
template <class T>
void ReadOverJsonValue(const boost::json::value& json, T& out) {
  json_detail::Read(json, out, JsonPath{});
}

// Parsing finishes before out is touched, so malformed text leaves it unchanged; a mismatch found
// later can leave it partly updated.
template <class T>
void ReadOverJson(std::string_view text, T& out) {
  ReadOverJsonValue(ParseJson(text), out);
}

// A default-constructed T read over with the JSON.
template <class T>
T FromJson(std::string_view text) {
  // Fields the JSON omits keep the defaults T gives them. As the value is local, a throw never
  // hands the caller a half-read object.
  T value{};
  ReadOverJson(text, value);
  return value;
}

template <class T>
T FromJsonValue(const boost::json::value& json) {
  T value{};
  ReadOverJsonValue(json, value);
  return value;
}

}  // namespace engine
