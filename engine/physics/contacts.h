#pragma once
// How components hear about contacts. After each fixed physics step the
// world compares the touching pairs with those of the step before and calls,
// in this order: every exit, then every enter, then every stay; within each,
// pairs in order of their colliders' instance ids, the lower side first.
//
// A pair is a trigger pair when either collider is a trigger; otherwise a
// collision pair (which needs a rigid body on one side). Receivers are:
//   - every enabled component on the collider's object (and on its rigid
//     body's object, when that differs) that derives from ContactReceiver:
//
//       class Pickup : public engine::Component, public engine::ContactReceiver {
//         void OnTriggerEnter(engine::Collider& other) override { ... }
//       };
//
//   - the handlers of the collider's own events (onTriggerEnter, ...,
//     onCollisionExit in collider.h), which is how scripts listen.
//
// Callbacks run outside the physics step: they may move, disable, destroy or
// create objects and colliders. A receiver destroyed by an earlier call is
// not called. A pair ends with an exit on the sides still there, whether the
// partner moved away, was disabled or was destroyed; for a destroyed partner
// the exit names nobody: OnTriggerExit gets null, and the Collision's
// handles read null. Exceptions are logged and the other calls go on.
#include <array>
#include <glm/vec3.hpp>

#include "engine/core/ref.h"

namespace engine {

class Collider;
class Rigidbody;
class GameObject;

struct ContactPoint {
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};  // from the other collider toward this one
  float separation = 0;    // negative while penetrating
};

// A collision as one side sees it: the other collider and a copy of the
// contact (points in world space). A value: it may be kept (a script keeps
// it), and its handles read null once their objects are destroyed.
struct Collision {
  Ref<Collider> collider;  // the other side
  Ref<Rigidbody> rigidbody;  // the other side's, or null
  Ref<GameObject> gameObject;
  glm::vec3 relativeVelocity{0.0f};  // this side's minus the other's
  glm::vec3 impulse{0.0f};
  std::array<ContactPoint, 4> contacts{};
  int contactCount = 0;
};

class ContactReceiver {
 public:
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnTriggerStay(Collider& /*other*/) {}
  // Null when the partner was destroyed.
  virtual void OnTriggerExit(Collider* /*other*/) {}
  virtual void OnCollisionEnter(const Collision& /*collision*/) {}
  virtual void OnCollisionStay(const Collision& /*collision*/) {}
  virtual void OnCollisionExit(const Collision& /*collision*/) {}

 protected:
  ~ContactReceiver() = default;
};

}  // namespace engine
