#pragma once
// Component types by name, for templates, scenes and scripts: create a
// component from its type name on a game object and set its described fields
// from JSON (read-over semantics). A type without a description registers
// with no fields.
//
//   engine::ComponentRegistry::Register<Health>("Health");
//   engine::ComponentRegistry::Add(*go, "Health", json);  // {"max": 100}
//
// Fields of type Ref<T> (T a GameObject, Transform or component type) are
// written in JSON as the path of the object from its root ("Enemy/Body"), and
// resolve against the template or scene being built. Fields of an asset type
// (Ref<Sprite>, Ref<Font>, ...) name the asset (asset_reference.h).
#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/assets/asset_reference.h"
#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/reflect/field_table.h"

namespace engine {

class ComponentRegistry {
 public:
  struct Entry {
    std::string name;
    const std::type_info* type;
    const FieldTable* fields;
    // Null for a base type (no default constructor): found by name, never created.
    std::unique_ptr<Component> (*create)();
    // The pointer the field table expects for a component of this type.
    void* (*fieldObject)(Component& component);
    // True when the component is of this type or derives from it.
    bool (*matches)(const Component& component);

    const FieldInfo* Field(std::string_view fieldName) const { return fields->Find(fieldName); }
  };

  // Registers T under `name` (T's Transform included); registering a name
  // again replaces the entry. Thread-safe, usually done once at start. A T
  // without a public default constructor is a base type: lookups by its name
  // find its derived types, and adding it by name is refused.
  template <class T>
  static void Register(std::string name);
  // Exact name first, then one differing only in letter case.
  static const Entry* Find(std::string_view name);
  // The entry of the component's dynamic type, or null.
  static const Entry* FindByType(const std::type_info& type);
  static std::vector<std::string> Names();

  // The first component of `go` of the named type (derived types included),
  // as GetComponent<T> finds it; null for an unknown name or none on `go`.
  static Component* GetComponent(const GameObject& go, std::string_view typeName);
  // Every such component, in component order.
  static std::vector<Component*> GetComponents(const GameObject& go, std::string_view typeName);

  // Creates the named component and adds it to `go` (its Awake runs at once
  // when `go` is live and active), after reading `fields` over it when given.
  // Throws NotFoundError for an unknown type, ArgumentError for a base type
  // and FormatError naming the field path for a mismatch; on a mismatch
  // nothing is added.
  static Component* Add(GameObject& go, std::string_view typeName, const boost::json::value* fields = nullptr);
  // Reads JSON over a component's described fields; false when its type is
  // not registered.
  static bool SetFields(Component& component, const boost::json::value& fields, const JsonPath& at = {});
  // The described fields as JSON; null when the type is not registered.
  static boost::json::value GetFields(Component& component);

  // One field or property without JSON (see FieldValue). Get answers
  // monostate for an unregistered type, an unknown name or a kind without a
  // scalar form; Set throws NotFoundError for an unknown type or name and
  // ArgumentError for a value the field does not take.
  static FieldValue GetValue(Component& component, std::string_view fieldName);
  static void SetValue(Component& component, std::string_view fieldName, const FieldValue& value);

 private:
  static void AddEntry(Entry entry);
};

// For components with Ref<T> fields: their RemapReferences override calls
// this so an instantiated copy points into its own tree.
template <class T>
void RemapRefFields(T& component, const ObjectRemap& remap);

// ---- details ----

namespace assets_detail {

// Resolves "Root/Child/..." against the tree being built; null when the
// current thread is not building one.
struct RefContext {
  const std::vector<GameObject*>* roots = nullptr;
  std::string_view source;       // the file, for messages
  std::string_view bundle;       // the bundle it came from; empty: the built-in resources
  GameObject* object = nullptr;  // whose fields are being read
  // What the asset references of each object resolved, attached once built.
  std::vector<std::pair<GameObject*, AssetReferences::Resolved>> held;
};
RefContext*& CurrentRefContext();
GameObject* ResolvePath(std::string_view path);
// Asset fields: the asset an address names (null for JSON null or a
// reference that resolved to nothing, which is logged).
Object* ReadAssetRef(const boost::json::value& v, const JsonPath& at, const AssetType& type);
boost::json::value WriteAssetRef(const Object* asset);

// Fields of these types name assets; the others name objects by path.
template <class T>
constexpr bool kIsAssetRef = !std::is_base_of_v<Component, T> && !std::is_same_v<T, GameObject> &&
                             !std::is_same_v<T, Object>;
std::string PathOf(const GameObject& go);

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};

}  // namespace assets_detail

template <class T>
struct JsonTraits<Ref<T>> {
  static void Read(const boost::json::value& v, Ref<T>& out, const JsonPath& at) {
    if constexpr (assets_detail::kIsAssetRef<T>) {
      out = Ref<T>(dynamic_cast<T*>(assets_detail::ReadAssetRef(v, at, AssetType::Of<T>())));
    } else {
      ReadPath(v, out, at);
    }
  }
  static boost::json::value Write(const Ref<T>& ref) {
    T* p = ref.get();
    if (!p) return nullptr;
    if constexpr (assets_detail::kIsAssetRef<T>) {
      return assets_detail::WriteAssetRef(p);
    } else {
      const GameObject* go;
      if constexpr (std::is_same_v<T, GameObject>) {
        go = p;
      } else if constexpr (std::is_same_v<T, Object>) {
        go = dynamic_cast<const GameObject*>(p);
        if (!go) {
          if (auto* c = dynamic_cast<const Component*>(p)) go = c->gameObject();
        }
        if (!go) return nullptr;
      } else {
        go = p->gameObject();
      }
      return boost::json::value(assets_detail::PathOf(*go));
    }
  }

 private:
  static void ReadPath(const boost::json::value& v, Ref<T>& out, const JsonPath& at) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    if (!v.is_string()) json_detail::Expected(at, "object path", v);
    std::string_view path(v.get_string().data(), v.get_string().size());
    if (!assets_detail::CurrentRefContext()) ThrowJsonError(at, "object paths resolve only inside a template or scene");
    GameObject* go = assets_detail::ResolvePath(path);
    if (!go) ThrowJsonError(at, "no object at path \"" + std::string(path) + "\"");
    if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, Object>) {
      out = Ref<T>(go);
    } else {
      T* c = go->GetComponent<T>();
      if (!c) ThrowJsonError(at, "no such component on \"" + std::string(path) + "\"");
      out = Ref<T>(c);
    }
  }
};

template <class T>
void ComponentRegistry::Register(std::string name) {
  static_assert(std::is_base_of_v<Component, T>, "component types derive from Component");
  Entry e;
  e.name = std::move(name);
  e.type = &typeid(T);
  e.fields = &FieldTable::Of<T>();
  if constexpr (std::is_default_constructible_v<T>) {
    e.create = []() -> std::unique_ptr<Component> { return NewComponent<T>(); };
  } else {
    e.create = nullptr;
  }
  e.fieldObject = [](Component& c) -> void* { return static_cast<T*>(&c); };
  e.matches = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
  AddEntry(std::move(e));
}

template <class T>
void RemapRefFields(T& component, const ObjectRemap& remap) {
  ForEachField(component, [&](std::string_view, auto& field) {
    using F = std::remove_cvref_t<decltype(field)>;
    if constexpr (assets_detail::IsRef<F>::value) {
      field = remap.Map(field);
    } else if constexpr (json_detail::IsVector<F>::value) {
      if constexpr (assets_detail::IsRef<typename F::value_type>::value) {
        for (auto& r : field) r = remap.Map(r);
      }
    }
  });
}

}  // namespace engine
