/*
 * Keeps a Bullet world in line with the engine's transforms, steps it, reports touching pairs and
 * answers ray, sweep and overlap queries. A step runs in a fixed order: Sync pushes moved
 * transforms in, Bullet advances, PullDynamic writes dynamic poses back, CollectContacts builds a
 * sorted pair list, and DispatchContacts compares it with the last one. Each ColliderBody
 * remembers the pose last exchanged, which is how a move made by game code is told from one made
 * by the solver. Queries sync first, so they need no step to see a move. The stepping and
 * dispatching flags refuse a step started from within another.
 */
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/rigidbody.h"

namespace engine {

namespace {

// Rays and sweeps reach this far at most; Bullet's precision ends well before float's range.
constexpr float kMaxQueryDistance = 1.0e5f;

// Looks at the static flag alone. Add clears that flag for sensors, controllers and colliders that
// ride along with a body, so those can still pair with a static wall.
bool IsStatic(const btCollisionObject* o) { return o->isStaticObject(); }

// Layer matrix in both directions, and no static pair (nothing moves them).
struct LayerFilter final : btOverlapFilterCallback {
  // Bullet asks this when the bounds of two objects start to overlap, and keeps the answer for as
  // long as the pair lasts. A refused pair gets no manifold and so no contact. Changing a layer or
  // the matrix therefore has to go through Readd to be asked again.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    // Both sides must accept the other. A free body has group 0 and mask 0, so it fails here and
    // is never looked at as a collider.
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
      return false;
    auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (IsStatic(a) && IsStatic(b)) return false;
    // Colliders of one object never touch each other.
    const ColliderBody* x = BodyOf(a);
    const ColliderBody* y = BodyOf(b);
    return !(x && y && x->owner->gameObject() == y->owner->gameObject());
  }
};

// The group is the single bit of the collider's layer, so the test picks layers: layer 3 has group
// 8, and a mask of 10 accepts layers 1 and 3. The proxy's own mask is not consulted, so the layer
// matrix has no effect on queries.
bool QueryWants(const btBroadphaseProxy* proxy, std::uint32_t mask, QueryTriggerInteraction triggers) {
  if (!(static_cast<std::uint32_t>(proxy->m_collisionFilterGroup) & mask)) return false;
  auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
  if (triggers == QueryTriggerInteraction::Ignore && (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE))
    return false;
  // MakeHit uses the ColliderBody without a check, so objects that have none are refused here.
  return BodyOf(o) != nullptr;
}

bool FiniteVec(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Normalised direction and clamped length, or false for a ray that hits nothing.
bool PrepareRay(const glm::vec3& dir, float& maxDistance, glm::vec3& unit) {
  // maxDistance is changed in place, because the caller builds the ray's end from it and also
  // multiplies the hit fraction by it. For direction (0, 0, 2) and the default distance, unit
  // becomes (0, 0, 1) and maxDistance 100000.
  if (!FiniteVec(dir) || std::isnan(maxDistance) || maxDistance < 0) return false;
  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  // A direction this short has no usable heading, and dividing by its length could give
  // infinities.
  if (!(len > 1e-12f)) return false;
  unit = dir / len;
  maxDistance = std::min(maxDistance, kMaxQueryDistance);
  return true;
}

// Only for objects that passed QueryWants, since the ColliderBody is used unchecked.
RaycastHit MakeHit(const btCollisionObject* o, const btVector3& point, const btVector3& normal, float distance) {
  RaycastHit h;
  ColliderBody* b = BodyOf(o);
  h.collider = b->owner;
  h.rigidbody = b->rigidbody;
  h.transform = b->owner->transform();
  h.point = Glm(point);
  // Normalising a zero vector would divide by zero, so a near-zero normal is handed on as it is.
  h.normal = Glm(normal.fuzzyZero() ? normal : normal.normalized());
  h.distance = distance;
  return h;
}

// Equal distances are settled by instance id, because the order in which Bullet finds hits is no
// fixed order to rely on.
bool HitOrder(const RaycastHit& x, const RaycastHit& y) {
  if (x.distance != y.distance) return x.distance < y.distance;
  return x.collider->GetInstanceID() < y.collider->GetInstanceID();
}

// Gathers every hit instead of narrowing down to one, so a mesh can add several entries for the
// same collider. RaycastAll sorts them and drops the repeats.
struct RayAll final : btCollisionWorld::RayResultCallback {
  std::uint32_t mask;
  QueryTriggerInteraction triggers;
  btVector3 from, to;
  std::vector<RaycastHit> hits;
  float length;
  RayAll(std::uint32_t m, QueryTriggerInteraction t, const btVector3& f, const btVector3& e, float len)
      : mask(m), triggers(t), from(f), to(e), length(len) {
    // With this flag a ray passes through mesh triangles that it meets from behind. RayClosest
    // sets the same flags, so both kinds of raycast agree on what counts as a hit.
    m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override { return QueryWants(proxy, mask, triggers); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    m_collisionObject = r.m_collisionObject;
    // Bullet may report the normal in the object's own space, in which case the object's rotation
    // brings it to world space.
    btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    btVector3 p = from.lerp(to, r.m_hitFraction);
    // The hit fraction runs from 0 to 1 along the ray: 0.25 on a ray of length 40 is a distance of
    // 10.
    hits.push_back(MakeHit(r.m_collisionObject, p, n, r.m_hitFraction * length));
    return m_closestHitFraction;  // keep looking
  }
};

// The base class keeps the nearest hit and shortens the ray to it as it goes; only the choice of
// colliders is added here.
struct RayClosest final : btCollisionWorld::ClosestRayResultCallback {
  std::uint32_t mask;
  QueryTriggerInteraction triggers;
  RayClosest(std::uint32_t m, QueryTriggerInteraction t, const btVector3& f, const btVector3& e)
      : ClosestRayResultCallback(f, e), mask(m), triggers(t) {
    m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override { return QueryWants(proxy, mask, triggers); }
};

struct SweepClosest final : btCollisionWorld::ClosestConvexResultCallback {
  std::uint32_t mask;
  QueryTriggerInteraction triggers;
  const btCollisionObject* skip;
  SweepClosest(std::uint32_t m, QueryTriggerInteraction t, const btVector3& f, const btVector3& e,
               const btCollisionObject* s = nullptr)
      : ClosestConvexResultCallback(f, e), mask(m), triggers(t), skip(s) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (proxy->m_clientObject == skip) return false;
    return QueryWants(proxy, mask, triggers);
  }
};

// Bullet calls this once per contact point, so a collider touched at several points lands in the
// list several times. SortedUnique cleans that up afterwards.
struct OverlapCollect final : btCollisionWorld::ContactResultCallback {
  std::uint32_t mask;
  QueryTriggerInteraction triggers;
  std::vector<Collider*> found;
  OverlapCollect(std::uint32_t m, QueryTriggerInteraction t) : mask(m), triggers(t) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override { return QueryWants(proxy, mask, triggers); }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int, int) override {
    // Bullet also reports points that are close but still apart. A positive distance is such a gap
    // and is no overlap; exactly 0 counts as touching.
    if (cp.getDistance() > 0) return 0;
    const btCollisionObject* other = w1->getCollisionObject();
    // The probe can be on either side of the result. It carries no user pointer, so the side
    // without a ColliderBody is the probe and the other one is the collider found.
    if (!BodyOf(other)) other = w0->getCollisionObject();
    if (ColliderBody* b = BodyOf(other)) found.push_back(b->owner);
    return 0;
  }
};

// std::unique only removes neighbours, so the sort must come first. Repeats of one collider share
// an id and end up side by side.
std::vector<Collider*> SortedUnique(std::vector<Collider*> v) {
  std::sort(v.begin(), v.end(), [](Collider* x, Collider* y) { return x->GetInstanceID() < y->GetInstanceID(); });
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

template <class Fn>
void Guarded(Fn&& fn) {
  // Stops an exception at the receiver that threw it, so it can't cut short the remaining
  // callbacks of the step.
  try {
    fn();
  } catch (...) {
    Log::Exception(std::current_exception());
  }
}

}  // namespace

// ---- the world ----

PhysicsWorld::Impl::Impl() {
  // The world holds pointers to these members. They are declared before it in Impl, so they are
  // destroyed after it.
  world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
  world->setGravity(btVector3(0, -9.81f, 0));
  // Makes Bullet process overlapping pairs in a sorted order, so that the same scene gives the
  // solver the same sequence each run.
  world->getDispatchInfo().m_deterministicOverlappingPairs = true;
  filter = std::make_unique<LayerFilter>();
  // The pair cache stores a bare pointer, so the filter is owned by Impl.
  world->getPairCache()->setOverlapFilterCallback(filter.get());
  // All bits set means that every layer touches every other until IgnoreLayerCollision clears a
  // bit.
  layerMasks.fill(~0u);
}

PhysicsWorld::Impl::~Impl() {
  // Colliders outlive nothing here: the application unloads scenes first.
  for (ColliderBody* b : bodies) {
    // The Bullet objects belong to the colliders' records, so they are only taken out here, not
    // deleted. The null world then marks a record whose world is gone.
    if (b->object) world->removeCollisionObject(b->object.get());
    b->world = nullptr;
  }
  for (FreeBody* f : freeBodies) {
    world->removeRigidBody(f->rigid.get());
    f->world = nullptr;
  }
}

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::current() {
  Application* app = Application::current();
  if (!app) throw InvalidOperationError("physics needs an application");
  return app->system<PhysicsWorld>();
}

PhysicsWorld::Impl& WorldImpl() { return PhysicsWorld::current().impl(); }

// Gives null where WorldImpl throws, for callers that may run while no application is current.
PhysicsWorld::Impl* WorldImplIfAny() {
  Application* app = Application::current();
  return app ? &app->system<PhysicsWorld>().impl() : nullptr;
}

std::size_t PhysicsWorld::colliderCount() const { return impl_->bodies.size(); }

// Without an application there is no configured step, so 0.02 seconds stands in, which is 50 steps
// per second.
void PhysicsWorld::FixedStep() { Simulate(Application::current() ? Application::current()->fixedDeltaTime() : 0.02f); }

void PhysicsWorld::Simulate(float dt) {
  Impl& w = *impl_;
  // A nested step would rebuild the contact lists while DispatchContacts still holds pointers into
  // them.
  if (w.stepping || w.dispatching) {
    Log::Error("Physics cannot step from inside a contact callback; ignored.");
    return;
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative times.
  if (!(dt > 0) || !std::isfinite(dt)) return;
  w.Step(dt);
}

// Out of the world and back in, with the current layer filter: pairs the
// filter now refuses go, pairs it now allows are found again.
void PhysicsWorld::Impl::Readd(ColliderBody& b) {
  // The layer number becomes one bit, so it must lie in 0-31. The shift is unsigned and the cast
  // keeps the bits, so layer 31 works although the int is then negative.
  const int group = static_cast<int>(1u << b.layer);
  const int mask = static_cast<int>(layerMasks[static_cast<std::size_t>(b.layer)]);
  // Bullet keeps rigid bodies in a list of their own as well, so they have to leave and enter
  // through their own pair of calls.
  if (b.rigid) {
    world->removeRigidBody(b.rigid);
    world->addRigidBody(b.rigid, group, mask);
  } else {
    world->removeCollisionObject(b.object.get());
    world->addCollisionObject(b.object.get(), group, mask);
  }
}

// Puts a collider into the world in one of several roles. With an active rigid body it carries
// that body if it is the BodyCollider; any other collider on the object rides along as a kinematic
// shape. Controllers are kinematic too, triggers without a body are sensors, and the rest is
// static. Calling it for a collider that is already in does nothing.
void PhysicsWorld::Impl::Add(Collider& c) {
  if (ColliderBody::Of(c)) return;
  auto body = std::make_unique<ColliderBody>();
  ColliderBody& b = *body;
  b.owner = &c;
  b.world = this;
  Rigidbody* rb = c.GetComponent<Rigidbody>();
  // A disabled rigid body counts as none, so its collider enters as static or as a sensor.
  if (rb && !rb->isActiveAndEnabled()) rb = nullptr;
  const bool controller = dynamic_cast<CharacterController*>(&c) != nullptr;
  // Other colliders of a body's object move with it, as kinematic shapes.
  const bool rides = rb && !controller && rb->BodyCollider() != &c;
  if (rides || controller) rb = nullptr;
  Transform* t = c.transform();
  b.position = t->position();
  b.rotation = t->rotation();
  b.scale = t->lossyScale();
  b.layer = c.gameObject()->layer();
  BuildShape(b, b.scale);
  // Nothing has been registered yet, so a failed shape leaves the collider outside the world and
  // the record is simply dropped.
  if (!b.shape) return;  // logged
  // Bullet's pose sits at the collider's centre, not at the transform. A centre of (0, 1, 0) at
  // scale 2 with no rotation puts it 2 above the transform. SyncOne repeats this sum and
  // PullDynamic undoes it.
  const glm::vec3 offset = b.rotation * (c.center() * b.scale);
  btTransform pose(Bt(b.rotation), Bt(b.position + offset));
  if (rb) {
    // The collider takes over from the point mass, velocity included.
    if (rb->free_) RemoveFree(*rb);
    b.rigidbody = rb;
    const bool kinematic = rb->isKinematic();
    b.kind = kinematic ? BodyKind::Kinematic : BodyKind::Dynamic;
    // Bullet treats a mass of 0 as a body that forces can't move, which is what a kinematic body
    // needs.
    const float mass = kinematic ? 0.0f : rb->mass();
    btVector3 inertia(0, 0, 0);
    if (mass > 0) b.shape->calculateLocalInertia(mass, inertia);
    // No motion state is given, so poses are exchanged directly through the world transform in
    // SyncOne and PullDynamic.
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, b.shape.get(), inertia);
    info.m_startWorldTransform = pose;
    auto rigid = std::make_unique<btRigidBody>(info);
    b.rigid = rigid.get();
    b.object = std::move(rigid);
    if (kinematic) {
      b.rigid->setCollisionFlags(b.rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      // A kinematic body must not fall asleep, or its moves could go unnoticed by what it touches.
      b.rigid->setActivationState(DISABLE_DEACTIVATION);
    }
  } else {
    b.object = std::make_unique<btCollisionObject>();
    b.object->setCollisionShape(b.shape.get());
    b.object->setWorldTransform(pose);
    if (c.isTrigger() || controller || rides) {
      // Sensors and controllers move by their transforms and meet everything.
      b.kind = controller || rides ? BodyKind::Kinematic : BodyKind::Sensor;
      // A plain collision object starts out static.
      b.object->setCollisionFlags((b.object->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                  btCollisionObject::CF_KINEMATIC_OBJECT);
      b.object->setActivationState(DISABLE_DEACTIVATION);
    } else {
      b.kind = BodyKind::Static;
      b.object->setCollisionFlags(b.object->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    }
  }
  // The flag stops the solver from pushing, yet contacts are still found, which trigger events
  // depend on. QueryWants also knows triggers by this flag.
  if (c.isTrigger())
    b.object->setCollisionFlags(b.object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  // The record lives on the heap, so this address stays valid when the unique_ptr moves into the
  // collider below.
  b.object->setUserPointer(&b);
  const int group = static_cast<int>(1u << b.layer);
  const int mask = static_cast<int>(layerMasks[static_cast<std::size_t>(b.layer)]);
  if (b.rigid) {
    // Bullet gives a dynamic body the world's gravity on entry, so the rigid body's own settings
    // have to be applied after this call.
    world->addRigidBody(b.rigid, group, mask);
  } else {
    world->addCollisionObject(b.object.get(), group, mask);
  }
  // Bounds as a step leaves them (with the contact threshold), so queries
  // see the same whether or not a step ran since.
  world->updateSingleAabb(b.object.get());
  b.index = static_cast<int>(bodies.size());
  bodies.push_back(&b);
  ColliderBody::SlotOf(c) = std::move(body);
  // Its settings on the new body (which the collider must hold by now).
  if (b.rigidbody) b.rigidbody->Rebuild();
}

// Returns the rigid body that just lost its shape, so the caller can decide what becomes of it. A
// collider that isn't in the world gives null, so a second call is harmless.
Rigidbody* PhysicsWorld::Impl::Remove(Collider& c) {
  ColliderBody* slot = ColliderBody::Of(c);
  if (!slot) return nullptr;
  ColliderBody& b = *slot;
  Rigidbody* carried = b.rigidbody;
  if (b.rigid)
    world->removeRigidBody(b.rigid);
  else
    world->removeCollisionObject(b.object.get());
  // Swap-remove; the list's order does not matter (contacts are sorted by id).
  const std::size_t i = static_cast<std::size_t>(b.index);
  // The last entry fills the gap and learns its new index: removing A from [A, B, C] leaves [C, B]
  // with C at 0. If the removed entry is itself the last, it is copied onto itself and then
  // popped.
  bodies[i] = bodies.back();
  bodies[i]->index = static_cast<int>(i);
  bodies.pop_back();
  // This destroys the Bullet object and its shape, so it must come after the removal from the
  // world, which still refers to them.
  ColliderBody::SlotOf(c).reset();
  return carried;
}

// Gives a rigid body without a collider something to move, so that forces and gravity act on it.
// Does nothing if it already has one.
void PhysicsWorld::Impl::AddFree(Rigidbody& rb) {
  if (rb.free_) return;
  auto body = std::make_unique<FreeBody>();
  FreeBody& f = *body;
  f.owner = &rb;
  f.world = this;
  Transform* t = rb.transform();
  f.position = t->position();
  f.rotation = t->rotation();
  // The inertia is a tenth of the mass on each axis, so a mass of 2 gives 0.2. The shape is a
  // member of the heap record and so lives as long as the body.
  btRigidBody::btRigidBodyConstructionInfo info(rb.mass(), nullptr, &f.shape, FreeBody::Inertia(rb.mass()));
  info.m_startWorldTransform = btTransform(Bt(f.rotation), Bt(f.position));
  f.rigid = std::make_unique<btRigidBody>(info);
  // No group and no mask: no pair, no contact, no query.
  world->addRigidBody(f.rigid.get(), 0, 0);
  f.index = static_cast<int>(freeBodies.size());
  freeBodies.push_back(&f);
  rb.free_ = std::move(body);
  rb.Rebuild();  // damping, gravity and a velocity set before
}

void PhysicsWorld::Impl::RemoveFree(Rigidbody& rb) {
  if (!rb.free_) return;
  FreeBody& f = *rb.free_;
  // The linear velocity is saved before the body goes. When Add calls this for a new collider,
  // Rebuild can then put it on the new body, and the object doesn't stop dead.
  rb.pending_velocity_ = Glm(f.rigid->getLinearVelocity());
  world->removeRigidBody(f.rigid.get());
  const std::size_t i = static_cast<std::size_t>(f.index);
  freeBodies[i] = freeBodies.back();
  freeBodies[i]->index = static_cast<int>(i);
  freeBodies.pop_back();
  rb.free_.reset();
}

// Brings one collider up to date with its transform by comparing layer, pose and scale with what
// was last exchanged. The comparison is exact, so the stored pose must be what the transform
// itself returns.
void PhysicsWorld::Impl::SyncOne(ColliderBody& b) {
  Collider& c = *b.owner;
  Transform* t = c.transform();
  const int layer = c.gameObject()->layer();
  if (layer != b.layer) {
    b.layer = layer;
    // Group and mask are fixed when an object enters the world, so a new layer takes effect only
    // by leaving and entering again.
    Readd(b);
  }
  const glm::vec3 p = t->position();
  const glm::quat q = t->rotation();
  if (b.kind == BodyKind::Dynamic && p == b.position && q == b.rotation) return;  // where the solver left it
  const glm::vec3 s = t->lossyScale();
  bool reshaped = false;
  if (s != b.scale) {
    b.scale = s;
    // The old shape is held until the Bullet object points to the new one, and it is put back if
    // no new one can be built.
    auto keep = std::move(b.shape);
    BuildShape(b, s);
    if (!b.shape) {
      b.shape = std::move(keep);
    } else {
      b.object->setCollisionShape(b.shape.get());
      if (b.rigid && b.kind == BodyKind::Dynamic && b.rigidbody) {
        btVector3 inertia(0, 0, 0);
        // Inertia depends on the size of the shape, so a rescaled body needs it worked out again
        // or it would turn as if it still had its old size.
        b.shape->calculateLocalInertia(b.rigidbody->mass(), inertia);
        b.rigid->setMassProps(b.rigidbody->mass(), inertia);
      }
      reshaped = true;
    }
  }
  if (p == b.position && q == b.rotation) {
    // Nothing below runs for an unmoved collider, so its bounds would stay at the old size. Taking
    // it out and back in renews them and drops contacts made with the old shape.
    if (reshaped) Readd(b);
    return;
  }
  b.position = p;
  b.rotation = q;
  btTransform pose(Bt(q), Bt(p + q * (c.center() * s)));
  b.object->setWorldTransform(pose);
  // The interpolation pose is set along with the real one, so Bullet doesn't take the jump for
  // motion between two places.
  b.object->setInterpolationWorldTransform(pose);
  if (b.rigid) {
    // A sleeping body is not simulated, so one moved into the air would hang there until something
    // woke it.
    if (b.kind == BodyKind::Dynamic) b.rigid->activate(true);
  }
  // Queries start from the stored bounds, and without this they would look for the collider in its
  // old place until the next step.
  world->updateSingleAabb(b.object.get());
}

// The counter covers all transforms, so when nothing has changed since the last sync a query costs
// one comparison. It starts at a value with all bits set, which makes the first call run in
// practice.
void PhysicsWorld::Impl::Sync(bool force) {
  const std::uint64_t change = Transform::changeCount();
  if (!force && change == syncedChange) return;
  syncedChange = change;
  for (ColliderBody* b : bodies) SyncOne(*b);
  for (FreeBody* f : freeBodies) {
    Transform* t = f->owner->transform();
    const glm::vec3 p = t->position();
    const glm::quat q = t->rotation();
    if (p == f->position && q == f->rotation) continue;  // where the solver left it
    f->position = p;
    f->rotation = q;
    const btTransform pose(Bt(q), Bt(p));
    f->rigid->setWorldTransform(pose);
    f->rigid->setInterpolationWorldTransform(pose);
    f->rigid->activate(true);
  }
}

void PhysicsWorld::Impl::PullDynamic() {
  for (ColliderBody* b : bodies) {
    if (b->kind != BodyKind::Dynamic) continue;
    const btTransform& pose = b->object->getWorldTransform();
    const glm::quat q = Glm(pose.getRotation());
    // The reverse of the offset in Add: with a centre of (0, 1, 0), scale 2 and no rotation, a
    // body at height 5 puts the transform at height 3.
    const glm::vec3 origin = Glm(pose.getOrigin()) - q * (b->owner->center() * b->scale);
    Transform* t = b->owner->transform();
    t->SetRotation(q);
    t->SetPosition(origin);
    // Read back from the transform instead of copying the value just set, because the transform
    // may return it slightly rounded. SyncOne compares exactly, and a difference in the last digit
    // would look like a move by game code and keep waking the body.
    b->position = t->position();
    b->rotation = t->rotation();
  }
  for (FreeBody* f : freeBodies) {
    const btTransform& pose = f->rigid->getWorldTransform();
    Transform* t = f->owner->transform();
    // A free body has no collider centre to subtract, so its pose is the transform's pose.
    t->SetRotation(Glm(pose.getRotation()));
    t->SetPosition(Glm(pose.getOrigin()));
    f->position = t->position();
    f->rotation = t->rotation();
  }
}

void PhysicsWorld::Impl::Step(float dt) {
  Sync(false);
  stepping = true;
  try {
    // With zero substeps Bullet advances once by exactly dt and neither saves up nor splits time.
    world->stepSimulation(dt, 0, dt);
  } catch (...) {
    // Without this reset a single exception would make Simulate refuse every later step.
    stepping = false;
    throw;
  }
  stepping = false;
  PullDynamic();
  // The write-back moved transforms; the world already holds those poses.
  syncedChange = Transform::changeCount();
  // Contacts are reported last, with poses written back and stepping cleared, so callbacks see the
  // transforms of this step and may change the world.
  CollectContacts();
  DispatchContacts();
}

void PhysicsWorld::Impl::CollectContacts() {
  current.clear();
  const int n = dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    ColliderBody* x = BodyOf(m->getBody0());
    ColliderBody* y = BodyOf(m->getBody1());
    if (!x || !y) continue;
    // A manifold lives on while two shapes are merely close. With points at 0.01 and -0.002 one is
    // touching and the pair counts; with only the first it is skipped.
    int touching = 0;
    for (int k = 0; k < m->getNumContacts(); ++k)
      if (m->getContactPoint(k).getDistance() <= 0) ++touching;
    if (touching == 0) continue;
    // The side with the lower id is always a, whichever order Bullet chose, so the same pair has
    // the same key in every step.
    const bool swap = x->owner->GetInstanceID() > y->owner->GetInstanceID();
    ColliderBody* a = swap ? y : x;
    ColliderBody* b = swap ? x : y;
    ContactPair p;
    p.idA = a->owner->GetInstanceID();
    p.idB = b->owner->GetInstanceID();
    p.a = Ref<Collider>(a->owner);
    p.b = Ref<Collider>(b->owner);
    p.trigger = a->owner->isTrigger() || b->owner->isTrigger();
    // Two colliders that are both moved by transforms or not at all give no collision event, but a
    // trigger on either side is enough for a trigger event.
    p.reported = p.trigger || a->kind == BodyKind::Dynamic || b->kind == BodyKind::Dynamic;
    if (!p.reported) continue;
    if (!p.trigger) {
      btVector3 impulse(0, 0, 0);
      for (int k = 0; k < m->getNumContacts() && p.pointCount < 4; ++k) {
        const btManifoldPoint& cp = m->getContactPoint(k);
        if (cp.getDistance() > 0) continue;
        // Bullet's normal points from body1 toward body0.
        btVector3 normal = swap ? -cp.m_normalWorldOnB : cp.m_normalWorldOnB;
        ContactPoint& out = p.points[static_cast<std::size_t>(p.pointCount++)];
        // The point is taken on b's surface in both cases. After a swap b is Bullet's body 0,
        // whose points are the ones on A.
        out.point = Glm(swap ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB());
        out.normal = Glm(normal);
        out.separation = cp.getDistance();
        // Adds up the pushes on a: two points with impulse 3 each along (0, 1, 0) give (0, 6, 0).
        impulse += normal * cp.getAppliedImpulse();
      }
      p.impulse = Glm(impulse);
      // Colliders without a rigid body of their own count as standing still.
      auto vel = [](ColliderBody* c) { return c->rigid ? Glm(c->rigid->getLinearVelocity()) : glm::vec3(0.0f); };
      p.relativeVelocity = vel(a) - vel(b);
    }
    // Two manifolds for one pair (compound cases) merge below.
    current.push_back(std::move(p));
  }
  // The order serves three uses: repeats become neighbours for the erase below, DispatchContacts
  // can walk two lists side by side, and callbacks come in id order.
  std::sort(current.begin(), current.end(), [](const ContactPair& l, const ContactPair& r) {
    return l.idA != r.idA ? l.idA < r.idA : l.idB < r.idB;
  });
  current.erase(std::unique(current.begin(), current.end(),
                            [](const ContactPair& l, const ContactPair& r) { return l.idA == r.idA && l.idB == r.idB; }),
                current.end());
}

namespace {

enum class Phase { Enter, Stay, Exit };

// `other` is null only for the exit of a pair whose partner was destroyed.
void CallReceivers(std::vector<Ref<Component>>& scratch, Collider& self, Collider* other, Phase phase,
                   const Collision* collision) {
  // Notes the receivers first and calls them afterwards, since a callback may add or remove
  // components while the loop runs. The component receivers come first, then the collider's own
  // event.
  GameObject* go = self.gameObject();
  if (!go) return;
  scratch.clear();
  for (int i = 0; i < go->componentCount(); ++i) {
    Component* c = go->GetComponentAt(i);
    if (dynamic_cast<ContactReceiver*>(c)) scratch.emplace_back(c);
  }
  Ref<Collider> selfRef(&self), otherRef(other);
  // A partner destroyed by an earlier receiver: an enter or stay has nothing
  // to name and stops; an exit goes on naming nobody.
  auto partner = [&]() -> std::optional<Collider*> {
    // A partner that was null from the start is passed on as null. One that vanished during these
    // calls gives null for an exit and nothing at all for an enter or stay, which ends the calls.
    if (!other || otherRef) return other;
    if (phase == Phase::Exit) return nullptr;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    Component* c = scratch[i].get();
    const std::optional<Collider*> o = partner();
    // Checked anew before each call, because an earlier receiver may have destroyed or disabled
    // this one or destroyed the partner.
    if (!c || !c->isActiveAndEnabled() || !o) continue;
    auto* r = dynamic_cast<ContactReceiver*>(c);
    Guarded([&] {
      if (collision) {
        if (phase == Phase::Enter) r->OnCollisionEnter(*collision);
        else if (phase == Phase::Stay) r->OnCollisionStay(*collision);
        else r->OnCollisionExit(*collision);
      } else {
        if (phase == Phase::Enter) r->OnTriggerEnter(**o);
        else if (phase == Phase::Stay) r->OnTriggerStay(**o);
        else r->OnTriggerExit(*o);
      }
    });
  }
  // Lets go of the Refs but keeps the storage for the next pair.
  scratch.clear();
  const std::optional<Collider*> o = partner();
  // The events are members of self, so they can't be touched once a receiver has destroyed it.
  if (!selfRef || !o) return;
  auto onError = [](std::exception_ptr e) { Log::Exception(e); };
  if (collision) {
    auto& ev = phase == Phase::Enter ? self.onCollisionEnter : phase == Phase::Stay ? self.onCollisionStay : self.onCollisionExit;
    ev.InvokeEach(onError, *collision);
  } else {
    auto& ev = phase == Phase::Enter ? self.onTriggerEnter : phase == Phase::Stay ? self.onTriggerStay : self.onTriggerExit;
    ev.InvokeEach(onError, *o);
  }
}

// As one side sees the pair; `other` is null when the partner was destroyed
// (its handles then read null).
Collision SideOf(const ContactPair& p, bool sideA, Collider* other) {
  // The pair is stored as a sees it, so b gets its vectors negated. If a falls at (0, -5, 0) onto
  // a resting b, a reads (0, -5, 0) and b reads (0, 5, 0). Points and separations are the same for
  // both.
  Collision c;
  if (other) {
    c.collider = other;
    c.rigidbody = other->attachedRigidbody();
    c.gameObject = other->gameObject();
  }
  c.relativeVelocity = sideA ? p.relativeVelocity : -p.relativeVelocity;
  c.impulse = sideA ? p.impulse : -p.impulse;
  c.contactCount = p.pointCount;
  for (int i = 0; i < p.pointCount; ++i) {
    c.contacts[static_cast<std::size_t>(i)] = p.points[static_cast<std::size_t>(i)];
    if (!sideA) c.contacts[static_cast<std::size_t>(i)].normal = -p.points[static_cast<std::size_t>(i)].normal;
  }
  return c;
}

void DispatchPair(std::vector<Ref<Component>>& scratch, const ContactPair& p, Phase phase) {
  for (int side = 0; side < 2; ++side) {
    // Both handles are read again for each side, because the callbacks of the first side may have
    // destroyed either collider.
    Collider* self = side == 0 ? p.a.get() : p.b.get();
    Collider* other = side == 0 ? p.b.get() : p.a.get();
    // Moves on instead of returning, so that a surviving partner still gets its exit.
    if (!self) continue;  // this side is gone
    // A destroyed partner ends the pair: only its exit is reported.
    if (!other && phase != Phase::Exit) return;
    if (p.trigger) {
      CallReceivers(scratch, *self, other, phase, nullptr);
    } else {
      const Collision c = SideOf(p, side == 0, other);
      CallReceivers(scratch, *self, other, phase, &c);
    }
  }
}

}  // namespace

void PhysicsWorld::Impl::DispatchContacts() {
  dispatching = true;
  // Clears the flag on every way out of the function, an exception included; otherwise no later
  // step would run.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{dispatching};
  // Exits: in previous, not in current (both sorted by key).
  auto key = [](const ContactPair& p) { return std::pair(p.idA, p.idB); };
  std::size_t i = 0, j = 0;
  std::vector<const ContactPair*>& exits = scratchExits;
  std::vector<const ContactPair*>& enters = scratchEnters;
  std::vector<const ContactPair*>& stays = scratchStays;
  exits.clear();
  enters.clear();
  stays.clear();
  // Walks both sorted lists together. With (1,2), (1,3) before and (1,3), (2,4) now, (1,2) is an
  // exit, (1,3) a stay and (2,4) an enter.
  while (i < previous.size() || j < current.size()) {
    if (j == current.size() || (i < previous.size() && key(previous[i]) < key(current[j]))) {
      // These are pointers into the two vectors, which must not change until the calls are done.
      // Simulate ensures that by refusing to step while dispatching is set.
      exits.push_back(&previous[i++]);
    } else if (i == previous.size() || key(current[j]) < key(previous[i])) {
      enters.push_back(&current[j++]);
    } else {
      // A stay reports this step's contact data, while an exit can only carry the data from the
      // last step in which the pair touched.
      stays.push_back(&current[j]);
      ++i;
      ++j;
    }
  }
  for (const ContactPair* p : exits) DispatchPair(receivers, *p, Phase::Exit);
  for (const ContactPair* p : enters) DispatchPair(receivers, *p, Phase::Enter);
  for (const ContactPair* p : stays) DispatchPair(receivers, *p, Phase::Stay);
  exits.clear();
  enters.clear();
  stays.clear();
  // This step's pairs become the ones to compare with next time, and the old storage is reused.
  std::swap(previous, current);
  current.clear();
}

// ---- queries ----

std::optional<RaycastHit> Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                           std::uint32_t layerMask, QueryTriggerInteraction triggers) {
  glm::vec3 unit;
  if (!FiniteVec(origin) || !PrepareRay(direction, maxDistance, unit)) return std::nullopt;
  auto& w = WorldImpl();
  // Picks up transforms moved since the last step, so a ray fired right after a move meets the
  // collider in its new place.
  w.Sync(false);
  const btVector3 from = Bt(origin), to = Bt(origin + unit * maxDistance);
  RayClosest cb(layerMask, triggers, from, to);
  w.world->rayTest(from, to, cb);
  if (!cb.hasHit()) return std::nullopt;
  // maxDistance is the clamped length by now, the same one the end point was built from, so the
  // fraction converts back to a true distance.
  return MakeHit(cb.m_collisionObject, cb.m_hitPointWorld, cb.m_hitNormalWorld, cb.m_closestHitFraction * maxDistance);
}

std::vector<RaycastHit> Physics::RaycastAll(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                            std::uint32_t layerMask, QueryTriggerInteraction triggers) {
  glm::vec3 unit;
  if (!FiniteVec(origin) || !PrepareRay(direction, maxDistance, unit)) return {};
  auto& w = WorldImpl();
  w.Sync(false);
  const btVector3 from = Bt(origin), to = Bt(origin + unit * maxDistance);
  RayAll cb(layerMask, triggers, from, to, maxDistance);
  w.world->rayTest(from, to, cb);
  std::sort(cb.hits.begin(), cb.hits.end(), HitOrder);
  // One hit per collider (a mesh may report several): its nearest.
  std::vector<RaycastHit> out;
  // The list is sorted, so the first entry seen for a collider is its nearest and later ones are
  // dropped.
  for (const RaycastHit& h : cb.hits) {
    bool seen = false;
    for (const RaycastHit& o : out) seen = seen || o.collider == h.collider;
    if (!seen) out.push_back(h);
  }
  return out;
}

std::optional<RaycastHit> Physics::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction,
                                              float maxDistance, std::uint32_t layerMask,
                                              QueryTriggerInteraction triggers) {
  glm::vec3 unit;
  if (!FiniteVec(origin) || !std::isfinite(radius) || radius < 0 || !PrepareRay(direction, maxDistance, unit))
    return std::nullopt;
  auto& w = WorldImpl();
  w.Sync(false);
  // A radius of 0 is allowed and becomes a tiny sphere, so the sweep always has a real shape to
  // work with.
  btSphereShape sphere(std::max(radius, 1e-4f));
  const btVector3 from = Bt(origin), to = Bt(origin + unit * maxDistance);
  SweepClosest cb(layerMask, triggers, from, to);
  w.world->convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                           btTransform(btQuaternion::getIdentity(), to), cb);
  if (!cb.hasHit()) return std::nullopt;
  return MakeHit(cb.m_hitCollisionObject, cb.m_hitPointWorld, cb.m_hitNormalWorld,
                 cb.m_closestHitFraction * maxDistance);
}

namespace {
// Tests a temporary object that never enters the world, so it leaves no pairs or contacts behind.
// It has no user pointer, which OverlapCollect relies on.
std::vector<Collider*> Overlap(btCollisionShape& shape, const btTransform& pose, std::uint32_t mask,
                               QueryTriggerInteraction triggers) {
  auto& w = WorldImpl();
  w.Sync(false);
  btCollisionObject probe;
  probe.setCollisionShape(&shape);
  probe.setWorldTransform(pose);
  OverlapCollect cb(mask, triggers);
  w.world->contactTest(&probe, cb);
  return SortedUnique(std::move(cb.found));
}
}  // namespace

std::vector<Collider*> Physics::OverlapSphere(const glm::vec3& center, float radius, std::uint32_t layerMask,
                                              QueryTriggerInteraction triggers) {
  if (!FiniteVec(center) || !std::isfinite(radius) || radius < 0) return {};
  btSphereShape sphere(std::max(radius, 1e-4f));
  return Overlap(sphere, btTransform(btQuaternion::getIdentity(), Bt(center)), layerMask, triggers);
}

std::vector<Collider*> Physics::OverlapBox(const glm::vec3& center, const glm::vec3& halfExtents,
                                           const glm::quat& orientation, std::uint32_t layerMask,
                                           QueryTriggerInteraction triggers) {
  if (!FiniteVec(center) || !FiniteVec(halfExtents) || halfExtents.x < 0 || halfExtents.y < 0 || halfExtents.z < 0)
    return {};
  // Each axis gets a minimum half size, so a flat box such as (1, 0, 1) still has some thickness
  // to test.
  btBoxShape box(Bt(glm::max(halfExtents, glm::vec3(1e-4f))));
  box.setMargin(0);
  // Bullet expects a unit quaternion for a pure rotation, so the caller's is normalised first.
  return Overlap(box, btTransform(Bt(glm::normalize(orientation)), Bt(center)), layerMask, triggers);
}

glm::vec3 Physics::gravity() { return Glm(WorldImpl().world->getGravity()); }

void Physics::SetGravity(const glm::vec3& g) {
  if (!FiniteVec(g)) throw ArgumentError("gravity must be finite");
  auto& w = WorldImpl();
  w.world->setGravity(Bt(g));
  for (ColliderBody* b : w.bodies)
    if (b->rigid && b->kind == BodyKind::Dynamic && b->rigidbody && b->rigidbody->useGravity()) {
      // Each body holds its own copy of gravity, and a sleeping one would not react to the change,
      // so it is set and woken here.
      b->rigid->setGravity(Bt(g));
      b->rigid->activate(true);
    }
  for (FreeBody* f : w.freeBodies)
    if (f->owner->useGravity()) {
      f->rigid->setGravity(Bt(g));
      f->rigid->activate(true);
    }
}

void Physics::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
  if (layer1 < 0 || layer1 >= 32 || layer2 < 0 || layer2 >= 32)
    throw ArgumentError("layers are numbered 0-31");
  auto& w = WorldImpl();
  auto set = [&](int a, int b) {
    auto& m = w.layerMasks[static_cast<std::size_t>(a)];
    // Called for both directions to keep the matrix symmetric: ignoring 2 and 5 clears bit 5 in
    // the mask of layer 2 and bit 2 in that of layer 5.
    m = ignore ? (m & ~(1u << b)) : (m | (1u << b));
  };
  set(layer1, layer2);
  set(layer2, layer1);
  // Masks are copied into Bullet on entry, so colliders on either layer must enter again. A
  // touching pair that is now refused is missing from the next step's list and gets its exit then.
  for (ColliderBody* b : w.bodies)
    if (b->layer == layer1 || b->layer == layer2) w.Readd(*b);
}

bool Physics::GetIgnoreLayerCollision(int layer1, int layer2) {
  // Answers false for a layer out of range, where the setter throws.
  if (layer1 < 0 || layer1 >= 32 || layer2 < 0 || layer2 >= 32) return false;
  // One direction is enough, since the setter writes both.
  return !(WorldImpl().layerMasks[static_cast<std::size_t>(layer1)] & (1u << layer2));
}

// Forced, so every collider is compared with its transform even if the change counter has not
// moved.
void Physics::SyncTransforms() { WorldImpl().Sync(true); }

}  // namespace engine
