/*
 * Checks the spatial queries of Physics (rays, sphere sweeps, overlaps) and the lookup of
 * colliders by type name against a few hand-placed shapes whose hit distances can be worked out on
 * paper. Each test builds its scene through the fixture's helper, then queries it straight away;
 * no test advances the application, so the queries must see colliders as soon as they are added or
 * changed. Layer names are process-wide state, which is why the fixture resets the process on both
 * sides of a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/assets/component_registry.h"
#include "engine/base/errors.h"
#include "engine/base/layers.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/runtime/application.h"

namespace engine {
namespace {

class PhysicsQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessReset::ResetAll();
    LayerMask::SetLayerName(8, "Ground");
    LayerMask::SetLayerName(9, "Enemy");
  }
  void TearDown() override { ProcessReset::ResetAll(); }

  // The collider is added after position and layer are set, so it starts out in its final place.
  // Without a layer argument the object goes on layer 0, which the masks below rely on.
  template <class C>
  C* Place(const std::string& name, glm::vec3 at, int layer = 0) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPosition(at);
    go->SetLayer(layer);
    return go->AddComponent<C>();
  }

  Application app;
};

// Lookups by the base name find every shape; the base itself is never made.
TEST_F(PhysicsQueries, ColliderIsFoundByItsBaseName) {
  // The lookups below go by type name through ComponentRegistry, so the physics types are
  // registered first. The other tests use the C++ types directly and do without this.
  RegisterPhysicsComponents();
  auto* sphere = Place<SphereCollider>("thing", {0, 0, 0});
  GameObject* go = sphere->gameObject();
  go->AddComponent<Rigidbody>();
  auto* cc = go->AddComponent<CharacterController>();
  EXPECT_EQ(ComponentRegistry::GetComponent(*go, "Collider"), sphere);
  // The Rigidbody added between the two is left out, and the CharacterController counts as a
  // Collider. The order is that of adding.
  EXPECT_EQ(ComponentRegistry::GetComponents(*go, "Collider"), (std::vector<Component*>{sphere, cc}));
  EXPECT_EQ(ComponentRegistry::GetValue(*sphere, "isTrigger"), FieldValue(false));
  EXPECT_THROW(ComponentRegistry::Add(*go, "Collider"), ArgumentError);
  // Every shape takes the base's fields from data.
  const auto fields = boost::json::parse(R"({"isTrigger": true, "center": [0, 1, 0], "radius": 2})");
  auto* zone = dynamic_cast<SphereCollider*>(ComponentRegistry::Add(*GameObject::Create("zone"), "SphereCollider", &fields));
  ASSERT_NE(zone, nullptr);
  EXPECT_TRUE(zone->isTrigger());
  EXPECT_EQ(zone->center(), glm::vec3(0, 1, 0));
  EXPECT_EQ(zone->radius(), 2.0f);
  EXPECT_EQ(go->GetComponents<Collider>().size(), 2u);
}

// A row of hand-placed colliders along +z: a box at z=5 (Ground), a sphere at
// z=10 (Enemy), a trigger box at z=15, a box on "Ignore Raycast" at z=2.5.
TEST_F(PhysicsQueries, RaysHitTheNearestColliderTheMaskAllows) {
  // Boxes are one unit wide by default, so a ray from the origin meets the near face half a unit
  // before the centre: 5 - 0.5 = 4.5 here, 15 - 0.5 = 14.5 for the trigger and 2.5 - 0.5 = 2 for
  // the ignored one. The sphere of radius 1 is met at 10 - 1 = 9, just beyond the 8.9 of the "too
  // short" case.
  Place<BoxCollider>("box", {0, 0, 5}, 8);
  Place<SphereCollider>("sphere", {0, 0, 10}, 9)->SetRadius(1);
  Place<BoxCollider>("trigger", {0, 0, 15})->SetIsTrigger(true);
  Place<BoxCollider>("ignored", {0, 0, 2.5f}, LayerMask::kIgnoreRaycast);

  struct Case {
    const char* what;
    std::uint32_t mask;
    QueryTriggerInteraction triggers;
    float maxDistance;
    const char* want;  // nullptr: no hit
    float distance;
  } cases[] = {
      {"default mask skips Ignore Raycast", LayerMask::kDefaultRaycastLayers, QueryTriggerInteraction::Ignore, 100,
       "box", 4.5f},
      {"all layers", LayerMask::kAllLayers, QueryTriggerInteraction::Ignore, 100, "ignored", 2.0f},
      {"enemy only", LayerMask::GetMask({"Enemy"}), QueryTriggerInteraction::Ignore, 100, "sphere", 9.0f},
      {"too short", LayerMask::GetMask({"Enemy"}), QueryTriggerInteraction::Ignore, 8.9f, nullptr, 0},
      {"triggers ignored", 1u << 0, QueryTriggerInteraction::Ignore, 100, nullptr, 0},
      {"triggers asked for", 1u << 0, QueryTriggerInteraction::Collide, 100, "trigger", 14.5f},
      {"empty mask", 0, QueryTriggerInteraction::Collide, 100, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto hit = Physics::Raycast({0, 0, 0}, {0, 0, 1}, c.maxDistance, c.mask, c.triggers);
    // A case without a wanted name ends here, since the checks below read through the hit.
    if (!c.want) {
      EXPECT_FALSE(hit.has_value());
      continue;
    }
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->collider->gameObject()->name(), c.want);
    EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
    // The ray starts at the origin and runs along +z, so the z of the hit point equals the
    // distance.
    EXPECT_NEAR(hit->point.z, c.distance, 1e-3f);
    EXPECT_NEAR(hit->normal.z, -1.0f, 1e-3f);
  }

  auto all = Physics::RaycastAll({0, 0, 0}, {0, 0, 1}, 100, LayerMask::kAllLayers, QueryTriggerInteraction::Collide);
  std::vector<std::string> names;
  for (const auto& h : all) names.push_back(h.collider->gameObject()->name());
  // The "ignored" box was created last but is listed first: hits are sorted by distance, not by
  // creation.
  EXPECT_EQ(names, (std::vector<std::string>{"ignored", "box", "sphere", "trigger"}));
}

TEST_F(PhysicsQueries, RaysFollowMovedAndDisabledColliders) {
  auto* box = Place<BoxCollider>("box", {0, 0, 5});
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}));
  // No step runs between the move and the next ray, so a changed transform has to reach the query
  // by itself. The same goes for the enabling, layer and destroy changes that follow.
  box->transform()->SetPosition({3, 0, 5});
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}));
  EXPECT_TRUE(Physics::Raycast({3, 0, 0}, {0, 0, 1}));
  box->SetEnabled(false);
  EXPECT_FALSE(Physics::Raycast({3, 0, 0}, {0, 0, 1}));
  box->SetEnabled(true);
  box->gameObject()->SetLayer(9);
  EXPECT_FALSE(Physics::Raycast({3, 0, 0}, {0, 0, 1}, 100, LayerMask::GetMask({"Ground"})));
  EXPECT_TRUE(Physics::Raycast({3, 0, 0}, {0, 0, 1}, 100, LayerMask::GetMask({"Enemy"})));
  Object::DestroyImmediate(box->gameObject());
  EXPECT_FALSE(Physics::Raycast({3, 0, 0}, {0, 0, 1}));
}

TEST_F(PhysicsQueries, ScaledAndRotatedShapesAndBadRays) {
  auto* box = Place<BoxCollider>("box", {0, 0, 10});
  box->transform()->SetLocalScale({1, 1, 4});  // z from 8 to 12
  auto hit = Physics::Raycast({0, 0, 0}, {0, 0, 2});  // direction need not be unit
  ASSERT_TRUE(hit);
  // Distance is in world units, not in multiples of the direction's length: with a direction of
  // length 2 the near face at z = 8 still reads 8, not 4.
  EXPECT_NEAR(hit->distance, 8.0f, 1e-3f);
  auto* cap = Place<CapsuleCollider>("capsule", {5, 0, 0});  // upright, height 2, radius 0.5
  auto down = Physics::Raycast({5, 10, 0}, {0, -1, 0});
  ASSERT_TRUE(down);
  EXPECT_EQ(down->collider, cap);
  // Half the height of 2 above the centre at y = 0 puts the top at y = 1.
  EXPECT_NEAR(down->point.y, 1.0f, 1e-3f);
  // A zero direction, a NaN direction and a negative length each give no hit instead of throwing.
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 0}));
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, NAN}));
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, -1));
  // A ray that starts inside a collider does not hit it.
  auto inside = Physics::Raycast({0, 0, 10}, {0, 0, 1});
  EXPECT_FALSE(inside);
}

TEST_F(PhysicsQueries, MeshCollidersAndSweeps) {
  auto* floor = Place<MeshCollider>("floor", {0, 0, 0}, 8);
  // Both triangles are wound so that their normals point to +y, towards the ray and the sweep that
  // come from above.
  floor->SetMesh({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}, {0, 2, 1, 0, 3, 2});
  auto hit = Physics::Raycast({1, 5, 1}, {0, -1, 0});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 5.0f, 1e-3f);
  EXPECT_NEAR(hit->normal.y, 1.0f, 1e-3f);
  auto sweep = Physics::SphereCast({1, 5, 1}, 0.5f, {0, -1, 0});
  ASSERT_TRUE(sweep);
  // The sweep reports how far the sphere's centre travels: from y = 5 it touches the floor at y =
  // 0.5, after 4.5. The tolerance is wider than for rays.
  EXPECT_NEAR(sweep->distance, 4.5f, 2e-2f);
  // With a single vertex only index 0 is valid, so index 1 is refused.
  EXPECT_THROW(floor->SetMesh({{0, 0, 0}}, {0, 0, 1}), ArgumentError);
}

TEST_F(PhysicsQueries, OverlapsListTouchingCollidersInCreationOrder) {
  auto* a = Place<SphereCollider>("a", {0, 0, 0});
  // Its near face is at x = 1.2 - 0.5 = 0.7, inside the query radius of 1, although its centre
  // lies outside.
  auto* b = Place<BoxCollider>("b", {1.2f, 0, 0}, 9);
  Place<BoxCollider>("far", {10, 0, 0});
  auto* t = Place<SphereCollider>("t", {-1, 0, 0});
  t->SetIsTrigger(true);
  // With default arguments the trigger is listed too; leaving it out takes an explicit Ignore, as
  // in the next check.
  EXPECT_EQ(Physics::OverlapSphere({0, 0, 0}, 1.0f), (std::vector<Collider*>{a, b, t}));
  EXPECT_EQ(Physics::OverlapSphere({0, 0, 0}, 1.0f, LayerMask::kAllLayers, QueryTriggerInteraction::Ignore),
            (std::vector<Collider*>{a, b}));
  EXPECT_EQ(Physics::OverlapSphere({0, 0, 0}, 1.0f, LayerMask::GetMask({"Enemy"})), (std::vector<Collider*>{b}));
  EXPECT_EQ(Physics::OverlapBox({10, 0, 0}, {0.6f, 0.6f, 0.6f}).size(), 1u);
  EXPECT_TRUE(Physics::OverlapBox({5, 5, 5}, {0.5f, 0.5f, 0.5f}).empty());
}

TEST_F(PhysicsQueries, NonFiniteSizesAreRefusedWhereSet) {
  auto* box = Place<BoxCollider>("box", {0, 0, 0});
  auto* sphere = Place<SphereCollider>("s", {5, 0, 0});
  auto* cap = Place<CapsuleCollider>("c", {9, 0, 0});
  EXPECT_THROW(box->SetSize({1, NAN, 1}), ArgumentError);
  EXPECT_THROW(box->SetSize({1, INFINITY, 1}), ArgumentError);
  // A negative radius is finite but refused all the same.
  EXPECT_THROW(sphere->SetRadius(-1), ArgumentError);
  EXPECT_THROW(cap->SetHeight(NAN), ArgumentError);
  EXPECT_THROW(box->SetCenter({NAN, 0, 0}), ArgumentError);
  EXPECT_EQ(box->size(), glm::vec3(1.0f));  // unchanged
  // After the refused calls the box still answers queries with its old shape.
  EXPECT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}));
}

}  // namespace
}  // namespace engine
