/*
 * Keeps one process-wide table of component types and works on components through the function
 * pointers in each entry. Calls that start from a type name look the entry up with Find; calls
 * that already hold a component use its typeid. Field access then goes through fieldObject to the
 * entry's field table. Object references depend on a per-thread RefContext, which has to be set
 * before a path can resolve.
 */
#include "engine/assets/component_registry.h"

#include "engine/assets/type_registry.h"
#include "engine/base/errors.h"
#include "engine/base/process_reset.h"
#include "engine/core/transform.h"

namespace engine {

namespace {

assets_detail::TypeRegistry<ComponentRegistry::Entry>& Registry() {
  // A function-local static is built on first use, so registering during static initialisation
  // does not depend on the order of source files.
  static assets_detail::TypeRegistry<ComponentRegistry::Entry> registry;
  return registry;
}

void ClearRegistry() { Registry().Clear(); }

}  // namespace

// Registrations are process state: the test reset empties the registry.
void ComponentRegistry::AddEntry(Entry entry) {
  Registry().Add(std::move(entry));
  ProcessReset::Track(&Registry(), &ClearRegistry);
}

const ComponentRegistry::Entry* ComponentRegistry::Find(std::string_view name) { return Registry().Find(name); }

const ComponentRegistry::Entry* ComponentRegistry::FindByType(const std::type_info& type) {
  return Registry().FindByType(type);
}

std::vector<std::string> ComponentRegistry::Names() { return Registry().Names(); }

Component* ComponentRegistry::GetComponent(const GameObject& go, std::string_view typeName) {
  const Entry* entry = Find(typeName);
  if (!entry) return nullptr;
  return go.FindComponent(entry->matches);
}

std::vector<Component*> ComponentRegistry::GetComponents(const GameObject& go, std::string_view typeName) {
  std::vector<Component*> out;
  const Entry* entry = Find(typeName);
  if (!entry) return out;
  // The predicate collects matches as a side effect and returns false each time, so the search
  // does not stop at the first one.
  go.FindComponent([&](const Component& c) {
    if (entry->matches(c)) out.push_back(const_cast<Component*>(&c));
    return false;
  });
  return out;
}

FieldValue ComponentRegistry::GetValue(Component& component, std::string_view fieldName) {
  const Entry* entry = FindByType(typeid(component));
  const FieldInfo* f = entry ? entry->Field(fieldName) : nullptr;
  if (!f) return {};
  // fieldObject casts to the concrete type first, because that address can differ from the
  // Component address under multiple inheritance.
  return f->GetValue(entry->fieldObject(component));
}

void ComponentRegistry::SetValue(Component& component, std::string_view fieldName, const FieldValue& value) {
  const Entry* entry = FindByType(typeid(component));
  if (!entry) throw NotFoundError(std::string("component type ") + typeid(component).name() + " is not registered");
  const FieldInfo* f = entry->Field(fieldName);
  if (!f) throw NotFoundError("component type \"" + entry->name + "\" has no field \"" + std::string(fieldName) + "\"");
  f->SetValue(entry->fieldObject(component), value);
}

Component* ComponentRegistry::Add(GameObject& go, std::string_view typeName, const boost::json::value* fields) {
  const Entry* entry = Find(typeName);
  if (!entry) throw NotFoundError("unknown component type \"" + std::string(typeName) + "\"");
  // A base type has a null create pointer, so this test must come before the call below.
  if (!entry->create)
    throw ArgumentError("component type \"" + entry->name + "\" is a base type; add one of the types derived from it");
  std::unique_ptr<Component> c = entry->create();
  // Fields are read while the component is still owned here. If the read throws, the unique_ptr
  // destroys it and the game object is untouched; if it succeeds, Awake sees the loaded values.
  if (fields) entry->fields->ReadOver(entry->fieldObject(*c), *fields);
  return go.AddComponent(std::move(c));
}

bool ComponentRegistry::SetFields(Component& component, const boost::json::value& fields, const JsonPath& at) {
  const Entry* entry = FindByType(typeid(component));
  if (!entry) return false;
  entry->fields->ReadOver(entry->fieldObject(component), fields, at);
  return true;
}

boost::json::value ComponentRegistry::GetFields(Component& component) {
  const Entry* entry = FindByType(typeid(component));
  if (!entry) return nullptr;
  return entry->fields->Write(entry->fieldObject(component));
}

namespace assets_detail {

// Returns a reference to the pointer so that a builder can set and restore it; each thread has its
// own.
RefContext*& CurrentRefContext() {
  thread_local RefContext* current = nullptr;
  return current;
}

GameObject* ResolvePath(std::string_view path) {
  RefContext* ctx = CurrentRefContext();
  if (!ctx || !ctx->roots || path.empty()) return nullptr;
  // "Enemy/Body" splits at 5 into root "Enemy" and child path "Body". Without a slash, the whole
  // path is the root name.
  std::size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (GameObject* root : *ctx->roots) {
    if (root->name() != first) continue;
    if (slash == std::string_view::npos) return root;
    // A failed child search moves on to the next root, so roots that share a name are tried in
    // order.
    if (Transform* t = root->transform()->Find(path.substr(slash + 1))) return t->gameObject();
  }
  return nullptr;
}

std::string PathOf(const GameObject& go) {
  std::string path = go.name();
  for (const GameObject* p = go.parentObject(); p; p = p->parentObject()) path = p->name() + "/" + path;
  return path;
}

}  // namespace assets_detail

}  // namespace engine
