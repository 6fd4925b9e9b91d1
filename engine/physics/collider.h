#pragma once
// Colliders: shapes in the physics world that follow their object's
// transform (position, rotation and scale, plus `center`). A collider joins
// the world while it is enabled on an active object, and leaves it on
// disable and destroy. With a Rigidbody on the same object it moves with the
// body (dynamic) or drives it (kinematic); without one it is static, or, as
// a trigger, a moving sensor that overlaps everything.
//
// Sizes are refused where they are set: a non-finite or negative size throws
// ArgumentError (a scene field naming one fails to load with that message).
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/physics/contacts.h"
#include "engine/reflect/reflect.h"

namespace engine {

class PhysicsWorld;
class Rigidbody;
struct ColliderBody;  // the Bullet side, physics code only

class Collider : public Component {
 public:
  ~Collider() override;

  bool isTrigger() const { return is_trigger_; }
  void SetIsTrigger(bool value);
  const glm::vec3& center() const { return center_; }
  void SetCenter(const glm::vec3& c);
  // Enabled in a live scene: in the world (or waiting for a mesh to be set).
  bool isInWorld() const { return enabled_in_world_; }
  // The Rigidbody on this object, or null.
  Rigidbody* attachedRigidbody() const;
  // World-space bounds (min, max) as the world last saw them.
  std::pair<glm::vec3, glm::vec3> bounds() const;
  // The point on this collider nearest to `point` (the point itself inside).
  glm::vec3 ClosestPoint(const glm::vec3& point) const;

  // For scripts and anyone without a ContactReceiver (contacts.h).
  Event<Collider*> onTriggerEnter;
  Event<Collider*> onTriggerStay;
  Event<Collider*> onTriggerExit;
  Event<const Collision&> onCollisionEnter;
  Event<const Collision&> onCollisionStay;
  Event<const Collision&> onCollisionExit;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  BOOST_DESCRIBE_CLASS(Collider, (), (), (), ())
  // Each shape's own list starts with these, so data sets them on every shape.
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"isTrigger", &Collider::isTrigger, &Collider::SetIsTrigger>,
                      Property<"center", &Collider::center, &Collider::SetCenter>>{};
  }

 protected:
  Collider();
  Collider(const Collider& other);
  // Called when a size changed: the shape is rebuilt if the collider is in the world.
  void ShapeChanged();
  // Out of the world on disable and destroy.
  void LeaveWorld();
  static float CheckedSize(float v, const char* what);
  static glm::vec3 CheckedSize(const glm::vec3& v, const char* what);

 private:
  friend class PhysicsWorld;
  friend struct ColliderBody;
  friend class Rigidbody;
  friend class CharacterController;

  bool is_trigger_ = false;
  bool enabled_in_world_ = false;  // between OnEnable and OnDisable
  glm::vec3 center_{0.0f};
  std::unique_ptr<ColliderBody> body_;  // while in the world
};

class BoxCollider : public Collider {
 public:
  const glm::vec3& size() const { return size_; }
  void SetSize(const glm::vec3& size);

  BOOST_DESCRIBE_CLASS(BoxCollider, (Collider), (), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple_cat(Collider::DescribeProperties(),
                          std::tuple<Property<"size", &BoxCollider::size, &BoxCollider::SetSize>>{});
  }

 private:
  glm::vec3 size_{1.0f};
};

class SphereCollider : public Collider {
 public:
  float radius() const { return radius_; }
  void SetRadius(float r);

  BOOST_DESCRIBE_CLASS(SphereCollider, (Collider), (), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple_cat(Collider::DescribeProperties(),
                          std::tuple<Property<"radius", &SphereCollider::radius, &SphereCollider::SetRadius>>{});
  }

 private:
  float radius_ = 0.5f;
};

// A capsule along its `direction` axis (0 x, 1 y, 2 z): `height` end to end,
// hemispheres included.
class CapsuleCollider : public Collider {
 public:
  float radius() const { return radius_; }
  void SetRadius(float r);
  float height() const { return height_; }
  void SetHeight(float h);
  int direction() const { return direction_; }
  void SetDirection(int axis);

  BOOST_DESCRIBE_CLASS(CapsuleCollider, (Collider), (), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple_cat(Collider::DescribeProperties(),
                          std::tuple<Property<"radius", &CapsuleCollider::radius, &CapsuleCollider::SetRadius>,
                                     Property<"height", &CapsuleCollider::height, &CapsuleCollider::SetHeight>,
                                     Property<"direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection>>{});
  }

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// A triangle mesh in the object's local space (static geometry; on a
// dynamic body it collides as its convex hull).
class MeshCollider : public Collider {
 public:
  const std::vector<glm::vec3>& vertices() const { return vertices_; }
  const std::vector<int>& triangles() const { return triangles_; }
  // ArgumentError for a non-finite vertex, an index count not a multiple of
  // three or an index out of range.
  void SetMesh(std::vector<glm::vec3> vertices, std::vector<int> triangles);
  void SetVertices(std::vector<glm::vec3> vertices);
  void SetTriangles(std::vector<int> triangles);

  BOOST_DESCRIBE_CLASS(MeshCollider, (Collider), (), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple_cat(Collider::DescribeProperties(),
                          std::tuple<Property<"vertices", &MeshCollider::vertices, &MeshCollider::SetVertices>,
                                     Property<"triangles", &MeshCollider::triangles, &MeshCollider::SetTriangles>>{});
  }

 private:
  std::vector<glm::vec3> vertices_;
  std::vector<int> triangles_;
};

void RegisterPhysicsComponents();

}  // namespace engine
