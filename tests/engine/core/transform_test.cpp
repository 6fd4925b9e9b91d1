/*
 * Checks the arithmetic between local and world space and the upkeep of the parent and child tree.
 * A point goes to world space by scale, then rotation, then translation, and the inverse undoes
 * these in reverse; the tests set local values and compare world values, or the other way round.
 * Changing the parent either recomputes the local values to hold the world ones or keeps the local
 * values as they are. It can also switch objects on or off, since activity depends on the parents.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "tests/engine/core/core_test_support.h"

using engine::GameObject;
using engine::Transform;

namespace {

// Compares each axis with an absolute tolerance, because rotations leave small rounding errors,
// and prints both vectors on failure.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
  EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, eps))) << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                                        << ", " << b.y << ", " << b.z << ")";
}

class TransformTest : public ::testing::Test {
 protected:
  enginetest::LogCapture log;
  engine::SceneManager scenes;
};

TEST_F(TransformTest, WorldValuesUnderARotatedScaledParent) {
  Transform* parent = GameObject::Create("p")->transform();
  parent->SetLocalPosition({10, 0, 0});
  parent->SetLocalEulerAngles({0, 90, 0});  // +z turns into +x
  parent->SetLocalScale({2, 2, 2});
  Transform* child = GameObject::Create("c", parent)->transform();
  child->SetLocalPosition({0, 0, 1});
  // Scaling {0, 0, 1} by 2 gives {0, 0, 2}, the turn makes it {2, 0, 0}, and the parent's position
  // brings it to {12, 0, 0}.
  ExpectNear(child->position(), {12, 0, 0});
  ExpectNear(child->lossyScale(), {2, 2, 2});
  ExpectNear(child->forward(), {1, 0, 0});
  ExpectNear(parent->TransformPoint({0, 1, 1}), {12, 2, 0});
  ExpectNear(parent->InverseTransformPoint({12, 2, 0}), {0, 1, 1});

  child->SetPosition({10, 4, 0});
  // {10, 4, 0} less the parent's position is {0, 4, 0}; the turn about y leaves it alone, and
  // dividing by the scale of 2 gives {0, 2, 0}.
  ExpectNear(child->localPosition(), {0, 2, 0});
  child->SetRotation(Transform::Euler({0, 90, 0}));
  // The world rotation equals the parent's, so nothing remains for the local one.
  ExpectNear(child->localEulerAngles(), {0, 0, 0});
}

TEST_F(TransformTest, EulerAnglesRoundTripInZxyOrder) {
  Transform* t = GameObject::Create()->transform();
  const glm::vec3 cases[] = {{0, 0, 0}, {30, 0, 0}, {0, 45, 0}, {0, 0, 60}, {10, 20, 30}, {350, 200, 15}};
  for (const glm::vec3& e : cases) {
    t->SetLocalEulerAngles(e);
    glm::quat back = Transform::Euler(t->localEulerAngles());
    // A quaternion and its negative are the same rotation, hence the absolute value. Comparing
    // rotations instead of angles also accepts a different set of angles for the same turn.
    EXPECT_NEAR(std::abs(glm::dot(back, t->localRotation())), 1.0f, 1e-5f) << e.x << " " << e.y << " " << e.z;
  }
  // z is applied first, then x, then y.
  t->SetLocalEulerAngles({90, 90, 0});
  // x turns +z into -y, which y then leaves alone. With y first the result would have been +x.
  ExpectNear(t->forward(), {0, -1, 0});
  t->SetLocalEulerAngles({0, 90, 90});
  // z turns +y into -x, and y then turns that into +z. With y first, up would have ended at -x.
  ExpectNear(t->up(), {0, 0, 1});
}

TEST_F(TransformTest, SetParentKeepsWorldValuesOrLocalValues) {
  Transform* parent = GameObject::Create("p")->transform();
  parent->SetLocalPosition({5, 0, 0});
  parent->SetLocalEulerAngles({0, 0, 90});
  parent->SetLocalScale({2, 2, 2});

  Transform* a = GameObject::Create("a")->transform();
  a->SetLocalPosition({1, 2, 3});
  a->SetLocalScale({4, 4, 4});
  // By default the world values are held, so the local ones are recomputed: the local scale
  // becomes 4 / 2 = 2.
  a->SetParent(parent);
  ExpectNear(a->position(), {1, 2, 3});
  ExpectNear(a->lossyScale(), {4, 4, 4});
  ExpectNear(a->eulerAngles(), {0, 0, 0});

  Transform* b = GameObject::Create("b")->transform();
  b->SetLocalPosition({1, 0, 0});
  b->SetParent(parent, false);
  ExpectNear(b->localPosition(), {1, 0, 0});
  // {1, 0, 0} scaled by 2 is {2, 0, 0}, the turn about z makes it {0, 2, 0}, and adding {5, 0, 0}
  // gives {5, 2, 0}.
  ExpectNear(b->position(), {5, 2, 0});

  b->SetParent(nullptr);
  ExpectNear(b->position(), {5, 2, 0});
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_EQ(b->gameObject()->scene(), scenes.GetActiveScene());
}

TEST_F(TransformTest, HierarchyOrderFindAndCycles) {
  Transform* root = GameObject::Create("root")->transform();
  Transform* a = GameObject::Create("a", root)->transform();
  Transform* b = GameObject::Create("b", root)->transform();
  Transform* c = GameObject::Create("c", b)->transform();
  GameObject::Create("c", b);  // a second "c": the first one wins

  // Counts direct children only; both objects named "c" belong to b.
  EXPECT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->GetChild(1), b);
  // An index past the end gives null.
  EXPECT_EQ(root->GetChild(2), nullptr);
  EXPECT_EQ(root->Find("b/c"), c);
  EXPECT_EQ(root->Find("a"), a);
  EXPECT_EQ(root->Find("b/x"), nullptr);
  EXPECT_EQ(root->Find("c"), nullptr) << "only direct paths";
  EXPECT_EQ(c->root(), root);
  EXPECT_TRUE(c->IsChildOf(root));
  EXPECT_FALSE(root->IsChildOf(c));

  b->SetSiblingIndex(0);
  EXPECT_EQ(root->GetChild(0), b);
  // Moving b to the front pushed a from 0 to 1.
  EXPECT_EQ(a->GetSiblingIndex(), 1);
  b->SetAsLastSibling();
  EXPECT_EQ(b->GetSiblingIndex(), 1);

  // Refused with a log message, and root keeps having no parent.
  root->SetParent(c);  // would make a cycle
  EXPECT_EQ(root->parent(), nullptr);
  EXPECT_TRUE(log.Contains("child of itself"));

  a->SetParent(c);
  // a left root for c, so only b remains directly below root.
  EXPECT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->Find("b/c/a"), a);
}

TEST_F(TransformTest, ReparentingUnderAnInactiveParentDisables) {
  enginetest::journal().Clear();
  GameObject* off = GameObject::Create("off");
  off->SetActive(false);
  GameObject* g = GameObject::Create("g");
  g->AddComponent<enginetest::Recorder>("g");
  // g's own flag stays set, but its new parent is inactive, so the move alone brings OnDisable.
  g->transform()->SetParent(off->transform());
  EXPECT_FALSE(g->activeInHierarchy());
  // Back at the top level g is active again and gets OnEnable, without a second Awake.
  g->transform()->SetParent(nullptr);
  EXPECT_EQ(enginetest::journal().lines,
            (std::vector<std::string>{"g.Awake", "g.OnEnable", "g.OnDisable", "g.OnEnable"}));
}

}  // namespace
