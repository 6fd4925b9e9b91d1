#pragma once
// Position, rotation and scale of a game object relative to its parent, and
// the hierarchy (the game object owns its children; the transform is the
// view of them). World values are computed on demand through the parents.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/component.h"

namespace engine {

class Transform : public Component {
 public:
  Transform() = default;
  Transform(const Transform& other) = default;  // local values only

  // Hierarchy.
  Transform* parent() const;
  // Moves this object under `parent` (nullptr: a root of its scene) as the
  // last child. With worldPositionStays the world position, rotation and
  // scale are kept; otherwise the local values are. Parenting to itself or a
  // descendant is refused with an error in the log.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  Transform* root() const;
  int childCount() const;
  // nullptr when out of range.
  Transform* GetChild(int index) const;
  // A descendant by "/"-separated names ("a/b/c"), or nullptr.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform* ancestor) const;  // true for itself too
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();

  // Local values.
  const glm::vec3& localPosition() const { return local_position_; }
  void SetLocalPosition(const glm::vec3& v) {
    local_position_ = v;
    ++change_count_;
  }
  const glm::quat& localRotation() const { return local_rotation_; }
  void SetLocalRotation(const glm::quat& q) {
    local_rotation_ = q;
    ++change_count_;
  }
  const glm::vec3& localScale() const { return local_scale_; }
  void SetLocalScale(const glm::vec3& v) {
    local_scale_ = v;
    ++change_count_;
  }
  // Grows whenever any transform's local values or parent change (main
  // thread), so caches of world poses (physics) know when to look again.
  static std::uint64_t changeCount() { return change_count_; }
  // Degrees, applied z, then x, then y; read back in [0, 360).
  glm::vec3 localEulerAngles() const;
  void SetLocalEulerAngles(const glm::vec3& degrees);

  // World values.
  glm::vec3 position() const;
  void SetPosition(const glm::vec3& world);
  glm::quat rotation() const;
  void SetRotation(const glm::quat& world);
  glm::vec3 eulerAngles() const;
  void SetEulerAngles(const glm::vec3& degrees);
  // The world scale with the world rotation taken out (exact without skew).
  glm::vec3 lossyScale() const;

  glm::mat4 localToWorldMatrix() const;
  glm::mat4 worldToLocalMatrix() const;
  glm::vec3 TransformPoint(const glm::vec3& local) const;
  glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
  glm::vec3 TransformDirection(const glm::vec3& local) const;  // rotation only
  glm::vec3 InverseTransformDirection(const glm::vec3& world) const;
  glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
  glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }
  glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }

  // Degrees, z then x then y, as SetLocalEulerAngles.
  static glm::quat Euler(const glm::vec3& degrees);

 protected:
  friend class GameObject;
  glm::mat4 LocalMatrix() const;

  // The list that owns this object: its parent's children or its scene's roots.
  std::vector<std::unique_ptr<GameObject>>* Siblings() const;

  glm::vec3 local_position_{0.0f};
  glm::quat local_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 local_scale_{1.0f};
  static inline std::uint64_t change_count_ = 0;
};

}  // namespace engine
