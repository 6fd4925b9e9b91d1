// The physics classes as scripts see them (namespace engine).
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "lua/lua.h"

namespace {

using engine::Collider;
using engine::Physics;
using engine::QueryTriggerInteraction;
using engine::RaycastHit;

// Scripts pass masks as integers (negative when bit 31 is set) and a bool
// for "hit triggers too".
std::uint32_t Mask(std::int64_t m) { return static_cast<std::uint32_t>(m & 0xffffffff); }
// Scripts have a plain bool where C++ has the enum: true gives Collide and false gives Ignore,
// which is also what the ray and sphere casts use when the argument is left out.
QueryTriggerInteraction Triggers(bool hit) { return hit ? QueryTriggerInteraction::Collide : QueryTriggerInteraction::Ignore; }

}  // namespace

// Member pointers carry no default arguments, so each shorter argument list of a query is
// registered as its own overload, and its lambda lets the C++ defaults of physics.h fill the rest.
// A new default there therefore reaches scripts by itself.
OSTREL_SCRIPT_CLASSES(physics) {
  using namespace ostrel::lua;
  using engine::CharacterController;
  using engine::Collision;
  using engine::Rigidbody;

  // Getters only, so a script can't alter a hit. The three objects are passed on as Refs, so a hit
  // that a script keeps reads null for them once they are destroyed.
  Class<RaycastHit>("engine", "RaycastHit")
      .Property("collider", [](const RaycastHit& h) { return h.collider; })
      .Property("rigidbody", [](const RaycastHit& h) { return h.rigidbody; })
      .Property("transform", [](const RaycastHit& h) { return h.transform; })
      .Property("point", [](const RaycastHit& h) { return h.point; })
      .Property("normal", [](const RaycastHit& h) { return h.normal; })
      .Property("distance", [](const RaycastHit& h) { return h.distance; });

  // Scripts get the same one-sided view as C++ receivers. The contacts array is not exposed as a
  // whole, because only its first contactCount entries are filled; the two methods below read it
  // by index.
  Class<Collision>("engine", "Collision")
      .Property("collider", [](const Collision& c) { return c.collider; })
      .Property("rigidbody", [](const Collision& c) { return c.rigidbody; })
      .Property("gameObject", [](const Collision& c) { return c.gameObject; })
      .Property("relativeVelocity", [](const Collision& c) { return c.relativeVelocity; })
      .Property("impulse", [](const Collision& c) { return c.impulse; })
      .Property("contactCount", [](const Collision& c) { return c.contactCount; })
      .Method("GetContactPoint", [](const Collision& c, int i) {
        // The array has four slots whatever the count, so an index is checked against
        // contactCount. With two contacts, 0 and 1 are valid, while 2 throws instead of returning
        // an empty point.
        if (i < 0 || i >= c.contactCount) throw engine::ArgumentError("no contact point " + std::to_string(i));
        return c.contacts[static_cast<std::size_t>(i)].point;
      })
      .Method("GetContactNormal", [](const Collision& c, int i) {
        // The same range as GetContactPoint, so one loop from 0 to contactCount - 1 can read both.
        // The normal points toward the side that received the collision.
        if (i < 0 || i >= c.contactCount) throw engine::ArgumentError("no contact point " + std::to_string(i));
        return c.contacts[static_cast<std::size_t>(i)].normal;
      });

  // Every call goes to the static methods of Physics and so to the current application's world. A
  // query without an application throws InvalidOperationError, unless its arguments already make
  // it hit nothing.
  Class<Physics>("engine", "Physics")
      .Static("Raycast", [](glm::vec3 o, glm::vec3 d) { return Physics::Raycast(o, d); })
      .Static("Raycast", [](glm::vec3 o, glm::vec3 d, float max) { return Physics::Raycast(o, d, max); })
      .Static("Raycast", [](glm::vec3 o, glm::vec3 d, float max, std::int64_t mask) {
        // Mask keeps the low 32 bits: -1 becomes 0xffffffff, which is every layer, and 4 picks
        // layer 2 alone.
        return Physics::Raycast(o, d, max, Mask(mask));
      })
      .Static("Raycast", [](glm::vec3 o, glm::vec3 d, float max, std::int64_t mask, bool triggers) {
        return Physics::Raycast(o, d, max, Mask(mask), Triggers(triggers));
      })
      .Static("RaycastAll", [](glm::vec3 o, glm::vec3 d) { return Physics::RaycastAll(o, d); })
      .Static("RaycastAll", [](glm::vec3 o, glm::vec3 d, float max) { return Physics::RaycastAll(o, d, max); })
      .Static("RaycastAll", [](glm::vec3 o, glm::vec3 d, float max, std::int64_t mask) {
        return Physics::RaycastAll(o, d, max, Mask(mask));
      })
      .Static("RaycastAll", [](glm::vec3 o, glm::vec3 d, float max, std::int64_t mask, bool triggers) {
        return Physics::RaycastAll(o, d, max, Mask(mask), Triggers(triggers));
      })
      .Static("SphereCast", [](glm::vec3 o, float r, glm::vec3 d) { return Physics::SphereCast(o, r, d); })
      .Static("SphereCast", [](glm::vec3 o, float r, glm::vec3 d, float max) { return Physics::SphereCast(o, r, d, max); })
      .Static("SphereCast", [](glm::vec3 o, float r, glm::vec3 d, float max, std::int64_t mask) {
        // There is no overload with a trigger flag, so a sphere cast from a script keeps the C++
        // default and passes through triggers.
        return Physics::SphereCast(o, r, d, max, Mask(mask));
      })
      .Static("OverlapSphere", [](glm::vec3 c, float r) { return Physics::OverlapSphere(c, r); })
      .Static("OverlapSphere", [](glm::vec3 c, float r, std::int64_t mask) {
        // Overlap queries default to Collide, the reverse of the casts, so scripts get triggers in
        // this list too.
        return Physics::OverlapSphere(c, r, Mask(mask));
      })
      .Static("OverlapBox", [](glm::vec3 c, glm::vec3 half) { return Physics::OverlapBox(c, half); })
      .Static("OverlapBox", [](glm::vec3 c, glm::vec3 half, std::int64_t mask) {
        // The orientation comes before the mask in the C++ signature, so the identity rotation has
        // to be written out. For scripts the box is therefore always aligned to the world axes.
        return Physics::OverlapBox(c, half, glm::quat(1, 0, 0, 0), Mask(mask));
      })
      .Static("IgnoreLayerCollision", [](int a, int b, bool ignore) { Physics::IgnoreLayerCollision(a, b, ignore); })
      .Static("GetIgnoreLayerCollision", &Physics::GetIgnoreLayerCollision)
      .Static("SyncTransforms", &Physics::SyncTransforms)
      .StaticProperty("gravity", &Physics::gravity, &Physics::SetGravity);

  // The events are members of the collider itself, and CallReceivers in physics_world.cpp raises
  // them after the object's ContactReceiver components. A handler of onTriggerExit must be ready
  // for a null partner, which is how the exit of a destroyed one arrives.
  Class<Collider>("engine", "Collider")
      .Base<engine::Component>()
      .Property("attachedRigidbody", &Collider::attachedRigidbody)
      .Method("ClosestPoint", &Collider::ClosestPoint)
      .Event("onTriggerEnter", &Collider::onTriggerEnter)
      .Event("onTriggerStay", &Collider::onTriggerStay)
      .Event("onTriggerExit", &Collider::onTriggerExit)
      .Event("onCollisionEnter", &Collider::onCollisionEnter)
      .Event("onCollisionStay", &Collider::onCollisionStay)
      .Event("onCollisionExit", &Collider::onCollisionExit);
  // The four shapes add no members of their own for scripts. They are registered so that each is a
  // type of its own, with the members and events of Collider through the base.
  Class<engine::BoxCollider>("engine", "BoxCollider").Base<Collider>();
  Class<engine::SphereCollider>("engine", "SphereCollider").Base<Collider>();
  Class<engine::CapsuleCollider>("engine", "CapsuleCollider").Base<Collider>();
  Class<engine::MeshCollider>("engine", "MeshCollider").Base<Collider>();

  // Velocities can be read and written, but position has no setter here; a script moves the body
  // through MovePosition or its transform.
  Class<Rigidbody>("engine", "Rigidbody")
      .Base<engine::Component>()
      .Property("velocity", &Rigidbody::velocity, &Rigidbody::SetVelocity)
      .Property("angularVelocity", &Rigidbody::angularVelocity, &Rigidbody::SetAngularVelocity)
      .Property("position", &Rigidbody::position)
      .Method("AddForce", [](Rigidbody& rb, glm::vec3 f) { rb.AddForce(f); })
      .Method("AddForce", [](Rigidbody& rb, glm::vec3 f, int mode) {
        // The mode arrives as a plain integer and is cast to the enum unchecked, so a value such
        // as 4 has to be stopped before the cast.
        if (mode < 0 || mode > 3) throw engine::ArgumentError("ForceMode is 0-3");
        rb.AddForce(f, static_cast<engine::ForceMode>(mode));
      })
      .Method("MovePosition", &Rigidbody::MovePosition)
      .Method("IsSleeping", &Rigidbody::IsSleeping)
      .Method("WakeUp", &Rigidbody::WakeUp);
  Enum<engine::ForceMode>("engine", "ForceMode");

  // The base is Collider, so a controller also has the contact events and ClosestPoint. Move and
  // collisionFlags are cast to int, so scripts receive the flags as ordinary numbers.
  Class<CharacterController>("engine", "CharacterController")
      .Base<Collider>()
      .Method("Move", [](CharacterController& cc, glm::vec3 m) { return static_cast<int>(cc.Move(m)); })
      .Method("SimpleMove", &CharacterController::SimpleMove)
      .Property("isGrounded", &CharacterController::isGrounded)
      .Property("velocity", [](const CharacterController& cc) { return cc.velocity(); })
      .Property("collisionFlags", [](const CharacterController& cc) { return static_cast<int>(cc.collisionFlags()); });
}
