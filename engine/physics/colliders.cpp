/*
 * Keeps colliders and rigid bodies in line with the Bullet world as their settings change.
 * Collider setters check and store a value, then ShapeChanged takes the collider out of the world
 * and adds it again, while most Rigidbody setters reapply settings to the live Bullet body through
 * Rebuild. BuildShape turns a collider's sizes and scale into a Bullet shape, and leaves none when
 * a mesh is unusable. A Rigidbody works through the body of its first enabled ordinary collider,
 * or through a free point mass when its object has no enabled collider. A linear velocity set
 * while there is no body waits in pending_velocity_ until Rebuild applies it.
 */
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

#include <algorithm>
#include <cmath>

#include "engine/assets/component_registry.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/rigidbody.h"

namespace engine {

namespace {
bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }
}  // namespace

// ---- Collider ----

Collider::Collider() = default;
// Copies settings only. The copy starts with no Bullet body, no event subscribers and the in-world
// flag off, so it joins the world through its own OnEnable.
Collider::Collider(const Collider& other) : Component(other), is_trigger_(other.is_trigger_), center_(other.center_) {}
Collider::~Collider() {
  // Normally gone with OnDisable; a collider freed some other way leaves no
  // pointer behind in the world.
  if (body_ && body_->world) body_->world->Remove(*this);
}

float Collider::CheckedSize(float v, const char* what) {
  // The finite test is needed beside the sign test because NaN < 0 is false. Setters assign the
  // returned value, so a throw leaves the old size in place.
  if (!std::isfinite(v) || v < 0)
    throw ArgumentError(std::string(what) + " must be a finite, non-negative number");
  return v;
}

glm::vec3 Collider::CheckedSize(const glm::vec3& v, const char* what) {
  if (!Finite(v) || v.x < 0 || v.y < 0 || v.z < 0)
    throw ArgumentError(std::string(what) + " must be finite and non-negative");
  return v;
}

void Collider::SetIsTrigger(bool value) {
  if (value == is_trigger_) return;
  is_trigger_ = value;
  ShapeChanged();
}

void Collider::SetCenter(const glm::vec3& c) {
  if (!Finite(c)) throw ArgumentError("a collider's center must be finite");
  center_ = c;
  ShapeChanged();
}

void Collider::ShapeChanged() {
  // In the world, or meant to be (a mesh that had no triangles yet).
  if (!enabled_in_world_) return;
  if (auto* w = WorldImplIfAny()) {
    // Remove's result is ignored here, unlike in LeaveWorld: the collider is added back at once,
    // so its rigid body is not turned into a point mass in between.
    w->Remove(*this);
    w->Add(*this);
  }
}

Rigidbody* Collider::attachedRigidbody() const {
  // Answers from the Bullet side, so the result is null while the collider has no body there, even
  // if the object has a Rigidbody.
  if (!body_) return nullptr;
  return body_->rigidbody;
}

std::pair<glm::vec3, glm::vec3> Collider::bounds() const {
  if (!body_) {
    // Without a body the bounds shrink to a single point at the object's position, which ignores
    // center and size.
    const glm::vec3 p = transform() ? transform()->position() : glm::vec3(0.0f);
    return {p, p};
  }
  btVector3 lo, hi;
  body_->object->getCollisionShape()->getAabb(body_->object->getWorldTransform(), lo, hi);
  return {Glm(lo), Glm(hi)};
}

glm::vec3 Collider::ClosestPoint(const glm::vec3& point) const {
  if (!body_) return point;
  // The query is a contact test against a tiny sphere placed at the point; Bullet then reports the
  // nearest points between the two shapes.
  btSphereShape probeShape(1e-4f);
  btCollisionObject probe;
  probe.setCollisionShape(&probeShape);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), Bt(point)));
  struct Nearest final : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* target;
    btVector3 best;
    btScalar bestDist = BT_LARGE_FLOAT;
    bool any = false;
    bool inside = false;
    explicit Nearest(const btCollisionObject* t) : target(t) {}
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
      // Bullet may hand over the pair in either order, so the side that belongs to this collider
      // has to be looked up before taking its point.
      const bool targetIsA = w0->getCollisionObject() == target;
      // The tolerance equals the probe's radius, so a probe that merely touches the surface does
      // not count as inside.
      if (cp.getDistance() < -1e-4f) inside = true;
      if (cp.getDistance() < bestDist) {
        bestDist = cp.getDistance();
        best = targetIsA ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB();
        any = true;
      }
      return 0;
    }
  } cb(body_->object.get());
  // Raises the distance limit so that shapes far from the probe report points too, not just those
  // touching it.
  cb.m_closestDistanceThreshold = BT_LARGE_FLOAT;
  WorldImpl().world->contactPairTest(body_->object.get(), &probe, cb);
  if (!cb.any || cb.inside) return point;
  return Glm(cb.best);
}

void Collider::OnEnable() {
  // Set before Add and kept even if no shape can be built, so that a mesh filled in later still
  // gets its chance through ShapeChanged.
  enabled_in_world_ = true;
  WorldImpl().Add(*this);
}

void Collider::LeaveWorld() {
  enabled_in_world_ = false;
  auto* w = WorldImplIfAny();
  if (!w) return;
  const ColliderBody* b = body_.get();
  // The velocity has to be read before Remove, while the body is still attached to this collider.
  // A collider with no body, or one that is not dynamic, passes on zero.
  const glm::vec3 velocity = b && b->kind == BodyKind::Dynamic ? Glm(b->rigid->getLinearVelocity()) : glm::vec3(0.0f);
  // A body left with no collider goes on as a point mass, at its velocity.
  if (Rigidbody* rb = w->Remove(*this)) rb->UpdateFreeBody(&velocity);
}

void Collider::OnDisable() { LeaveWorld(); }
void Collider::OnDestroy() { LeaveWorld(); }

void BoxCollider::SetSize(const glm::vec3& size) {
  size_ = CheckedSize(size, "a box collider's size");
  ShapeChanged();
}

void SphereCollider::SetRadius(float r) {
  radius_ = CheckedSize(r, "a sphere collider's radius");
  ShapeChanged();
}

void CapsuleCollider::SetRadius(float r) {
  radius_ = CheckedSize(r, "a capsule collider's radius");
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
  height_ = CheckedSize(h, "a capsule collider's height");
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
  if (axis < 0 || axis > 2) throw ArgumentError("a capsule's direction is 0 (x), 1 (y) or 2 (z)");
  direction_ = axis;
  ShapeChanged();
}

namespace {
void CheckVertices(const std::vector<glm::vec3>& vertices) {
  for (const auto& v : vertices)
    if (!Finite(v)) throw ArgumentError("a mesh collider's vertices must be finite");
}
// vertexCount < 0: the vertices are not known yet.
void CheckTriangles(const std::vector<int>& triangles, long vertexCount) {
  // An empty list passes, which is how a mesh is cleared; BuildShape then makes no shape.
  if (triangles.size() % 3 != 0) throw ArgumentError("a mesh collider's triangle list must hold three indices per triangle");
  for (int i : triangles)
    if (i < 0 || (vertexCount >= 0 && i >= vertexCount))
      throw ArgumentError("a mesh collider's triangle index " + std::to_string(i) + " names no vertex");
}
}  // namespace

void MeshCollider::SetMesh(std::vector<glm::vec3> vertices, std::vector<int> triangles) {
  // Both lists are checked before either is stored, so a throw keeps the old mesh whole. The
  // single ShapeChanged at the end means new vertices are never built with old triangles.
  CheckVertices(vertices);
  CheckTriangles(triangles, static_cast<long>(vertices.size()));
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  ShapeChanged();
}

void MeshCollider::SetVertices(std::vector<glm::vec3> vertices) {
  // The stored triangles are not checked against the new vertices here; BuildShape does that and
  // makes no shape if an index is out of range.
  CheckVertices(vertices);
  vertices_ = std::move(vertices);
  ShapeChanged();
}

// Scene data sets the vertices first; indices past them are caught when the shape is built.
void MeshCollider::SetTriangles(std::vector<int> triangles) {
  CheckTriangles(triangles, -1);
  triangles_ = std::move(triangles);
  ShapeChanged();
}

// ---- shapes ----

void PhysicsWorld::Impl::BuildShape(ColliderBody& b, const glm::vec3& scale) {
  Collider& c = *b.owner;
  // Sizes must stay positive under a mirrored scale such as (-1,1,1). The mesh branch uses the
  // signed scale instead, because there the mirroring changes the geometry.
  const glm::vec3 s = glm::abs(scale);
  // The shape goes first because a triangle mesh shape points into meshArrays. From here on an
  // early return leaves the shape null.
  b.shape.reset();
  b.meshArrays.reset();
  if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
    // Bullet takes half extents: size (1,2,1) at scale 2 gives (1,2,1). The lower bound keeps a
    // flat or zero-sized box from having no thickness.
    auto shape = std::make_unique<btBoxShape>(Bt(glm::max(box->size() * s * 0.5f, glm::vec3(1e-4f))));
    const btVector3 half = shape->getHalfExtentsWithoutMargin();
    // The margin is held to half the smallest extent so that a thin box is not all margin: an
    // extent of 0.02 gives 0.01, and thick boxes get 0.04.
    shape->setMargin(std::min({0.04f, half.x() * 0.5f, half.y() * 0.5f, half.z() * 0.5f}));
    b.shape = std::move(shape);
  } else if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
    // A sphere cannot stretch, so the largest axis decides: radius 0.5 at scale (1,2,1) becomes 1.
    b.shape = std::make_unique<btSphereShape>(std::max(sphere->radius() * std::max({s.x, s.y, s.z}), 1e-4f));
  } else if (auto* cc = dynamic_cast<CharacterController*>(&c)) {
    const float r = std::max(cc->radius() * MaxAbs(s.x, s.z), 1e-4f);
    // Bullet wants the cylinder's length without the hemispheres: height 2 and radius 0.5 give 1.
    // A height below twice the radius gives 0, which is a sphere.
    const float h = std::max(cc->height() * s.y - 2 * r, 0.0f);
    b.shape = std::make_unique<btCapsuleShape>(r, h);
  } else if (auto* cap = dynamic_cast<CapsuleCollider*>(&c)) {
    const int axis = cap->direction();
    const float along = axis == 0 ? s.x : axis == 1 ? s.y : s.z;
    // The larger of the two cross axes scales the radius. For direction 0, radius 0.5, height 2
    // and scale (3,1,2), the radius becomes 1 and the cylinder 2 * 3 - 2 = 4 long.
    const float across = axis == 0 ? MaxAbs(s.y, s.z) : axis == 1 ? MaxAbs(s.x, s.z) : MaxAbs(s.x, s.y);
    const float r = std::max(cap->radius() * across, 1e-4f);
    const float h = std::max(cap->height() * along - 2 * r, 0.0f);
    if (axis == 0)
      b.shape = std::make_unique<btCapsuleShapeX>(r, h);
    else if (axis == 2)
      b.shape = std::make_unique<btCapsuleShapeZ>(r, h);
    else
      b.shape = std::make_unique<btCapsuleShape>(r, h);
  } else if (auto* mesh = dynamic_cast<MeshCollider*>(&c)) {
    const auto& v = mesh->vertices();
    const auto& t = mesh->triangles();
    for (int i : t)
      if (static_cast<std::size_t>(i) >= v.size()) {
        Log::Error("MeshCollider on '" + c.gameObject()->name() + "': triangle index " + std::to_string(i) +
                   " names no vertex; the collider stays out of the world");
        return;
      }
    if (t.empty()) return;  // nothing to collide with until a mesh is set
    Rigidbody* rb = c.GetComponent<Rigidbody>();
    // Bullet's BVH triangle mesh is meant for bodies that do not move dynamically, so the collider
    // that carries a dynamic body gets a convex hull, which fills in any hollows.
    if (rb && !rb->isKinematic() && rb->BodyCollider() == &c) {
      auto hull = std::make_unique<btConvexHullShape>();
      // Passing false puts off the bounds update, so it is done once after the loop instead of for
      // each point.
      for (const auto& p : v) hull->addPoint(Bt(p * scale), false);
      hull->recalcLocalAabb();
      b.shape = std::move(hull);
      return;
    }
    // Bullet keeps pointers to these arrays and does not copy them. They are therefore held in the
    // ColliderBody and must not be resized or freed while the shape is in use.
    b.meshVertices.clear();
    for (const auto& p : v) {
      const glm::vec3 q = p * scale;
      b.meshVertices.insert(b.meshVertices.end(), {q.x, q.y, q.z});
    }
    b.meshIndices = t;
    btIndexedMesh im;
    im.m_numTriangles = static_cast<int>(t.size() / 3);
    im.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(b.meshIndices.data());
    im.m_triangleIndexStride = 3 * sizeof(int);
    im.m_numVertices = static_cast<int>(v.size());
    im.m_vertexBase = reinterpret_cast<const unsigned char*>(b.meshVertices.data());
    im.m_vertexStride = 3 * sizeof(btScalar);
    b.meshArrays = std::make_unique<btTriangleIndexVertexArray>();
    b.meshArrays->addIndexedMesh(im, PHY_INTEGER);
    b.shape = std::make_unique<btBvhTriangleMeshShape>(b.meshArrays.get(), true);
  } else {
    Log::Error("Collider on '" + c.gameObject()->name() + "' has no shape");
  }
}

// ---- Rigidbody ----

Rigidbody::Rigidbody() = default;

Rigidbody::~Rigidbody() {
  if (free_ && free_->world) free_->world->RemoveFree(*this);
}

// Velocity and the free body are not copied; the new component gets a Bullet body of its own when
// it is enabled.
Rigidbody::Rigidbody(const Rigidbody& other)
    : Component(other),
      mass_(other.mass_),
      drag_(other.drag_),
      angular_drag_(other.angular_drag_),
      is_kinematic_(other.is_kinematic_),
      use_gravity_(other.use_gravity_),
      freeze_rotation_(other.freeze_rotation_) {}

Collider* Rigidbody::BodyCollider() const {
  GameObject* go = gameObject();
  if (!go) return nullptr;
  for (int i = 0; i < go->componentCount(); ++i) {
    auto* c = dynamic_cast<Collider*>(go->GetComponentAt(i));
    // The first match in component order carries the body, so reordering components can change
    // which shape that is. Character controllers are passed over because Move drives them, not
    // forces.
    if (c && !dynamic_cast<CharacterController*>(c) && c->isActiveAndEnabled()) return c;
  }
  return nullptr;
}

btRigidBody* Rigidbody::Rigid() const {
  // The point mass takes precedence over a collider's body. The result can be null, so callers
  // test it before use.
  if (free_) return free_->rigid.get();
  return ColliderBody::RigidFor(*this, BodyCollider());
}

void Rigidbody::UpdateFreeBody(const glm::vec3* velocity) {
  auto* w = WorldImplIfAny();
  // Works out whether a point mass is wanted, then compares that with what exists. Calling it
  // again with nothing changed therefore does nothing.
  bool want = w && isActiveAndEnabled() && !is_kinematic_;
  // Any collider (a character controller too) keeps the body off the point mass.
  if (GameObject* go = want ? gameObject() : nullptr)
    for (int i = 0; i < go->componentCount() && want; ++i) {
      auto* c = dynamic_cast<Collider*>(go->GetComponentAt(i));
      want = !(c && c->isActiveAndEnabled());
    }
  if (want && !free_) {
    // Stored before AddFree so that the velocity is already waiting when the new body is set up.
    if (velocity) pending_velocity_ = *velocity;
    w->AddFree(*this);
  } else if (!want && free_ && free_->world) {
    free_->world->RemoveFree(*this);
  }
}

void Rigidbody::Rebuild() {
  btRigidBody* body = Rigid();
  if (!body) return;
  // Bullet scales velocity by (1 - damping)^dt, so this form yields exp(-drag * dt) and stays
  // below 1 for moderate drag. A drag of 1 gives 0.632, leaving about 37% of the speed after a
  // second.
  const float damping = 1.0f - std::exp(-drag_);
  const float angularDamping = 1.0f - std::exp(-angular_drag_);
  body->setDamping(damping, angularDamping);
  body->setAngularFactor(freeze_rotation_ ? 0.0f : 1.0f);
  if (!is_kinematic_) {
    body->setGravity(use_gravity_ ? WorldImpl().world->getGravity() : btVector3(0, 0, 0));
    // Zero means that nothing is waiting. Clearing the value after use keeps a later Rebuild, say
    // from SetDrag, from setting the old velocity again.
    if (pending_velocity_ != glm::vec3(0.0f)) {
      body->setLinearVelocity(Bt(pending_velocity_));
      pending_velocity_ = glm::vec3(0.0f);
    }
  }
  body->activate(true);
}

// A body of another kind (dynamic, kinematic) is a new body: the collider joins again.
static void Rejoin(Rigidbody& rb) {
  GameObject* go = rb.gameObject();
  if (!go) return;
  auto* w = WorldImplIfAny();
  if (!w) return;
  for (int i = 0; i < go->componentCount(); ++i) {
    auto* c = dynamic_cast<Collider*>(go->GetComponentAt(i));
    // isInWorld reports the enabled flag, so a mesh collider still waiting for triangles is tried
    // again as well.
    if (c && c->isInWorld()) {
      w->Remove(*c);
      w->Add(*c);
    }
  }
}

void Rigidbody::OnEnable() {
  // The colliders join again so that they can take up this body; UpdateFreeBody then covers an
  // object that has no enabled collider.
  Rejoin(*this);
  UpdateFreeBody();
}

void Rigidbody::OnDisable() {
  UpdateFreeBody();
  Rejoin(*this);
}

void Rigidbody::SetMass(float m) {
  // Zero is refused because Bullet treats a body without mass as static.
  if (!std::isfinite(m) || m <= 0) throw ArgumentError("a rigid body's mass must be a finite positive number");
  mass_ = m;
  if (btRigidBody* body = Rigid(); body && !is_kinematic_) {
    btVector3 inertia = FreeBody::Inertia(m);
    // Inertia depends on both mass and shape, so it is worked out again with each new mass. A
    // point mass has no collider shape to ask and keeps the value from FreeBody::Inertia.
    if (!free_) body->getCollisionShape()->calculateLocalInertia(m, inertia);
    body->setMassProps(m, inertia);
    body->activate(true);
  }
}

void Rigidbody::SetIsKinematic(bool value) {
  if (value == is_kinematic_) return;
  is_kinematic_ = value;
  // While disabled only the flag is stored; OnEnable makes the colliders join again later.
  if (isActiveAndEnabled()) {
    Rejoin(*this);
    UpdateFreeBody();
  }
}

void Rigidbody::SetUseGravity(bool value) {
  use_gravity_ = value;
  Rebuild();
}

void Rigidbody::SetDrag(float d) {
  if (!std::isfinite(d) || d < 0) throw ArgumentError("drag must be a finite, non-negative number");
  drag_ = d;
  Rebuild();
}

void Rigidbody::SetAngularDrag(float d) {
  if (!std::isfinite(d) || d < 0) throw ArgumentError("angular drag must be a finite, non-negative number");
  angular_drag_ = d;
  Rebuild();
}

void Rigidbody::SetFreezeRotation(bool value) {
  freeze_rotation_ = value;
  Rebuild();
}

glm::vec3 Rigidbody::velocity() const {
  btRigidBody* body = Rigid();
  // Falls back to the waiting value, so a velocity set before the body exists reads back
  // unchanged.
  return body ? Glm(body->getLinearVelocity()) : pending_velocity_;
}

void Rigidbody::SetVelocity(const glm::vec3& v) {
  if (!Finite(v)) throw ArgumentError("a velocity must be finite");
  btRigidBody* body = Rigid();
  if (!body) {
    pending_velocity_ = v;
    return;
  }
  body->setLinearVelocity(Bt(v));
  body->activate(true);
}

glm::vec3 Rigidbody::angularVelocity() const {
  btRigidBody* body = Rigid();
  return body ? Glm(body->getAngularVelocity()) : glm::vec3(0.0f);
}

void Rigidbody::SetAngularVelocity(const glm::vec3& v) {
  if (!Finite(v)) throw ArgumentError("an angular velocity must be finite");
  if (btRigidBody* body = Rigid()) {
    body->setAngularVelocity(Bt(v));
    body->activate(true);
  }
}

glm::vec3 Rigidbody::position() const {
  if (free_) return Glm(free_->rigid->getWorldTransform().getOrigin());
  Collider* c = BodyCollider();
  if (btRigidBody* body = ColliderBody::RigidFor(*this, c)) {
    const btTransform& t = body->getWorldTransform();
    // The body's origin sits at the collider's center, so the scaled and rotated center is taken
    // off to get the object's position. With center (0,1,0), scale 2 and no rotation, a body at y
    // 5 means an object at y 3.
    return Glm(t.getOrigin()) - Glm(t.getRotation()) * (c->center() * c->body_->scale);
  }
  return transform() ? transform()->position() : glm::vec3(0.0f);
}

void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
  if (!Finite(force)) throw ArgumentError("a force must be finite");
  btRigidBody* body = Rigid();
  if (!body || is_kinematic_) return;
  // Bullet divides forces and impulses by mass, so the two modes that ignore mass multiply by it
  // first. At mass 2, an Impulse of 10 changes the velocity by 5, while a VelocityChange of 10
  // becomes an impulse of 20 and changes it by 10.
  switch (mode) {
    case ForceMode::Force: body->applyCentralForce(Bt(force)); break;
    case ForceMode::Acceleration: body->applyCentralForce(Bt(force * mass_)); break;
    case ForceMode::Impulse: body->applyCentralImpulse(Bt(force)); break;
    case ForceMode::VelocityChange: body->applyCentralImpulse(Bt(force * mass_)); break;
  }
  // A sleeping body would not respond to the force until something woke it.
  body->activate(true);
}

void Rigidbody::MovePosition(const glm::vec3& p) {
  if (!Finite(p)) throw ArgumentError("a position must be finite");
  // Writes the transform, not the Bullet body, so position() can still give the old place until
  // the world picks up the change.
  if (transform()) transform()->SetPosition(p);
}

void Rigidbody::MoveRotation(const glm::quat& q) {
  if (!std::isfinite(q.w) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z))
    throw ArgumentError("a rotation must be finite");
  // The input need not be of unit length; glm turns a zero quaternion into the identity.
  if (transform()) transform()->SetRotation(glm::normalize(q));
}

bool Rigidbody::IsSleeping() const {
  btRigidBody* body = Rigid();
  // With no body the answer is false, so false does not prove that a body is being simulated.
  return body && !body->isActive();
}

void Rigidbody::WakeUp() {
  if (btRigidBody* body = Rigid()) body->activate(true);
}

void RegisterPhysicsComponents() {
  // The base: GetComponent("Collider") finds any of the shapes below.
  ComponentRegistry::Register<Collider>("Collider");
  ComponentRegistry::Register<BoxCollider>("BoxCollider");
  ComponentRegistry::Register<SphereCollider>("SphereCollider");
  ComponentRegistry::Register<CapsuleCollider>("CapsuleCollider");
  ComponentRegistry::Register<MeshCollider>("MeshCollider");
  ComponentRegistry::Register<Rigidbody>("Rigidbody");
  ComponentRegistry::Register<CharacterController>("CharacterController");
}

}  // namespace engine
