#pragma once
// A capsule moved by Move(motion) instead of by forces: it sweeps through the
// world (static and kinematic colliders, and dynamic bodies, which it does
// not push), slides along what it hits, climbs steps up to stepOffset and
// reports whether it stands on something. Move runs outside the physics
// step and changes the transform at once. The capsule is upright (y), with
// `height` end to end and `radius`, around `center`.
#include <cstdint>
#include <tuple>

#include "engine/physics/collider.h"

namespace engine {

enum CollisionFlags : std::uint32_t { CollisionNone = 0, CollisionSides = 1, CollisionAbove = 2, CollisionBelow = 4 };

class CharacterController : public Collider {
 public:
  float radius() const { return radius_; }
  void SetRadius(float r);
  float height() const { return height_; }
  void SetHeight(float h);
  float stepOffset() const { return step_offset_; }
  void SetStepOffset(float s);
  // Degrees: steeper ground is a wall.
  float slopeLimit() const { return slope_limit_; }
  void SetSlopeLimit(float degrees);
  float skinWidth() const { return skin_width_; }
  void SetSkinWidth(float w);

  // Moves by `motion` (world units), colliding; returns what it touched.
  // ArgumentError for a non-finite motion.
  std::uint32_t Move(const glm::vec3& motion);
  // Move by speed × the frame's delta time plus gravity accumulated while in
  // the air; true when grounded afterwards.
  bool SimpleMove(const glm::vec3& speed);
  bool isGrounded() const { return grounded_; }
  std::uint32_t collisionFlags() const { return flags_; }
  // The velocity of the last Move (distance over the frame's delta time).
  const glm::vec3& velocity() const { return velocity_; }

  BOOST_DESCRIBE_CLASS(CharacterController, (Collider), (), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple_cat(Collider::DescribeProperties(),
                          std::tuple<Property<"radius", &CharacterController::radius, &CharacterController::SetRadius>,
                                     Property<"height", &CharacterController::height, &CharacterController::SetHeight>,
                                     Property<"stepOffset", &CharacterController::stepOffset, &CharacterController::SetStepOffset>,
                                     Property<"slopeLimit", &CharacterController::slopeLimit, &CharacterController::SetSlopeLimit>,
                                     Property<"skinWidth", &CharacterController::skinWidth, &CharacterController::SetSkinWidth>>{});
  }

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  float step_offset_ = 0.3f;
  float slope_limit_ = 45.0f;
  float skin_width_ = 0.02f;
  bool grounded_ = false;
  std::uint32_t flags_ = CollisionNone;
  glm::vec3 velocity_{0.0f};
  float fall_speed_ = 0;  // SimpleMove's gravity
};

}  // namespace engine
