#pragma once
// A rigid body for the collider on its object (the first one). Dynamic
// bodies fall with the world's gravity and are moved by the solver, one
// fixed step at a time, their transforms written back after each step;
// kinematic bodies follow their transforms (or MovePosition) and push
// dynamic ones. A dynamic body with no collider on its object is a point
// mass: it falls, keeps its velocity and takes forces, and touches nothing.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <tuple>

#include "engine/core/component.h"
#include "engine/reflect/reflect.h"

class btRigidBody;

namespace engine {

class Collider;
struct FreeBody;  // the Bullet side of a body without a collider

enum class ForceMode { Force, Impulse, Acceleration, VelocityChange };
BOOST_DESCRIBE_ENUM(ForceMode, Force, Impulse, Acceleration, VelocityChange)

class Rigidbody : public Component {
 public:
  Rigidbody();
  Rigidbody(const Rigidbody& other);
  ~Rigidbody() override;

  float mass() const { return mass_; }
  void SetMass(float m);  // ArgumentError unless finite and > 0
  bool isKinematic() const { return is_kinematic_; }
  void SetIsKinematic(bool value);
  bool useGravity() const { return use_gravity_; }
  void SetUseGravity(bool value);
  float drag() const { return drag_; }
  void SetDrag(float d);  // ArgumentError unless finite and >= 0
  float angularDrag() const { return angular_drag_; }
  void SetAngularDrag(float d);
  bool freezeRotation() const { return freeze_rotation_; }
  void SetFreezeRotation(bool value);

  glm::vec3 velocity() const;
  void SetVelocity(const glm::vec3& v);
  glm::vec3 angularVelocity() const;
  void SetAngularVelocity(const glm::vec3& v);
  glm::vec3 position() const;

  void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
  // Kinematic bodies: where the body is at the next step (a dynamic body is
  // teleported there).
  void MovePosition(const glm::vec3& position);
  void MoveRotation(const glm::quat& rotation);
  bool IsSleeping() const;
  void WakeUp();

  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(Rigidbody, (), (), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"mass", &Rigidbody::mass, &Rigidbody::SetMass>,
                      Property<"isKinematic", &Rigidbody::isKinematic, &Rigidbody::SetIsKinematic>,
                      Property<"useGravity", &Rigidbody::useGravity, &Rigidbody::SetUseGravity>,
                      Property<"drag", &Rigidbody::drag, &Rigidbody::SetDrag>,
                      Property<"angularDrag", &Rigidbody::angularDrag, &Rigidbody::SetAngularDrag>,
                      Property<"freezeRotation", &Rigidbody::freezeRotation, &Rigidbody::SetFreezeRotation>>{};
  }

 private:
  friend class PhysicsWorld;
  friend struct ColliderBody;
  friend class Collider;
  // The collider whose body this is, or null.
  Collider* BodyCollider() const;
  // The Bullet body: the collider's, or the point mass's, or null.
  btRigidBody* Rigid() const;
  // Makes or drops the point mass as the object's colliders come and go;
  // a new one starts at `velocity` when given.
  void UpdateFreeBody(const glm::vec3* velocity = nullptr);
  void Rebuild();

  float mass_ = 1.0f;
  float drag_ = 0.0f;
  float angular_drag_ = 0.05f;
  bool is_kinematic_ = false;
  bool use_gravity_ = true;
  bool freeze_rotation_ = false;
  glm::vec3 pending_velocity_{0.0f};  // set before the body exists
  std::unique_ptr<FreeBody> free_;    // while a point mass
};

}  // namespace engine
