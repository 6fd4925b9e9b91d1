#pragma once
// The fields and properties of a described type as a run-time table, for
// code that knows an object only by a type-erased pointer and a type name (the
// component registry, the script binding): find a field by name, read it from
// JSON, write it to JSON, get or set it as a scalar FieldValue or as a value of
// its own type, or reach its storage when the caller knows its type.
#include <boost/json/value.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "engine/base/errors.h"
#include "engine/reflect/json.h"

namespace engine {

enum class FieldKind : std::uint8_t {
  Bool,
  Integer,
  Float,
  String,
  Enum,
  Optional,
  Array,  // std::vector, std::array
  Map,
  Vector,  // glm vectors
  Quaternion,
  Object,  // a nested described type
  Custom,  // a type with JsonTraits
};

const char* FieldKindName(FieldKind kind);

// A scalar value read from or written to a field without JSON: what script
// bindings trade in. Booleans, integers (any width, as int64), floating point
// (as double) and strings; an enum reads as its number and takes a number or
// one of its names. Other kinds have no FieldValue (monostate).
using FieldValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

struct FieldInfo {
  std::string_view name;
  FieldKind kind;
  const std::type_info* type;
  // All take a pointer to the described object itself (not to a base or member).
  void (*read)(void* object, const boost::json::value& json, const JsonPath& at);
  boost::json::value (*write)(const void* object);
  // The field's storage; null for a property.
  void* (*address)(void* object);
  // Scalar access (see FieldValue). get answers false for a kind without a
  // FieldValue; set throws ArgumentError naming the field for a value of
  // the wrong kind, out of range, or a read-only property.
  bool (*get)(const void* object, FieldValue& out);
  void (*set)(void* object, const FieldValue& value);
  // Typed access: copy the value out into an F / in from an F (store is null
  // for a read-only property).
  void (*load)(const void* object, void* out);
  void (*store)(void* object, const void* in);

  bool isProperty() const { return address == nullptr; }
  bool isWritable() const { return store != nullptr; }

  // The field's storage when it is a field of type F, else null.
  template <class F>
  F* Get(void* object) const {
    return (address && *type == typeid(F)) ? static_cast<F*>(address(object)) : nullptr;
  }
  // The value as an F; false when the field is of another type.
  template <class F>
  bool Load(const void* object, F& out) const {
    if (*type != typeid(F)) return false;
    load(object, &out);
    return true;
  }
  // Sets the value from an F (a property through its setter); false when the
  // field is of another type or read-only.
  template <class F>
  bool Store(void* object, const F& value) const {
    if (*type != typeid(F) || !store) return false;
    store(object, &value);
    return true;
  }
  FieldValue GetValue(const void* object) const {
    FieldValue v;
    get(object, v);
    return v;
  }
  void SetValue(void* object, const FieldValue& value) const { set(object, value); }
};

class FieldTable {
 public:
  // The table of a described type, built on first use; a type without a
  // description has an empty table.
  template <class T>
  static const FieldTable& Of();
  static const FieldTable& Empty();

  std::span<const FieldInfo> fields() const { return fields_; }
  const FieldInfo* Find(std::string_view name) const;

  // Reads the fields a JSON object names, keeping the others and ignoring
  // unknown keys. Throws FormatError naming the field path on a mismatch.
  void ReadOver(void* object, const boost::json::value& json, const JsonPath& at = {}) const;
  boost::json::value Write(const void* object) const;
  // Sets one field; false when the type has no field of that name.
  bool Set(void* object, std::string_view name, const boost::json::value& json) const;

 private:
  // A property replaces the field of its name, or joins at the end.
  void AddProperty(const FieldInfo& info);

  std::vector<FieldInfo> fields_;
};

namespace field_detail {

template <class F>
constexpr FieldKind KindOf() {
  using namespace json_detail;
  if constexpr (HasTraits<F>) return FieldKind::Custom;
  else if constexpr (std::is_same_v<F, bool>) return FieldKind::Bool;
  else if constexpr (std::is_integral_v<F>) return FieldKind::Integer;
  else if constexpr (std::is_floating_point_v<F>) return FieldKind::Float;
  else if constexpr (std::is_same_v<F, std::string>) return FieldKind::String;
  else if constexpr (std::is_enum_v<F>) return FieldKind::Enum;
  else if constexpr (IsOptional<F>::value) return FieldKind::Optional;
  else if constexpr (IsVector<F>::value || IsStdArray<F>::value) return FieldKind::Array;
  else if constexpr (IsMap<F>::value) return FieldKind::Map;
  else if constexpr (IsGlmVec<F>::value) return FieldKind::Vector;
  else if constexpr (IsGlmQuat<F>::value) return FieldKind::Quaternion;
  else return FieldKind::Object;
}

[[noreturn]] void ThrowFieldValue(std::string_view field, std::string_view expected, const FieldValue& got);
[[noreturn]] void ThrowReadOnly(std::string_view field);

template <class F>
bool ToValue(const F& v, FieldValue& out) {
  if constexpr (std::is_same_v<F, bool>) {
    out = v;
  } else if constexpr (std::is_integral_v<F>) {
    out = static_cast<std::int64_t>(v);
  } else if constexpr (std::is_floating_point_v<F>) {
    out = static_cast<double>(v);
  } else if constexpr (std::is_same_v<F, std::string>) {
    out = v;
  } else if constexpr (std::is_enum_v<F>) {
    out = static_cast<std::int64_t>(static_cast<std::underlying_type_t<F>>(v));
  } else {
    out = std::monostate{};
    return false;
  }
  return true;
}

template <class I>
void IntegerFromValue(const FieldValue& v, I& out, std::string_view field) {
  using L = std::numeric_limits<I>;
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    const bool fits = std::is_signed_v<I> ? (*i >= std::int64_t(L::min()) && *i <= std::int64_t(L::max()))
                                          : (*i >= 0 && std::uint64_t(*i) <= std::uint64_t(L::max()));
    if (!fits) ThrowFieldValue(field, "an integer in range", v);
    out = static_cast<I>(*i);
    return;
  }
  if (const auto* d = std::get_if<double>(&v)) {
    const double limit = std::ldexp(1.0, L::digits);
    const bool fits = std::is_signed_v<I> ? (*d >= -limit && *d < limit) : (*d >= 0 && *d < limit);
    if (!fits || std::trunc(*d) != *d) ThrowFieldValue(field, "an integer in range", v);
    out = static_cast<I>(*d);
    return;
  }
  ThrowFieldValue(field, "integer", v);
}

template <class F>
void FromValue(const FieldValue& v, F& out, std::string_view field) {
  if constexpr (std::is_same_v<F, bool>) {
    const auto* b = std::get_if<bool>(&v);
    if (!b) ThrowFieldValue(field, "boolean", v);
    out = *b;
  } else if constexpr (std::is_integral_v<F>) {
    IntegerFromValue(v, out, field);
  } else if constexpr (std::is_floating_point_v<F>) {
    if (const auto* d = std::get_if<double>(&v))
      out = static_cast<F>(*d);
    else if (const auto* i = std::get_if<std::int64_t>(&v))
      out = static_cast<F>(*i);
    else
      ThrowFieldValue(field, "number", v);
  } else if constexpr (std::is_same_v<F, std::string>) {
    const auto* s = std::get_if<std::string>(&v);
    if (!s) ThrowFieldValue(field, "string", v);
    out = *s;
  } else if constexpr (std::is_enum_v<F>) {
    if constexpr (IsDescribedEnum<F>) {
      if (const auto* s = std::get_if<std::string>(&v)) {
        if (!EnumFromName(*s, out)) ThrowFieldValue(field, "one of the enum's names", v);
        return;
      }
    }
    std::underlying_type_t<F> n{};
    IntegerFromValue(v, n, field);
    out = static_cast<F>(n);
  } else {
    ThrowFieldValue(field, FieldKindName(KindOf<F>()), v);
  }
}

template <class T, auto Getter>
decltype(auto) CallGet(const T& obj) {
  if constexpr (std::is_member_object_pointer_v<decltype(Getter)>)
    return (obj.*Getter);
  else
    return (obj.*Getter)();
}

template <class T, auto Setter, class F>
void CallSet(T& obj, F&& value) {
  if constexpr (std::is_member_object_pointer_v<decltype(Setter)>)
    obj.*Setter = std::forward<F>(value);
  else
    (obj.*Setter)(std::forward<F>(value));
}

template <class T, FixedName Name, auto Getter, auto Setter>
FieldInfo PropertyInfo(Property<Name, Getter, Setter>) {
  using F = std::remove_cvref_t<decltype(CallGet<T, Getter>(std::declval<const T&>()))>;
  constexpr bool kWritable = !std::is_same_v<decltype(Setter), std::nullptr_t>;
  FieldInfo info;
  info.name = Name.view();
  info.kind = KindOf<F>();
  info.type = &typeid(F);
  info.address = nullptr;
  info.write = [](const void* object) -> boost::json::value {
    return json_detail::Write(CallGet<T, Getter>(*static_cast<const T*>(object)));
  };
  info.get = [](const void* object, FieldValue& out) {
    return ToValue(CallGet<T, Getter>(*static_cast<const T*>(object)), out);
  };
  info.load = [](const void* object, void* out) {
    *static_cast<F*>(out) = CallGet<T, Getter>(*static_cast<const T*>(object));
  };
  if constexpr (kWritable) {
    info.read = [](void* object, const boost::json::value& json, const JsonPath& at) {
      T& obj = *static_cast<T*>(object);
      F value = CallGet<T, Getter>(obj);
      json_detail::Read(json, value, at.Field(Name.view()));
      // A setter that refuses the value fails the data at this field.
      try {
        CallSet<T, Setter>(obj, std::move(value));
      } catch (const ArgumentError& e) {
        ThrowJsonError(at.Field(Name.view()), e.what());
      }
    };
    info.set = [](void* object, const FieldValue& v) {
      T& obj = *static_cast<T*>(object);
      F value = CallGet<T, Getter>(obj);
      FromValue(v, value, Name.view());
      CallSet<T, Setter>(obj, std::move(value));
    };
    info.store = [](void* object, const void* in) {
      CallSet<T, Setter>(*static_cast<T*>(object), *static_cast<const F*>(in));
    };
  } else {
    info.read = [](void*, const boost::json::value&, const JsonPath& at) {
      ThrowJsonError(at.Field(Name.view()), "read-only property");
    };
    info.set = [](void*, const FieldValue&) { ThrowReadOnly(Name.view()); };
    info.store = nullptr;
  }
  return info;
}

template <class T>
concept HasProperties = requires { T::DescribeProperties(); };

}  // namespace field_detail

template <class T>
const FieldTable& FieldTable::Of() {
  if constexpr (!IsDescribed<T> && !field_detail::HasProperties<T>) {
    return Empty();
  } else {
    static const FieldTable table = [] {
      FieldTable t;
      if constexpr (IsDescribed<T>) {
        t.fields_.reserve(FieldCount<T>());
        ForEachFieldDescriptor<T>([&](auto d) {
          using D = decltype(d);
          using F = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;
          FieldInfo info;
          info.name = D::name;
          info.kind = field_detail::KindOf<F>();
          info.type = &typeid(F);
          info.read = [](void* object, const boost::json::value& json, const JsonPath& at) {
            json_detail::Read(json, static_cast<T*>(object)->*D::pointer, at.Field(D::name));
          };
          info.write = [](const void* object) -> boost::json::value {
            return json_detail::Write(static_cast<const T*>(object)->*D::pointer);
          };
          info.address = [](void* object) -> void* { return &(static_cast<T*>(object)->*D::pointer); };
          info.get = [](const void* object, FieldValue& out) {
            return field_detail::ToValue(static_cast<const T*>(object)->*D::pointer, out);
          };
          info.set = [](void* object, const FieldValue& v) {
            field_detail::FromValue(v, static_cast<T*>(object)->*D::pointer, D::name);
          };
          info.load = [](const void* object, void* out) {
            *static_cast<F*>(out) = static_cast<const T*>(object)->*D::pointer;
          };
          info.store = [](void* object, const void* in) {
            static_cast<T*>(object)->*D::pointer = *static_cast<const F*>(in);
          };
          t.fields_.push_back(info);
        });
      }
      if constexpr (field_detail::HasProperties<T>) {
        std::apply([&](auto... p) { (t.AddProperty(field_detail::PropertyInfo<T>(p)), ...); },
                   T::DescribeProperties());
      }
      return t;
    }();
    return table;
  }
}

}  // namespace engine
