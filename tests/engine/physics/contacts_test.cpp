#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/assets/component_registry.h"
#include "engine/base/errors.h"
#include "engine/base/layers.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/contacts.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/runtime/application.h"

namespace engine {
namespace {

std::vector<std::string>* g_log = nullptr;

// Writes "<object> <event> <other>" for every contact call it receives, and
// runs an optional action on the first matching call.
class Recorder : public Component, public ContactReceiver {
 public:
  std::function<void(Collider&)> onEnter;
  std::function<void(Collider*)> onExit;
  void OnTriggerEnter(Collider& o) override {
    Log("TriggerEnter", o);
    if (onEnter) onEnter(o);
  }
  void OnTriggerStay(Collider& o) override { Log("TriggerStay", o); }
  void OnTriggerExit(Collider* o) override {
    Log("TriggerExit", o);
    if (onExit) onExit(o);
  }
  void OnCollisionEnter(const Collision& c) override { Log("CollisionEnter", c.collider.get()); }
  void OnCollisionStay(const Collision& c) override { Log("CollisionStay", c.collider.get()); }
  void OnCollisionExit(const Collision& c) override {
    Log("CollisionExit", c.collider.get());
    if (!c.collider && (c.gameObject || c.rigidbody)) g_log->push_back("a destroyed partner's handles still read");
  }

 private:
  // A partner that is gone reads "(destroyed)".
  void Log(const char* what, Collider* o) {
    g_log->push_back(gameObject()->name() + " " + what + " " + (o ? o->gameObject()->name() : "(destroyed)"));
  }
  void Log(const char* what, Collider& o) { Log(what, &o); }
};

class Contacts : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessReset::ResetAll();
    g_log = &log;
  }
  void TearDown() override {
    g_log = nullptr;
    ProcessReset::ResetAll();
  }
  // Frames of exactly one fixed step.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) app.Step(0.02f);
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
  template <class C = SphereCollider>
  C* Body(const std::string& name, glm::vec3 at, bool trigger, Recorder** rec = nullptr) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPosition(at);
    C* c = go->AddComponent<C>();
    c->SetIsTrigger(trigger);
    Recorder* r = go->AddComponent<Recorder>();
    if (rec) *rec = r;
    return c;
  }

  Application app;
  std::vector<std::string> log;
};

TEST_F(Contacts, TriggersEnterStayAndExitAsObjectsMove) {
  auto* zone = Body("zone", {0, 0, 0}, true);
  auto* mover = Body("mover", {5, 0, 0}, false);
  Steps(1);
  EXPECT_TRUE(Take().empty());
  mover->transform()->SetPosition({0.5f, 0, 0});
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerEnter mover", "mover TriggerEnter zone"}));
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerStay mover", "mover TriggerStay zone"}));
  mover->transform()->SetPosition({5, 0, 0});
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerExit mover", "mover TriggerExit zone"}));
  // A frame of three fixed steps reports per step.
  mover->transform()->SetPosition({0, 0, 0});
  app.Step(0.06f);
  EXPECT_EQ(Take().size(), 6u);
  // Scripts' events fire too, after the components.
  int scriptCalls = 0;
  zone->onTriggerExit.Add([&](Collider* other) { scriptCalls += other == mover; });
  mover->transform()->SetPosition({5, 0, 0});
  Steps(1);
  EXPECT_EQ(scriptCalls, 1);
  (void)zone;
}

TEST_F(Contacts, ExitsComeBeforeEntersAndPairsGoInCreationOrder) {
  Body("a", {0, 0, 0}, true);
  Body("b", {10, 0, 0}, true);
  auto* m = Body("m", {0.5f, 0, 0}, false);
  Steps(1);
  Take();
  m->transform()->SetPosition({10.5f, 0, 0});  // leaves a, enters b in one step
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a TriggerExit m", "m TriggerExit a", "b TriggerEnter m",
                                              "m TriggerEnter b"}));
}

TEST_F(Contacts, DisablingDestroyingAndMovingInsideCallbacksIsSafe) {
  Recorder* zoneRec = nullptr;
  auto* zone = Body("zone", {0, 0, 0}, true, &zoneRec);
  auto* doomed = Body("doomed", {5, 0, 0}, false);
  auto* shy = Body("shy", {5, 5, 0}, false);
  auto* other = Body("other", {5, 10, 0}, false);
  Steps(1);
  // The zone destroys the first object that enters, at once, mid-dispatch:
  // the victim's own enter is skipped, nothing crashes, and the zone hears
  // the pair end in the next step, naming nobody.
  int scriptExits = 0;
  zone->onTriggerExit.Add([&](Collider* other) { scriptExits += other == nullptr; });
  zoneRec->onEnter = [&](Collider& c) {
    if (c.gameObject()->name() == "doomed") Object::DestroyImmediate(c.gameObject());
  };
  doomed->transform()->SetPosition({0.2f, 0, 0});
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerEnter doomed"}));
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerExit (destroyed)"}));
  EXPECT_EQ(scriptExits, 1);
  Steps(1);
  EXPECT_TRUE(Take().empty());

  // Disabling a collider inside its enter: the partner hears the exit next step.
  zoneRec->onEnter = [&](Collider& c) {
    if (c.gameObject()->name() == "shy") c.SetEnabled(false);
  };
  shy->transform()->SetPosition({0, 0.2f, 0});
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerEnter shy", "shy TriggerEnter zone"}));
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerExit shy", "shy TriggerExit zone"}));

  // Moving the partner away inside the callback; then destroying the zone
  // itself inside an exit.
  zoneRec->onEnter = [&](Collider& c) { c.transform()->SetPosition({5, 10, 0}); };
  zoneRec->onExit = [&](Collider*) { Object::DestroyImmediate(zone->gameObject()); };
  other->transform()->SetPosition({0, -0.2f, 0});
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerEnter other", "other TriggerEnter zone"}));
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerExit other", "other TriggerExit (destroyed)"}));
  Steps(2);
  EXPECT_TRUE(Take().empty());
  // Deactivating a whole object counts as disabling its colliders.
  auto* z2 = Body("z2", {20, 0, 0}, true);
  other->transform()->SetPosition({20, 0, 0});
  Steps(1);
  Take();
  z2->gameObject()->SetActive(false);
  Steps(1);
  // The inactive zone's receivers are not called; the other side hears the exit.
  EXPECT_EQ(Take(), (std::vector<std::string>{"other TriggerExit z2"}));
}

// A pair whose partner is destroyed (at the end of a frame, or at once)
// ends with an exit on the side still there.
TEST_F(Contacts, TheSurvivorHearsTheExitOfADestroyedPartner) {
  Body("zone", {0, 0, 0}, true);
  auto* visitor = Body("visitor", {0.5f, 0, 0}, false);
  Body("pair1", {10, 0, 0}, true);
  auto* pair2 = Body("pair2", {10.5f, 0, 0}, false);
  GameObject* ground = GameObject::Create("ground");
  ground->transform()->SetPosition({0, -10, 0});
  ground->AddComponent<BoxCollider>()->SetSize({4, 1, 4});
  GameObject* ball = GameObject::Create("ball");
  ball->transform()->SetPosition({0, -9, 0});
  ball->AddComponent<SphereCollider>();
  ball->AddComponent<Rigidbody>();
  ball->AddComponent<Recorder>();
  Steps(30);
  Take();
  Object::Destroy(visitor->gameObject());  // at the end of this frame
  Object::DestroyImmediate(ground);
  Object::DestroyImmediate(pair2->gameObject());
  Object::DestroyImmediate(GameObject::Find("pair1"));  // both sides gone: nobody to tell
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"ball CollisionExit (destroyed)", "zone TriggerStay visitor",
                                              "visitor TriggerStay zone"}));
  Steps(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"zone TriggerExit (destroyed)"}));
  Steps(1);
  EXPECT_TRUE(Take().empty());
}

TEST_F(Contacts, ABodyFallsOnTheFixedStepAndLandsOnABox) {
  GameObject* ground = GameObject::Create("ground");
  ground->AddComponent<BoxCollider>()->SetSize({10, 1, 10});
  ground->AddComponent<Recorder>();
  GameObject* ball = GameObject::Create("ball");
  ball->transform()->SetPosition({0, 3, 0});
  ball->AddComponent<SphereCollider>();
  ball->AddComponent<Recorder>();
  auto* rb = ball->AddComponent<Rigidbody>();
  // 0.1 s of frames is five fixed steps, whatever the frame times.
  app.Step(0.05f);
  app.Step(0.05f);
  EXPECT_NEAR(app.fixedTime(), 0.1, 1e-7);
  EXPECT_LT(ball->transform()->position().y, 3.0f);
  EXPECT_LT(rb->velocity().y, -0.5f);
  for (int i = 0; i < 150; ++i) app.Step(0.02f);
  EXPECT_NEAR(ball->transform()->position().y, 1.0f, 0.05f);  // resting on the top face (y 0.5) + radius
  auto l = Take();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[0], "ground CollisionEnter ball");
  EXPECT_EQ(l[1], "ball CollisionEnter ground");
  // Resting (asleep, after a while) it stays in contact, every step.
  EXPECT_TRUE(rb->IsSleeping());
  Steps(2);
  EXPECT_EQ(Take(), (std::vector<std::string>{"ground CollisionStay ball", "ball CollisionStay ground",
                                              "ground CollisionStay ball", "ball CollisionStay ground"}));
}

// A body without a collider is a point mass: it falls, takes velocities and
// forces, touches nothing, and hands over to a collider added later.
TEST_F(Contacts, ABodyWithoutAColliderFallsAndTouchesNothing) {
  GameObject* ground = GameObject::Create("ground");
  ground->AddComponent<BoxCollider>()->SetSize({10, 1, 10});
  ground->AddComponent<Recorder>();
  GameObject* rock = GameObject::Create("rock");
  rock->transform()->SetPosition({0, 3, 0});
  auto* rb = rock->AddComponent<Rigidbody>();
  Steps(50);  // one second: y = 3 - g/2 (semi-implicit steps fall a little further)
  EXPECT_NEAR(rock->transform()->position().y, 3 - 9.81f / 2, 0.15f);
  EXPECT_NEAR(rb->velocity().y, -9.81f, 1e-3f);
  EXPECT_EQ(rb->position(), rock->transform()->position());
  EXPECT_TRUE(Take().empty()) << "it fell through the ground without touching it";
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 20, LayerMask::kAllLayers, QueryTriggerInteraction::Collide)
                   ->collider->gameObject() == rock);

  // Moved by hand, without gravity: it keeps its velocity and takes forces.
  rb->SetUseGravity(false);
  rock->transform()->SetPosition({0, 5, 0});
  rb->SetVelocity({1, 0, 0});
  rb->AddForce({0, 0, 2}, ForceMode::VelocityChange);
  Steps(50);
  EXPECT_NEAR(rock->transform()->position().x, 1.0f, 1e-3f);
  EXPECT_NEAR(rock->transform()->position().z, 2.0f, 1e-3f);
  EXPECT_NEAR(rock->transform()->position().y, 5.0f, 1e-4f);

  // A collider added later carries the body on, velocity included, and lands.
  rb->SetUseGravity(true);
  rb->SetVelocity({0, -1, 0});
  rock->transform()->SetPosition({0, 2, 0});
  auto* shape = rock->AddComponent<SphereCollider>();
  rock->AddComponent<Recorder>();
  EXPECT_EQ(shape->attachedRigidbody(), rb);
  EXPECT_NEAR(rb->velocity().y, -1.0f, 1e-4f);
  Steps(100);
  EXPECT_NEAR(rock->transform()->position().y, 1.0f, 0.05f);
  auto l = Take();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0], "ground CollisionEnter rock");
  // Its collider goes: the body falls on as a point mass, the pair ends.
  Object::DestroyImmediate(shape);
  Steps(25);
  EXPECT_LT(rock->transform()->position().y, 0.0f);
  EXPECT_EQ(Take(), (std::vector<std::string>{"ground CollisionExit (destroyed)"}));
  // Kinematic or disabled, it stays where it is put.
  rb->SetIsKinematic(true);
  const glm::vec3 here = rock->transform()->position();
  Steps(10);
  EXPECT_EQ(rock->transform()->position(), here);
  rb->SetIsKinematic(false);
  rb->SetEnabled(false);
  Steps(10);
  EXPECT_EQ(rock->transform()->position(), here);
  rb->SetEnabled(true);
  Steps(10);
  EXPECT_LT(rock->transform()->position().y, here.y);
  Object::DestroyImmediate(rock);
  Steps(1);

  // Settings read from data before the body joins the world hold on it.
  RegisterPhysicsComponents();
  GameObject* floating = GameObject::Create("floating");
  floating->transform()->SetPosition({20, 5, 0});
  floating->AddComponent<SphereCollider>();
  const auto fields = boost::json::parse(R"({"useGravity": false})");
  ComponentRegistry::Add(*floating, "Rigidbody", &fields);
  Steps(10);
  EXPECT_EQ(floating->transform()->position(), glm::vec3(20, 5, 0));
}

TEST_F(Contacts, KinematicBodiesPushAndBodiesCanBeRemovedFromUnderColliders) {
  GameObject* pusher = GameObject::Create("pusher");
  pusher->transform()->SetPosition({-3, 0.5f, 0});
  pusher->AddComponent<BoxCollider>();
  pusher->AddComponent<Recorder>();
  pusher->AddComponent<Rigidbody>()->SetIsKinematic(true);
  GameObject* crate = GameObject::Create("crate");
  crate->transform()->SetPosition({0, 0.5f, 0});
  auto* crateBox = crate->AddComponent<BoxCollider>();
  auto* crateBody = crate->AddComponent<Rigidbody>();
  crateBody->SetUseGravity(false);
  crate->AddComponent<Recorder>();
  for (int i = 0; i < 60; ++i) {
    pusher->transform()->SetPosition(pusher->transform()->position() + glm::vec3(0.1f, 0, 0));
    app.Step(0.02f);
  }
  EXPECT_GT(crate->transform()->position().x, 1.5f);  // pushed ahead
  auto l = Take();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0], "pusher CollisionEnter crate");

  // The body goes, the collider stays (static now): the pair is no longer a
  // collision, so its exit comes, and the collider destroying itself in that
  // callback is safe.
  int exits = 0;
  crateBox->onCollisionExit.Add([&](const Collision&) {
    ++exits;
    Object::DestroyImmediate(crateBox);
  });
  Object::DestroyImmediate(crateBody);
  EXPECT_EQ(crateBox->attachedRigidbody(), nullptr);
  const glm::vec3 still = crate->transform()->position();
  Steps(3);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(crate->GetComponent<BoxCollider>(), nullptr);
  EXPECT_EQ(crate->transform()->position(), still);
  EXPECT_EQ(Take(), (std::vector<std::string>{"pusher CollisionExit crate", "crate CollisionExit pusher"}));
  auto hit = Physics::Raycast({still.x, 5, 0}, {0, -1, 0});
  EXPECT_TRUE(!hit || hit->collider->gameObject() != crate);
}

TEST_F(Contacts, ACharacterLandsOnABoxAndClimbsALowStep) {
  GameObject* ground = GameObject::Create("ground");
  ground->transform()->SetPosition({0, -0.5f, 0});
  ground->AddComponent<BoxCollider>()->SetSize({20, 1, 20});
  GameObject* step = GameObject::Create("step");
  step->transform()->SetPosition({3, 0.1f, 0});  // top at 0.2
  step->AddComponent<BoxCollider>()->SetSize({2, 0.2f, 4});
  GameObject* wall = GameObject::Create("wall");
  wall->transform()->SetPosition({-3, 1, 0});
  wall->AddComponent<BoxCollider>()->SetSize({1, 2, 4});

  GameObject* hero = GameObject::Create("hero");
  hero->transform()->SetPosition({0, 3, 0});
  auto* cc = hero->AddComponent<CharacterController>();
  cc->SetCenter({0, 1, 0});  // feet at the transform
  EXPECT_FALSE(cc->isGrounded());
  // Falling: lands on the ground, not through it.
  for (int i = 0; i < 20 && !cc->isGrounded(); ++i) cc->Move({0, -0.5f, 0});
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_NEAR(hero->transform()->position().y, 0.0f, 0.05f);
  EXPECT_TRUE(cc->collisionFlags() & CollisionBelow);
  // Walking right climbs the 0.2 step (step offset 0.3).
  for (int i = 0; i < 30; ++i) cc->Move({0.1f, -0.1f, 0});
  EXPECT_NEAR(hero->transform()->position().x, 3.0f, 0.05f);
  EXPECT_NEAR(hero->transform()->position().y, 0.2f, 0.05f);
  EXPECT_TRUE(cc->isGrounded());
  // Walking left stops at the wall (its face at x -2.5, radius 0.5).
  for (int i = 0; i < 80; ++i) cc->Move({-0.1f, -0.1f, 0});
  EXPECT_NEAR(hero->transform()->position().x, -2.0f, 0.05f);
  EXPECT_TRUE(cc->collisionFlags() & CollisionSides);
  EXPECT_THROW(cc->Move({NAN, 0, 0}), ArgumentError);
}

// A fresh application with the same frames gives bit-identical poses.
TEST(PhysicsDeterminism, TheSameFramesGiveTheSamePoses) {
  auto run = [] {
    ProcessReset::ResetAll();
    std::vector<float> out;
    Application app;
    GameObject* ground = GameObject::Create("ground");
    ground->AddComponent<BoxCollider>()->SetSize({10, 1, 10});
    std::vector<GameObject*> boxes;
    for (int i = 0; i < 4; ++i) {
      GameObject* box = GameObject::Create("box");
      box->transform()->SetPosition({0.3f * i, 2.0f + 1.1f * i, 0.1f * i});
      box->AddComponent<BoxCollider>();
      box->AddComponent<Rigidbody>();
      boxes.push_back(box);
    }
    for (int f = 0; f < 100; ++f) app.Step(f % 3 == 0 ? 0.033f : 0.017f);
    for (GameObject* b : boxes) {
      const glm::vec3 p = b->transform()->position();
      const glm::quat q = b->transform()->rotation();
      out.insert(out.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
    }
    return out;
  };
  const auto first = run();
  const auto second = run();
  EXPECT_EQ(first, second);
  EXPECT_GT(first[1], 0.4f);  // the boxes rest above the ground
  ProcessReset::ResetAll();
}

}  // namespace
}  // namespace engine
