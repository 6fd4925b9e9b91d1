#pragma once
// A game object: a name, an active flag, a transform and components, and the
// children it owns. Live objects belong to a scene and get life-cycle calls;
// detached objects (templates held by assets) are inert and never updated.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace engine {

class Scene;
class Transform;

class GameObject final : public Object {
 public:
  ~GameObject() override;

  // A new live object with a Transform: under `parent` (and in its scene), or
  // a root of the active scene. Under a detached parent it is detached too.
  static GameObject* Create(std::string name = "GameObject", Transform* parent = nullptr);
  // A detached root (an inert template), owned by the caller.
  static std::unique_ptr<GameObject> CreateDetached(std::string name = "GameObject");
  // Makes a detached tree live under `parent` (or as a root of the active
  // scene): every Awake/OnEnable of the tree runs, in tree order, before this
  // returns; Start comes before the first update. The local transform values
  // are kept unless worldPositionStays. nullptr when one of those calls
  // destroyed the tree.
  static GameObject* Attach(std::unique_ptr<GameObject> tree, Transform* parent = nullptr,
                            bool worldPositionStays = false);
  static GameObject* AttachToScene(std::unique_ptr<GameObject> tree, Scene* scene);
  // Makes several detached trees roots of `scene` together (a scene being
  // loaded): all of them are in place and active before the first creation
  // call, so each Awake/OnEnable sees the whole scene (GameObject::Find finds
  // a later root); then the calls run root by root in tree order. Returns the
  // roots in the same order, nullptr where a creation call destroyed one.
  // Every tree is checked before any changes.
  static std::vector<GameObject*> AttachToScene(std::vector<std::unique_ptr<GameObject>> trees, Scene* scene);

  // The first active object with this name in any loaded scene (tree order),
  // or nullptr. A name with "/" is a path from a root object.
  static GameObject* Find(std::string_view name);

  Transform* transform() const { return transform_; }
  // nullptr for detached objects.
  Scene* scene() const { return scene_; }
  bool isDetached() const { return scene_ == nullptr; }
  GameObject* parentObject() const { return parent_; }

  // The layer, 0-31 (engine/base/layers.h); ArgumentError outside.
  int layer() const { return layer_; }
  void SetLayer(int layer);
  // "Untagged" unless set; SetTag refuses a tag the game does not define
  // (ArgumentError).
  const std::string& tag() const;
  void SetTag(std::string_view tag);
  bool CompareTag(std::string_view tag) const { return tag == this->tag(); }
  // The first active object with the tag in any loaded scene, or nullptr.
  static GameObject* FindWithTag(std::string_view tag);

  bool activeSelf() const { return active_self_; }
  bool activeInHierarchy() const { return active_in_hierarchy_; }
  void SetActive(bool value);

  // Adds a component; Awake and OnEnable run at once when the object is live
  // and active. Adding a Transform-derived type replaces the Transform,
  // keeping its local values (one of the same type is kept and returned).
  // Null when a creation call destroyed the new component.
  template <class T, class... A>
  T* AddComponent(A&&... args);
  Component* AddComponent(std::unique_ptr<Component> component);

  // Base types included, via dynamic_cast, in component order.
  template <class T>
  T* GetComponent() const;
  template <class T>
  std::vector<T*> GetComponents() const;
  // This object first, then its descendants in tree order; inactive objects
  // are skipped unless includeInactive.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  // This object first, then its ancestors.
  template <class T>
  T* GetComponentInParent() const;

  // The first component, in component order, for which match(component)
  // holds; components being destroyed are skipped. For lookups by something
  // other than a C++ type (a registered type name).
  template <class Pred>
  Component* FindComponent(Pred&& match) const;

  int componentCount() const { return static_cast<int>(components_.size()); }
  Component* GetComponentAt(int index) const;

  // Children in sibling order (the transform's view of the same list).
  int childCount() const { return static_cast<int>(children_.size()); }
  GameObject* GetChildObject(int index) const;

 protected:
  void DestroyNow() override;

 private:
  friend class Component;
  friend class Transform;
  friend class Scene;
  friend class SceneManager;
  friend class Instantiator;

  explicit GameObject(std::string name);
  Component* AddComponentImpl(std::unique_ptr<Component> component);
  Transform* ReplaceTransform(std::unique_ptr<Component> transform);
  static void AssignScene(GameObject* root, Scene* scene);

  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<GameObject>> children_;
  Transform* transform_ = nullptr;
  GameObject* parent_ = nullptr;
  Scene* scene_ = nullptr;
  std::string tag_;  // empty: "Untagged"
  int layer_ = 0;
  bool active_self_ = true;
  bool active_in_hierarchy_ = true;
  bool destroying_ = false;
};

template <class T, class... A>
T* GameObject::AddComponent(A&&... args) {
  static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
  auto c = NewComponent<T>(std::forward<A>(args)...);
  // What was added, which is not always the new object: an existing
  // transform of the type is kept, and a component that destroyed itself in
  // Awake gives null.
  if constexpr (std::is_base_of_v<Transform, T>) {
    return static_cast<T*>(ReplaceTransform(std::move(c)));
  } else {
    return static_cast<T*>(AddComponentImpl(std::move(c)));
  }
}

template <class Pred>
Component* GameObject::FindComponent(Pred&& match) const {
  for (const auto& c : components_)
    if (!c->destroying_ && match(static_cast<const Component&>(*c))) return c.get();
  return nullptr;
}

template <class T>
T* GameObject::GetComponent() const {
  for (const auto& c : components_)
    if (!c->destroying_)
      if (T* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> out;
  for (const auto& c : components_)
    if (!c->destroying_)
      if (T* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !active_in_hierarchy_) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (const auto& child : children_)
    if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  std::vector<const GameObject*> stack{this};
  while (!stack.empty()) {
    const GameObject* g = stack.back();
    stack.pop_back();
    if (!includeInactive && !g->active_in_hierarchy_) continue;
    for (const auto& c : g->components_)
      if (!c->destroying_)
        if (T* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const GameObject* g = this; g; g = g->parent_)
    if (T* t = g->GetComponent<T>()) return t;
  return nullptr;
}

template <class T>
T* Component::GetComponent() const {
  return game_object_ ? game_object_->GetComponent<T>() : nullptr;
}

}  // namespace engine
