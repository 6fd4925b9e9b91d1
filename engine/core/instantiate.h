#pragma once
// Deep copies of game object trees. Each component is copied by its Clone();
// references into the original tree are remapped by RemapReferences; then the
// copy becomes live and every creation call of the copied tree runs before
// Instantiate returns (Start comes before the first update).
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/game_object.h"

namespace engine {

namespace detail {
Component* InstantiateComponent(const Component& component, Transform* parent);
}

// A copy of `original` (live or a template) under `parent`, or a root of the
// active scene. The root copy is named "<name>(Clone)" and keeps the
// original's local transform values. nullptr when a creation call of the
// copy destroyed it.
GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr);
// The same, placed at a world position and rotation.
GameObject* Instantiate(const GameObject& original, const glm::vec3& position,
                        const glm::quat& rotation, Transform* parent = nullptr);
// A detached copy (a new template) owned by the caller; no calls are made.
std::unique_ptr<GameObject> InstantiateDetached(const GameObject& original);

// Copies the component's whole game object and returns the copy's
// corresponding component.
template <class T>
  requires std::is_base_of_v<Component, T>
T* Instantiate(const T& component, Transform* parent = nullptr) {
  Component* copy = detail::InstantiateComponent(component, parent);
  return static_cast<T*>(copy);
}

}  // namespace engine
