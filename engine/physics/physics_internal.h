#pragma once
// The Bullet side of the physics area (physics code only).
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/ref.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"

namespace engine {

inline btVector3 Bt(const glm::vec3& v) { return btVector3(v.x, v.y, v.z); }
inline glm::vec3 Glm(const btVector3& v) { return glm::vec3(v.x(), v.y(), v.z()); }
inline btQuaternion Bt(const glm::quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline glm::quat Glm(const btQuaternion& q) { return glm::quat(q.w(), q.x(), q.y(), q.z()); }

enum class BodyKind { Static, Sensor, Kinematic, Dynamic };

// A collider's presence in the world.
struct ColliderBody {
  Collider* owner = nullptr;
  PhysicsWorld::Impl* world = nullptr;  // the world it is in; cleared when the world goes
  Rigidbody* rigidbody = nullptr;  // when its body is a rigid body
  BodyKind kind = BodyKind::Static;
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btTriangleIndexVertexArray> meshArrays;
  std::vector<btScalar> meshVertices;
  std::vector<int> meshIndices;
  std::unique_ptr<btCollisionObject> object;
  btRigidBody* rigid = nullptr;  // object as a rigid body, or null
  int index = -1;                // in the world's collider list
  int layer = 0;
  // What the transform said at the last push (or what a step wrote back).
  glm::vec3 position{0.0f};
  glm::quat rotation{1, 0, 0, 0};
  glm::vec3 scale{1.0f};

  static std::unique_ptr<ColliderBody>& SlotOf(Collider& c) { return c.body_; }
  static ColliderBody* Of(const Collider& c) { return c.body_.get(); }
  // The rigid body of rb when c carries it, or null.
  static btRigidBody* RigidFor(const Rigidbody& rb, const Collider* c) {
    if (!c || !c->body_ || c->body_->rigidbody != &rb) return nullptr;
    return c->body_->rigid;
  }
};

// A dynamic Rigidbody with no collider on its object: a point mass in the
// world, in no collision group, so nothing meets it and no query sees it.
struct FreeBody {
  Rigidbody* owner = nullptr;
  PhysicsWorld::Impl* world = nullptr;  // cleared when the world goes
  btEmptyShape shape;
  std::unique_ptr<btRigidBody> rigid;
  int index = -1;  // in the world's list
  glm::vec3 position{0.0f};
  glm::quat rotation{1, 0, 0, 0};

  // A solid ball of radius 0.5: it turns when given an angular velocity.
  static btVector3 Inertia(float mass) { return btVector3(1, 1, 1) * (0.1f * mass); }
};

// A pair touching after a step; a is the collider with the lower id.
struct ContactPair {
  int idA = 0;
  int idB = 0;
  Ref<Collider> a;
  Ref<Collider> b;
  bool trigger = false;
  bool reported = false;  // collisions need a dynamic body on one side
  std::array<ContactPoint, 4> points{};  // normals from b toward a
  int pointCount = 0;
  glm::vec3 impulse{0.0f};
  glm::vec3 relativeVelocity{0.0f};  // a's minus b's
};

struct PhysicsWorld::Impl {
  Impl();
  ~Impl();

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::unique_ptr<btOverlapFilterCallback> filter;
  std::array<std::uint32_t, 32> layerMasks;
  std::vector<ColliderBody*> bodies;
  std::vector<FreeBody*> freeBodies;
  std::uint64_t syncedChange = ~0ull;
  std::vector<ContactPair> previous;
  std::vector<ContactPair> current;
  std::vector<Ref<Component>> receivers;  // reused by dispatch
  std::vector<const ContactPair*> scratchExits, scratchEnters, scratchStays;
  bool stepping = false;
  bool dispatching = false;

  void Add(Collider& c);
  // The rigid body the collider carried, or null.
  Rigidbody* Remove(Collider& c);
  void AddFree(Rigidbody& rb);
  void RemoveFree(Rigidbody& rb);
  // Builds the shape for the collider at this scale.
  void BuildShape(ColliderBody& b, const glm::vec3& scale);
  void Sync(bool force);
  void SyncOne(ColliderBody& b);
  void Step(float dt);
  void PullDynamic();
  void CollectContacts();
  void DispatchContacts();
  void Readd(ColliderBody& b);
};

PhysicsWorld::Impl& WorldImpl();  // of the current application
PhysicsWorld::Impl* WorldImplIfAny();

// The collision object's collider.
inline ColliderBody* BodyOf(const btCollisionObject* o) { return static_cast<ColliderBody*>(o->getUserPointer()); }

}  // namespace engine
