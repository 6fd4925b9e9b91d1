/*
 * Moves an upright capsule by sweeping its shape through the Bullet world instead of simulating
 * it. Move works on the capsule's centre in stages: a rise, a lift by the step offset, a
 * horizontal slide and a drop that gives the lift back and looks for ground. Each stage asks Sweep
 * how far the capsule may go, then advances the position itself. The transform is written once,
 * after the last stage. SimpleMove turns a speed into a motion for Move and carries the fall speed
 * between calls, using the grounded flag that the previous Move left.
 */
#include "engine/physics/character_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_internal.h"
#include "engine/runtime/time.h"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;

// The nearest non-trigger hit of a capsule sweep that the motion runs into
// (surfaces the capsule moves away from are passed).
struct ControllerSweep final : btCollisionWorld::ClosestConvexResultCallback {
  // The capsule's own object: a sweep starts inside it and would otherwise hit it at once.
  const btCollisionObject* self;
  btVector3 dir;
  ControllerSweep(const btVector3& from, const btVector3& to, const btCollisionObject* s)
      : ClosestConvexResultCallback(from, to), self(s), dir((to - from).normalized()) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self || (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
    if (!BodyOf(o)) return false;
    return ClosestConvexResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Moving along +x, a wall ahead has normal (-1,0,0) and dot -1, so it is kept; a surface
    // behind has (1,0,0) and dot 1. Returning 1 without calling the base records no hit.
    if (n.dot(dir) > 0) return 1;  // leaving it
    return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
  }
};

struct SweepResult {
  float moved = 0;  // how far the capsule may go
  bool hit = false;
  glm::vec3 normal{0.0f};
};

SweepResult Sweep(btDiscreteDynamicsWorld& world, const btConvexShape& shape, const btCollisionObject* self,
                  const glm::vec3& from, const glm::vec3& delta, float skin) {
  SweepResult out;
  const float len = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
  // Written as a negated comparison so that a NaN length also returns here, before the direction
  // is normalised.
  if (!(len > 1e-7f)) return out;
  const glm::vec3 to = from + delta;
  ControllerSweep cb(Bt(from), Bt(to), self);
  world.convexSweepTest(&shape, btTransform(btQuaternion::getIdentity(), Bt(from)),
                        btTransform(btQuaternion::getIdentity(), Bt(to)), cb, 0.0f);
  if (!cb.hasHit()) {
    out.moved = len;
    return out;
  }
  out.hit = true;
  // A zero normal cannot be normalised; straight up stands in for it, so Move sees a floor.
  out.normal = Glm(cb.m_hitNormalWorld.fuzzyZero() ? btVector3(0, 1, 0) : cb.m_hitNormalWorld.normalized());
  // Stop a skin short of the surface, measured along the motion.
  const float cosine = std::max(0.05f, -glm::dot(out.normal, delta / len));
  out.moved = std::max(0.0f, cb.m_closestHitFraction * len - skin / cosine);
  return out;
}

}  // namespace

void CharacterController::SetRadius(float r) {
  radius_ = CheckedSize(r, "a character controller's radius");
  ShapeChanged();
}

void CharacterController::SetHeight(float h) {
  height_ = CheckedSize(h, "a character controller's height");
  ShapeChanged();
}

// Step offset, slope limit and skin width are read afresh by Move and are not part of the shape,
// so their setters skip ShapeChanged.
void CharacterController::SetStepOffset(float s) { step_offset_ = CheckedSize(s, "a character controller's step offset"); }

void CharacterController::SetSlopeLimit(float degrees) {
  if (!std::isfinite(degrees) || degrees < 0 || degrees > 180)
    throw ArgumentError("a character controller's slope limit is 0-180 degrees");
  slope_limit_ = degrees;
}

void CharacterController::SetSkinWidth(float w) { skin_width_ = CheckedSize(w, "a character controller's skin width"); }

std::uint32_t CharacterController::Move(const glm::vec3& motion) {
  if (!std::isfinite(motion.x) || !std::isfinite(motion.y) || !std::isfinite(motion.z))
    throw ArgumentError("a character controller's motion must be finite");
  Transform* t = transform();
  if (!t) return CollisionNone;
  const glm::vec3 start = t->position();
  ColliderBody* b = ColliderBody::Of(*this);
  if (!b || !isActiveAndEnabled()) {
    // Not in the world: nothing to collide with.
    t->SetPosition(start + motion);
    grounded_ = false;
    flags_ = CollisionNone;
    return flags_;
  }
  auto& w = WorldImpl();
  w.Sync(false);
  // The cast relies on BuildShape giving a CharacterController a capsule, which is convex.
  const auto* shape = static_cast<const btConvexShape*>(b->shape.get());
  const btCollisionObject* self = b->object.get();
  const glm::vec3 offset = t->rotation() * (center() * b->scale);
  const float skin = std::max(skin_width_, 1e-3f);
  // A surface counts as ground when its normal's y reaches this: 45 degrees gives about 0.707.
  const float minUp = std::cos(slope_limit_ * kPi / 180.0f);
  const glm::vec3 up(0, 1, 0);

  glm::vec3 pos = start + offset;  // the capsule's centre
  std::uint32_t flags = CollisionNone;
  bool grounded = false;

  // Up first when asked to rise.
  if (motion.y > 0) {
    SweepResult r = Sweep(*w.world, *shape, self, pos, up * motion.y, skin);
    pos += up * r.moved;
    if (r.hit) flags |= CollisionAbove;
  }
  // Lift by the step offset so low steps are walked over, not run into.
  glm::vec3 horizontal(motion.x, 0, motion.z);
  float lift = 0;
  if (step_offset_ > 0 && glm::dot(horizontal, horizontal) > 0) {
    SweepResult r = Sweep(*w.world, *shape, self, pos, up * step_offset_, skin);
    // A low ceiling may allow less than the full offset; the drop later returns just this amount.
    lift = r.moved;
    pos += up * lift;
  }
  // Slide along walls, a few passes.
  glm::vec3 remaining = horizontal;
  for (int pass = 0; pass < 4 && glm::dot(remaining, remaining) > 1e-12f; ++pass) {
    SweepResult r = Sweep(*w.world, *shape, self, pos, remaining, skin);
    const float len = glm::length(remaining);
    pos += remaining / len * r.moved;
    if (!r.hit) break;
    if (r.normal.y >= minUp) flags |= CollisionBelow;
    else if (r.normal.y < -0.5f) flags |= CollisionAbove;
    else flags |= CollisionSides;
    glm::vec3 left = remaining / len * (len - r.moved);
    glm::vec3 n = r.normal;
    n.y = 0;  // slide horizontally
    // A floor or ceiling has no horizontal normal to slide along.
    if (glm::dot(n, n) < 1e-8f) break;
    n = glm::normalize(n);
    // Takes out the part heading into the wall: left (1,0,1) against n (-1,0,0) becomes (0,0,1).
    remaining = left - n * glm::dot(left, n);
  }
  // Down: give back the lift, fall by the motion's descent, and look a skin
  // further for ground.
  const float drop = lift + std::max(0.0f, -motion.y);
  // Sweep stops a skin short, so a standing capsule hovers that far up; the longer probe still
  // reaches the floor when drop is 0.
  SweepResult r = Sweep(*w.world, *shape, self, pos, -up * (drop + 2 * skin), skin);
  if (r.hit) {
    // The extra probe length only detects ground and is never travelled.
    pos -= up * std::min(r.moved, drop);
    if (r.normal.y >= minUp) {
      grounded = true;
      flags |= CollisionBelow;
    } else {
      flags |= CollisionSides;
    }
  } else {
    pos -= up * drop;
  }

  const glm::vec3 end = pos - offset;
  t->SetPosition(end);
  const float dt = Time::deltaTime();
  velocity_ = dt > 0 ? (end - start) / dt : glm::vec3(0.0f);
  grounded_ = grounded;
  flags_ = flags;
  w.Sync(false);
  return flags;
}

bool CharacterController::SimpleMove(const glm::vec3& speed) {
  if (!std::isfinite(speed.x) || !std::isfinite(speed.y) || !std::isfinite(speed.z))
    throw ArgumentError("a character controller's speed must be finite");
  const float dt = Time::deltaTime();
  // speed.y is ignored; falling comes from gravity alone. At gravity -10 and dt 0.02, each
  // airborne call adds -0.2 to the fall speed.
  if (grounded_)
    fall_speed_ = 0;
  else if (auto* w = WorldImplIfAny())
    fall_speed_ += w->world->getGravity().y() * dt;
  Move(glm::vec3(speed.x * dt, fall_speed_ * dt, speed.z * dt));
  return grounded_;
}

}  // namespace engine
