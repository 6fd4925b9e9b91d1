#pragma once
// An agent that walks the scene's navigation mesh toward a destination,
// steered by the Detour crowd (agents avoid each other), one crowd update per
// fixed step of game time. The agent owns its object's position: it places
// the transform on the mesh after each update and turns it toward its
// velocity by at most angularSpeed degrees a second. It stops (and forgets
// the destination) once within stoppingDistance of it.
#include <glm/vec3.hpp>

#include <tuple>

#include "engine/core/component.h"
#include "engine/reflect/reflect.h"

namespace engine {

class NavWorld;

class NavMeshAgent : public Component {
 public:
  NavMeshAgent() = default;
  NavMeshAgent(const NavMeshAgent& other);
  ~NavMeshAgent() override;

  float speed() const { return speed_; }
  void SetSpeed(float v);
  float acceleration() const { return acceleration_; }
  void SetAcceleration(float v);
  float angularSpeed() const { return angular_speed_; }
  void SetAngularSpeed(float v);
  float stoppingDistance() const { return stopping_distance_; }
  void SetStoppingDistance(float v);
  float radius() const { return radius_; }
  void SetRadius(float v);
  float height() const { return height_; }
  void SetHeight(float v);

  // False ("no path") without a mesh or when the destination is off it;
  // a reachable point nearest the destination is used when the destination
  // itself cannot be reached.
  bool SetDestination(const glm::vec3& target);
  const glm::vec3& destination() const { return destination_; }
  bool hasPath() const { return has_path_; }
  void ResetPath();
  // A stopped agent keeps its destination and brakes.
  bool isStopped() const { return stopped_; }
  void SetIsStopped(bool value);
  // Along the path; infinity without one.
  float remainingDistance() const;
  glm::vec3 velocity() const;
  // Moves the agent to the nearest point on the mesh at once (no path is
  // kept); false without a mesh or off it.
  bool Warp(const glm::vec3& position);
  bool isOnNavMesh() const { return slot_ >= 0; }

  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(NavMeshAgent, (), (), (), ())
  static constexpr auto DescribeProperties() {
    return std::tuple<Property<"speed", &NavMeshAgent::speed, &NavMeshAgent::SetSpeed>,
                      Property<"acceleration", &NavMeshAgent::acceleration, &NavMeshAgent::SetAcceleration>,
                      Property<"angularSpeed", &NavMeshAgent::angularSpeed, &NavMeshAgent::SetAngularSpeed>,
                      Property<"stoppingDistance", &NavMeshAgent::stoppingDistance, &NavMeshAgent::SetStoppingDistance>,
                      Property<"radius", &NavMeshAgent::radius, &NavMeshAgent::SetRadius>,
                      Property<"height", &NavMeshAgent::height, &NavMeshAgent::SetHeight>>{};
  }

 private:
  friend class NavWorld;
  void PushParams();

  float speed_ = 3.5f;
  float acceleration_ = 8.0f;
  float angular_speed_ = 120.0f;
  float stopping_distance_ = 0.0f;
  float radius_ = 0.5f;
  float height_ = 2.0f;
  glm::vec3 destination_{0.0f};
  bool has_path_ = false;
  bool stopped_ = false;
  bool enabled_in_world_ = false;
  int slot_ = -1;  // in the crowd
};

}  // namespace engine
