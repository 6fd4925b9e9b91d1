/*
 * Checks that physics contacts reach callbacks set on a ComponentEventListener, one from C++ and
 * one from Lua. A ball falls onto a ground box and is then moved into a trigger zone, with
 * application steps running the physics in between.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/runtime/application.h"
#include "host/ui/input_listeners.h"
#include "lua/lua.h"

namespace ostrel {
namespace {

class ContactListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::ProcessReset::ResetAll(); }
  void TearDown() override { engine::ProcessReset::ResetAll(); }
  engine::Application app;
};

TEST_F(ContactListenerTest, CollisionsAndTriggersReachTheCallbacks) {
  auto* ground = engine::GameObject::Create("ground");
  ground->AddComponent<engine::BoxCollider>()->SetSize({10, 1, 10});
  auto* ball = engine::GameObject::Create("ball");
  ball->transform()->SetPosition({0, 3, 0});
  ball->AddComponent<engine::SphereCollider>();
  ball->AddComponent<engine::Rigidbody>();
  auto* zone = engine::GameObject::Create("zone");
  // Far enough to the side that the falling ball cannot enter the zone early.
  zone->transform()->SetPosition({20, 0, 0});
  zone->AddComponent<engine::SphereCollider>()->SetIsTrigger(true);

  std::vector<std::string> seen;
  auto* l = ComponentEventListener::Get(ground);
  l->onCollisionEnter = [&](engine::Collision c) { seen.push_back("collision " + c.gameObject->name()); };
  // Scripts set the same callbacks.
  lua::LuaEnv env;
  env.SetGlobal("zone", zone);
  env.DoString(
      "entered = {} "
      "ostrel.ComponentEventListener.Get(zone).onTriggerEnter = function(other) "
      "  entered[#entered + 1] = other.gameObject.name end");
  // 150 steps of 0.02 s give the ball 3 s to fall and rest. The single entry below shows that
  // lying on the ground does not report the collision again.
  for (int i = 0; i < 150; ++i) app.Step(0.02f);
  EXPECT_EQ(seen, std::vector<std::string>{"collision ball"});
  ball->transform()->SetPosition({20, 0, 0});
  app.Step(0.02f);
  // The Lua callback stored names in a global table, so they are joined in Lua and read back as
  // one string.
  EXPECT_EQ(env.Eval<std::string>("return table.concat(entered, ',')"), "ball");
}

}  // namespace
}  // namespace ostrel
