/*
 * Copies a tree of game objects in two passes and makes the copy live. CopyNode first clones every
 * node and notes which copy stands for which original; then each cloned component swaps its
 * references through Map. The result is still detached, so no creation call has run until
 * GameObject::Attach takes it over. An Instantiator serves one copy, because its map describes
 * just that pair of trees.
 */
#include "engine/core/instantiate.h"

#include <typeinfo>
#include <unordered_map>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/scene_manager.h"
#include "engine/core/threads.h"

namespace engine {

class Instantiator final : public ObjectRemap {
 public:
  using ObjectRemap::Map;

  // An object outside the copied tree, or one left out of the copy, comes back unchanged, so
  // references to it stay shared with the original. Null comes back as null.
  Object* Map(Object* original) const override {
    auto it = map_.find(original);
    return it == map_.end() ? original : it->second;
  }

  std::unique_ptr<GameObject> Copy(const GameObject& original) {
    std::unique_ptr<GameObject> root = CopyNode(original);
    // This waits until the whole tree exists, as a component may refer to one in a later child.
    // One that throws is logged and the rest are still remapped.
    for (auto& [original_component, copy] : components_) {
      try {
        copy->RemapReferences(*this);
      } catch (...) {
        Log::Exception(std::current_exception());
      }
    }
    // CopyNode copies active_self_ only, so activity in the hierarchy has to be worked out anew.
    SceneManager::RefreshDetached(*root);
    return root;
  }

 private:
  std::unique_ptr<GameObject> CopyNode(const GameObject& src) {
    auto g = std::unique_ptr<GameObject>(new GameObject(src.name()));
    // The constructor's own Transform is dropped so that the clone of the source's can take its
    // place in component order; transform_ would otherwise dangle.
    g->components_.clear();
    g->transform_ = nullptr;
    g->active_self_ = src.active_self_;
    g->layer_ = src.layer_;
    g->tag_ = src.tag_;
    map_[&src] = g.get();
    for (const auto& c : src.components_) {
      if (c->destroying_) continue;
      const Component& original = *c;
      std::unique_ptr<Component> copy = c->Clone();
      if (!copy) {
        Log::Error(std::string("Cannot copy a component of type '") + typeid(original).name() + "' of '" + src.name() +
                   "': it has no copy constructor and no Clone()");
        continue;
      }
      const Component& made = *copy;
      // The type record is passed on only if Clone() left it empty and made exactly the same C++
      // type.
      if (!copy->type_ && typeid(made) == typeid(original)) copy->type_ = c->type_;
      copy->game_object_ = g.get();
      if (c.get() == src.transform_) g->transform_ = static_cast<Transform*>(copy.get());
      map_[c.get()] = copy.get();
      components_.emplace_back(c.get(), copy.get());
      g->components_.push_back(std::move(copy));
    }
    // The source's transform gave no copy, but an object needs one, so a default Transform goes in
    // front.
    if (!g->transform_) {
      auto t = NewComponent<Transform>();
      t->game_object_ = g.get();
      g->transform_ = t.get();
      g->components_.insert(g->components_.begin(), std::move(t));
    }
    for (const auto& child : src.children_) {
      if (child->destroying_) continue;
      std::unique_ptr<GameObject> c = CopyNode(*child);
      c->parent_ = g.get();
      g->children_.push_back(std::move(c));
    }
    return g;
  }

  std::unordered_map<const Object*, Object*> map_;
  // Kept beside map_ because it has an order: references are remapped in the order of cloning,
  // parents before children.
  std::vector<std::pair<const Component*, Component*>> components_;

  friend Component* detail::InstantiateComponent(const Component&, Transform*);
};

// Keeps the original's name; only the copies made live get "(Clone)".
std::unique_ptr<GameObject> InstantiateDetached(const GameObject& original) {
  ENGINE_ASSERT_MAIN_THREAD();
  Instantiator copier;
  return copier.Copy(original);
}

GameObject* Instantiate(const GameObject& original, Transform* parent) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!original.IsAlive()) throw ArgumentError("The object you want to instantiate is null.");
  Instantiator copier;
  std::unique_ptr<GameObject> tree = copier.Copy(original);
  tree->SetName(original.name() + "(Clone)");
  return GameObject::Attach(std::move(tree), parent, false);
}

GameObject* Instantiate(const GameObject& original, const glm::vec3& position, const glm::quat& rotation,
                        Transform* parent) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!original.IsAlive()) throw ArgumentError("The object you want to instantiate is null.");
  Instantiator copier;
  std::unique_ptr<GameObject> tree = copier.Copy(original);
  tree->SetName(original.name() + "(Clone)");
  // On a detached root local and world values are the same, so Attach can carry these over as the
  // world placement.
  tree->transform()->SetLocalPosition(position);
  tree->transform()->SetLocalRotation(rotation);
  glm::vec3 scale = tree->transform()->localScale();
  GameObject* g = GameObject::Attach(std::move(tree), parent, true);
  // Attach has divided the scale to keep the world size: 3 under a parent of 2 became 1.5. This
  // puts back the local 3.
  if (g) g->transform()->SetLocalScale(scale);
  return g;
}

namespace detail {
Component* InstantiateComponent(const Component& component, Transform* parent) {
  ENGINE_ASSERT_MAIN_THREAD();
  const GameObject* g = component.gameObject();
  if (!g || !component.IsAlive()) throw ArgumentError("The object you want to instantiate is null.");
  Instantiator copier;
  std::unique_ptr<GameObject> tree = copier.Copy(*g);
  tree->SetName(g->name() + "(Clone)");
  auto* copy = static_cast<Component*>(copier.Map(const_cast<Object*>(static_cast<const Object*>(&component))));
  // Not copied: it is being destroyed (an OnDisable / OnDestroy asking for
  // its own copy). Handing back the original would give a dying object.
  if (copy == &component) throw ArgumentError("The object you want to instantiate is null.");
  // The component is tracked itself, as a creation call may destroy it and leave its object alive.
  Ref<Component> ref(copy);
  GameObject::Attach(std::move(tree), parent, false);
  return ref.get();
}
}  // namespace detail

}  // namespace engine
