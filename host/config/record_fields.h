#pragma once
// The columns a record type offers to tables: its public fields as its one
// Boost.Describe description lists them (inherited ones included), each with
// the standard cell conversion of its type and a way to bind a registered
// parse function to it. Built once per type; read-only afterwards, so any
// thread may read it.
#include <any>
#include <functional>
#include <span>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/reflect/reflect.h"
#include "host/config/cell_convert.h"
#include "host/config/parse_func_registry.h"

namespace ostrel {

template <class T>
struct FieldBinding {
  std::string_view name;
  const std::type_info* type = nullptr;
  bool isBool = false;
  bool isStatic = false;
  // The standard conversion of the cell into the field; throws.
  void (*convert)(T& record, std::string_view text) = nullptr;
  // Bool fields only.
  void (*setBool)(T& record, bool value) = nullptr;
  // Stores a line function's result; false when it is not of the field's type.
  bool (*store)(T& record, std::any& value) = nullptr;
  // A copy of the field's value (put back with store).
  std::any (*get)(T& record) = nullptr;
  // The registered cell function `name` bound to this field, or empty when
  // the record type offers none of that name and the field's type.
  BoundCellFunc<T> (*bindCellFunc)(std::string_view name) = nullptr;
};

template <class T>
class RecordFields {
 public:
  static const RecordFields& Of() {
    static const RecordFields table;
    return table;
  }

  // An instance field named exactly `name`.
  const FieldBinding<T>* Find(std::string_view name) const { return FindIn(fields_, name); }
  // An instance or static field.
  const FieldBinding<T>* FindAny(std::string_view name) const {
    if (const auto* f = FindIn(fields_, name)) return f;
    return FindIn(statics_, name);
  }
  std::span<const FieldBinding<T>> fields() const { return fields_; }
  std::span<const FieldBinding<T>> statics() const { return statics_; }

 private:
  RecordFields() {
    static_assert(engine::IsDescribed<T>, "a record type describes its fields with BOOST_DESCRIBE_STRUCT/CLASS");
    using namespace boost::describe;
    boost::mp11::mp_for_each<describe_members<T, mod_public | mod_inherited>>(
        [&](auto d) { fields_.push_back(Make<decltype(d), false>()); });
    boost::mp11::mp_for_each<describe_members<T, mod_public | mod_static | mod_inherited>>(
        [&](auto d) { statics_.push_back(Make<decltype(d), true>()); });
  }

  static const FieldBinding<T>* FindIn(const std::vector<FieldBinding<T>>& list, std::string_view name) {
    for (const auto& f : list)
      if (f.name == name) return &f;
    return nullptr;
  }

  template <class D, bool Static>
  static auto& Ref(T& record) {
    if constexpr (Static) {
      return *D::pointer;
    } else {
      return record.*D::pointer;
    }
  }

  template <class D, bool Static>
  static FieldBinding<T> Make() {
    using F = std::remove_cvref_t<decltype(Ref<D, Static>(std::declval<T&>()))>;
    FieldBinding<T> b;
    b.name = D::name;
    b.type = &typeid(F);
    b.isStatic = Static;
    b.isBool = std::is_same_v<F, bool>;
    b.convert = [](T& record, std::string_view text) {
      if constexpr (HasStandardConversion<F>) {
        ConvertCell(text, Ref<D, Static>(record));
      } else {
        cell_detail::FailNoConversion(text, TypeName<F>());
      }
    };
    if constexpr (std::is_same_v<F, bool>) b.setBool = [](T& record, bool v) { Ref<D, Static>(record) = v; };
    b.store = [](T& record, std::any& value) {
      if (F* v = std::any_cast<F>(&value)) {
        Ref<D, Static>(record) = std::move(*v);
        return true;
      }
      return false;
    };
    b.get = [](T& record) { return std::any(Ref<D, Static>(record)); };
    b.bindCellFunc = [](std::string_view name) -> BoundCellFunc<T> {
      auto m = ParseFuncRegistry::instance().FindCellFuncMatch<T, F>(name);
      if (m.own) {
        return [fn = std::move(m.own)](T& record, std::string_view data, const ParseParms& parms) {
          Ref<D, Static>(record) = fn(record, data, parms);
        };
      }
      if (m.shared) {
        // Most registered functions are plain ones: called straight, a cell
        // costs one indirect call instead of two.
        using Plain = F (*)(std::string_view, const ParseParms&);
        if (const Plain* plain = m.shared.template target<Plain>()) {
          return [fn = *plain](T& record, std::string_view data, const ParseParms& parms) {
            Ref<D, Static>(record) = fn(data, parms);
          };
        }
        return [fn = std::move(m.shared)](T& record, std::string_view data, const ParseParms& parms) {
          Ref<D, Static>(record) = fn(data, parms);
        };
      }
      return {};
    };
    return b;
  }

  std::vector<FieldBinding<T>> fields_;
  std::vector<FieldBinding<T>> statics_;
};

}  // namespace ostrel
