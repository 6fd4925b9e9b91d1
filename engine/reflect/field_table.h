#pragma once
// The fields of a described type as a run-time table, for code that knows an
// object only by a type-erased pointer and a type name (the component
// registry, the script binding): find a field by name, read it from JSON,
// write it to JSON, or reach its storage when the caller knows its type.
#include <boost/json/value.hpp>
#include <span>
#include <string_view>
#include <typeinfo>
#include <vector>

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

struct FieldInfo {
  std::string_view name;
  FieldKind kind;
  const std::type_info* type;
  // All take a pointer to the described object itself (not to a base or member).
  void (*read)(void* object, const boost::json::value& json, const JsonPath& at);
  boost::json::value (*write)(const void* object);
  void* (*address)(void* object);

  // The field's storage when it is of type F, else null.
  template <class F>
  F* Get(void* object) const {
    return *type == typeid(F) ? static_cast<F*>(address(object)) : nullptr;
  }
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

}  // namespace field_detail

template <class T>
const FieldTable& FieldTable::Of() {
  if constexpr (!IsDescribed<T>) {
    return Empty();
  } else {
    static const FieldTable table = [] {
      FieldTable t;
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
        t.fields_.push_back(info);
      });
      return t;
    }();
    return table;
  }
}

}  // namespace engine
