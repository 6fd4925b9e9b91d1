#pragma once
// The physics world of the current application, on Bullet: the collision
// world, the fixed step and the queries. Physics runs in the application's
// fixed steps (Application::fixedDeltaTime of game time, before the frame's
// update): FixedUpdate calls, then moved colliders are pushed into the world,
// one Bullet step of exactly the fixed time runs, dynamic bodies are written
// back to their transforms, and contacts are reported (contacts.h).
//
// Queries are answered at once against the colliders where their
// transforms are now. Layer masks are bit masks of layers (layers.h); the
// default mask skips "Ignore Raycast". Triggers are hit only when asked.
// Hits sort by distance, then by collider instance id, so results are the
// same run to run.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/base/layers.h"
#include "engine/core/ref.h"
#include "engine/runtime/application.h"

namespace engine {

class Collider;
class Rigidbody;
class Transform;

enum class QueryTriggerInteraction { Ignore, Collide };

// Handles read null once their objects are destroyed, so a hit may be kept.
struct RaycastHit {
  Ref<Collider> collider;
  Ref<Rigidbody> rigidbody;  // the collider's, or null
  Ref<Transform> transform;
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};
  float distance = 0;
};

class Physics {
 public:
  static constexpr float kInfinity = 3.4e38f;

  // The closest hit along the ray within maxDistance. A zero or non-finite
  // direction, or a negative maxDistance, hits nothing. A ray starting inside
  // a collider does not hit that collider.
  static std::optional<RaycastHit> Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                           float maxDistance = kInfinity,
                                           std::uint32_t layerMask = LayerMask::kDefaultRaycastLayers,
                                           QueryTriggerInteraction triggers = QueryTriggerInteraction::Ignore);
  // Every hit along the ray, nearest first (one per collider).
  static std::vector<RaycastHit> RaycastAll(const glm::vec3& origin, const glm::vec3& direction,
                                            float maxDistance = kInfinity,
                                            std::uint32_t layerMask = LayerMask::kDefaultRaycastLayers,
                                            QueryTriggerInteraction triggers = QueryTriggerInteraction::Ignore);
  // A sphere swept along the ray: the first collider it touches (distance is
  // how far the sphere's centre travelled).
  static std::optional<RaycastHit> SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction,
                                              float maxDistance = kInfinity,
                                              std::uint32_t layerMask = LayerMask::kDefaultRaycastLayers,
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::Ignore);
  // Colliders touching or inside the sphere / box, in instance-id order.
  static std::vector<Collider*> OverlapSphere(const glm::vec3& center, float radius,
                                              std::uint32_t layerMask = LayerMask::kAllLayers,
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);
  static std::vector<Collider*> OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents,
                                           const glm::quat& orientation = glm::quat(1, 0, 0, 0),
                                           std::uint32_t layerMask = LayerMask::kAllLayers,
                                           QueryTriggerInteraction triggers = QueryTriggerInteraction::Collide);

  static glm::vec3 gravity();
  static void SetGravity(const glm::vec3& g);
  // Whether colliders on these two layers touch (all pairs do by default).
  static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layer1, int layer2);
  // Pushes moved transforms into the world now (queries do it themselves).
  static void SyncTransforms();
};

// The world itself, a frame system of the application (created on first use).
class PhysicsWorld final : public FrameSystem {
 public:
  PhysicsWorld();
  ~PhysicsWorld() override;

  static PhysicsWorld& current();  // InvalidOperationError without an application

  void FixedStep() override;
  // One step of `dt` seconds without the frame (tests, tools).
  void Simulate(float dt);

  struct Impl;
  Impl& impl() { return *impl_; }

  std::size_t colliderCount() const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
