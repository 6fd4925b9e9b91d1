/*
 * Works out world poses by walking the parent links, and moves game objects between the lists that
 * own them. World getters combine local values up the chain, while world setters take the parent's
 * part out and store what is left as a local value. No world value is stored, so the cost of a
 * query grows with the depth of the object. Pose changes and reparenting bump one static counter
 * shared by all transforms.
 */
#include "engine/core/transform.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include <algorithm>
#include <cmath>

#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "engine/core/threads.h"

namespace engine {

namespace {

// fmod keeps the sign of its input, so negative angles need one more turn: -90 gives 270, and 725
// gives 5.
float Wrap360(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0) d += 360.0f;
  // Values a rounding error below 360 read as 0.
  if (d >= 360.0f - 1e-4f) d = 0;
  return d;
}

glm::vec3 EulerOf(const glm::quat& q) {
  float y = 0, x = 0, z = 0;
  // The extraction fills its outputs in y, x, z order, while the returned vector is in x, y, z
  // order.
  glm::extractEulerAngleYXZ(glm::mat4_cast(q), y, x, z);
  return glm::vec3(Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z)));
}

}  // namespace

glm::quat Transform::Euler(const glm::vec3& d) {
  glm::vec3 r = glm::radians(d);
  // Quaternion products act from right to left, so z turns first, then x, then y. EulerOf extracts
  // in the same order; change both together or angles no longer survive a round trip.
  return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

Transform* Transform::parent() const {
  GameObject* p = game_object_ ? game_object_->parent_ : nullptr;
  return p ? p->transform_ : nullptr;
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (Transform* p = t->parent()) t = p;
  return const_cast<Transform*>(t);
}

int Transform::childCount() const { return game_object_ ? game_object_->childCount() : 0; }

Transform* Transform::GetChild(int index) const {
  GameObject* c = game_object_ ? game_object_->GetChildObject(index) : nullptr;
  return c ? c->transform_ : nullptr;
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  std::size_t start = 0;
  // Empty parts are skipped, so "a//b" and "/a/b" act like "a/b", and an empty path returns this
  // transform. A part without a match sets cur to null and ends the loop.
  while (cur && start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty()) {
      const Transform* next = nullptr;
      for (const auto& c : cur->game_object_->children_)
        if (!c->destroying_ && c->name() == part) {
          next = c->transform_;
          break;
        }
      cur = next;
    }
    // After the last part end equals path.size(), so start passes it and the loop stops. For
    // "a/b", start runs 0, 2, 4 against a size of 3.
    start = end + 1;
  }
  return const_cast<Transform*>(cur);
}

bool Transform::IsChildOf(const Transform* ancestor) const {
  // Starts at this transform, which is what lets SetParent refuse an object as its own parent. A
  // null ancestor gives false, since the loop ends before comparing null.
  for (const Transform* t = this; t; t = t->parent())
    if (t == ancestor) return true;
  return false;
}

std::vector<std::unique_ptr<GameObject>>* Transform::Siblings() const {
  if (!game_object_) return nullptr;
  // The parent is checked first because a child also carries a scene pointer, yet is owned by its
  // parent's list and not by the scene's roots.
  if (game_object_->parent_) return &game_object_->parent_->children_;
  if (game_object_->scene_) return &game_object_->scene_->roots_;
  return nullptr;
}

namespace {

std::size_t IndexIn(const std::vector<std::unique_ptr<GameObject>>& list, const GameObject* g) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == g) return i;
  // The list size stands for "not found"; SetSiblingIndex tests for it before rotating.
  return list.size();
}
}  // namespace

int Transform::GetSiblingIndex() const {
  auto* list = Siblings();
  return list ? static_cast<int>(IndexIn(*list, game_object_)) : 0;
}

void Transform::SetSiblingIndex(int index) {
  auto* list = Siblings();
  if (!list || list->empty()) return;
  std::size_t from = IndexIn(*list, game_object_);
  if (from == list->size()) return;
  std::size_t to = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(list->size()) - 1));
  // Rotating only the span between both places keeps the order of the others. In [A,B,C,D], moving
  // B to 3 gives [A,C,D,B], and moving D to 1 gives [A,D,B,C].
  if (from < to)
    std::rotate(list->begin() + from, list->begin() + from + 1, list->begin() + to + 1);
  else if (to < from)
    std::rotate(list->begin() + to, list->begin() + from, list->begin() + from + 1);
}

// The huge index is clamped to the last valid one.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  ENGINE_ASSERT_MAIN_THREAD();
  GameObject* g = game_object_;
  if (!g || g->destroying_) return;
  GameObject* np = parent ? parent->game_object_ : nullptr;
  // Keeping the same parent changes nothing, not even the place among the siblings.
  if (np == g->parent_) return;
  if (np && parent->IsChildOf(this)) {
    Log::Error("Cannot make '" + g->name() + "' a child of itself or of one of its descendants.");
    return;
  }
  if (np && np->destroying_) return;
  // Past this check the object has a parent or a scene, so Siblings() below cannot return null.
  if (!g->parent_ && !g->scene_) {
    Log::Error("'" + g->name() + "' is a detached root; use GameObject::Attach to place it.");
    return;
  }
  if (!np && !g->scene_) {
    Log::Error("'" + g->name() + "' belongs to a template and cannot become a root.");
    return;
  }
  Scene* new_scene = np ? np->scene_ : g->scene_;
  if ((new_scene == nullptr) != (g->scene_ == nullptr)) {
    Log::Error("Cannot move '" + g->name() + "' between a template and a scene.");
    return;
  }
  // World values must be read before the relinking, because they are computed through the old
  // parent.
  glm::vec3 position = this->position();
  glm::quat rotation = this->rotation();
  glm::vec3 scale = lossyScale();

  auto* from = Siblings();
  std::size_t at = IndexIn(*from, g);
  // The local pointer owns the object between the two lists; erasing the slot without moving it
  // out first would destroy the object.
  std::unique_ptr<GameObject> self = std::move((*from)[at]);
  from->erase(from->begin() + static_cast<std::ptrdiff_t>(at));
  g->parent_ = np;
  ++change_count_;
  if (np)
    np->children_.push_back(std::move(self));
  else
    new_scene->roots_.push_back(std::move(self));
  if (new_scene != g->scene_) {
    // Each descendant holds its own scene pointer, so the whole subtree is visited, with an
    // explicit stack in place of recursion.
    std::vector<GameObject*> stack{g};
    while (!stack.empty()) {
      GameObject* x = stack.back();
      stack.pop_back();
      SceneManager::SetScene(*x, new_scene);
      for (const auto& c : x->children_) stack.push_back(c.get());
    }
  }
  if (worldPositionStays) {
    SetPosition(position);
    SetRotation(rotation);
    // Dividing by the new parent's world scale keeps the size: world 6 under a parent of 2 stores
    // 3. On an axis where the parent's scale is 0, the world scale is stored undivided.
    glm::vec3 ps = np ? np->transform_->lossyScale() : glm::vec3(1.0f);
    ++change_count_;
    local_scale_ = glm::vec3(ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                             ps.z != 0 ? scale.z / ps.z : scale.z);
  }
  // Runs last, once the owner list, parent, scene and pose all agree.
  if (g->scene_)
    g->scene_->manager()->RefreshActivity(*g, false);
  else
    SceneManager::RefreshDetached(*g);
}

glm::vec3 Transform::localEulerAngles() const { return EulerOf(local_rotation_); }
void Transform::SetLocalEulerAngles(const glm::vec3& degrees) {
  local_rotation_ = Euler(degrees);
  ++change_count_;
}
glm::vec3 Transform::eulerAngles() const { return EulerOf(rotation()); }
void Transform::SetEulerAngles(const glm::vec3& degrees) { SetRotation(Euler(degrees)); }

glm::mat4 Transform::LocalMatrix() const {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), local_position_);
  m *= glm::mat4_cast(local_rotation_);
  return glm::scale(m, local_scale_);
}

glm::mat4 Transform::localToWorldMatrix() const {
  glm::mat4 m = LocalMatrix();
  // Each parent goes on the left, so a point passes through the local matrix first and the root's
  // last.
  for (const Transform* p = parent(); p; p = p->parent()) m = p->LocalMatrix() * m;
  return m;
}

glm::mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

glm::vec3 Transform::position() const {
  const Transform* p = parent();
  return p ? glm::vec3(p->localToWorldMatrix() * glm::vec4(local_position_, 1.0f)) : local_position_;
}

void Transform::SetPosition(const glm::vec3& world) {
  const Transform* p = parent();
  local_position_ = p ? glm::vec3(p->worldToLocalMatrix() * glm::vec4(world, 1.0f)) : world;
  ++change_count_;
}

glm::quat Transform::rotation() const {
  glm::quat q = local_rotation_;
  for (const Transform* p = parent(); p; p = p->parent()) q = p->local_rotation_ * q;
  return q;
}

void Transform::SetRotation(const glm::quat& world) {
  const Transform* p = parent();
  // Solves parent * local = world for the local rotation. Only this branch normalizes; a root
  // stores the quaternion as given.
  local_rotation_ = p ? glm::normalize(glm::inverse(p->rotation()) * world) : world;
  ++change_count_;
}

glm::vec3 Transform::lossyScale() const {
  // Removing the world rotation from the upper 3x3 leaves the scale on the diagonal, so scales of
  // 2 and 3 without rotation read as 6.
  glm::mat3 m = glm::mat3_cast(glm::inverse(rotation())) * glm::mat3(localToWorldMatrix());
  return glm::vec3(m[0][0], m[1][1], m[2][2]);
}

glm::vec3 Transform::TransformPoint(const glm::vec3& local) const {
  return glm::vec3(localToWorldMatrix() * glm::vec4(local, 1.0f));
}

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& world) const {
  return glm::vec3(worldToLocalMatrix() * glm::vec4(world, 1.0f));
}

glm::vec3 Transform::TransformDirection(const glm::vec3& local) const { return rotation() * local; }

glm::vec3 Transform::InverseTransformDirection(const glm::vec3& world) const {
  return glm::inverse(rotation()) * world;
}

}  // namespace engine
