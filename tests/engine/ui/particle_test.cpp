// Particle systems: seeded and stepped at a fixed rate, so a run replays
// exactly; emission by rate and bursts capped at the maximum; stopping,
// clearing and children.
#include "engine/ui/particle_system.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "engine/assets/object_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/game_object.h"
#include "engine/ui/ui_components.h"
#include "lua/lua.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine {
namespace {

using testing::UITest;

// Makes a particle system on its own object, at the root when no parent is given. Turning
// playOnAwake off before a frame has run leaves the start to an explicit Play or Simulate.
ParticleSystem* MakeSystem(const char* name, GameObject* parent = nullptr) {
  GameObject* go = GameObject::Create(name, parent ? parent->transform() : nullptr);
  auto* ps = go->AddComponent<ParticleSystem>();
  ps->playOnAwake = false;
  return ps;
}

TEST_F(UITest, ParticlesReplayExactlyFromTheirSeed) {
  // Builds a fresh system for one run, with the seed and shape set before Simulate. The positions
  // are copied out before the object is destroyed, so no state passes from one run to the next
  // except through the arguments.
  auto run = [](std::uint32_t seed, ParticleShape shape) {
    ParticleSystem* ps = MakeSystem("Sparks");
    ps->randomSeed = seed;
    ps->shape = shape;
    ps->gravityModifier = 1;
    ps->rateOverTime = 30;
    ps->Simulate(1.0f);
    std::vector<glm::vec3> out = ps->positions();
    Object::DestroyImmediate(ps->gameObject());
    return out;
  };
  for (ParticleShape shape : {ParticleShape::Sphere, ParticleShape::Cone, ParticleShape::Box, ParticleShape::Circle,
                              ParticleShape::Edge}) {
    // Positions are compared exactly, without a tolerance, so even a rounding difference between
    // two runs of seed 7 fails. Seed 8 guards against the seed being ignored.
    const auto a = run(7, shape), b = run(7, shape), c = run(8, shape);
    ASSERT_EQ(a.size(), 30u) << "30 a second for one second";
    EXPECT_EQ(a, b) << "the same seed plays the same particles";
    EXPECT_NE(a, c);
  }
}

TEST_F(UITest, EmissionBurstsCapStopAndChildren) {
  ParticleSystem* ps = MakeSystem("Fountain");
  ParticleSystem* child = MakeSystem("Drops", ps->gameObject());
  ps->rateOverTime = 0;
  // Pairs of time and count. The burst of 500 fills the system to 100 at once, and with a 2 s
  // lifetime those particles outlast the 1 s stepped below. The later burst of 10 finds no room,
  // so the count stays at 100.
  ps->bursts = {{0.0f, 500.0f}, {0.5f, 10.0f}};
  ps->maxParticles = 100;
  ps->startLifetime = 2;
  ps->loop = false;
  ps->duration = 1;
  child->rateOverTime = 60;
  ps->Play();
  EXPECT_TRUE(child->isPlaying()) << "Play reaches the children";
  for (int i = 0; i < 30; ++i) app.Step(1.0f / 60);
  EXPECT_EQ(ps->particleCount(), 100) << "a burst past the maximum caps there";
  // 60 a second over 30 frames of 1/60 s gives 30; one either way is allowed for rounding in the
  // step times.
  EXPECT_NEAR(child->particleCount(), 30, 1);
  // False leaves the children out, so the child keeps emitting while its parent only keeps what is
  // already alive.
  ps->Stop(false);
  for (int i = 0; i < 30; ++i) app.Step(1.0f / 60);
  EXPECT_EQ(ps->particleCount(), 100) << "stopping leaves the live ones";
  EXPECT_GT(child->particleCount(), 30) << "the child was not stopped";
  ps->Stop(true, ParticleStopBehavior::StopEmittingAndClear);
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_EQ(child->particleCount(), 0);
  EXPECT_FALSE(ps->isPlaying());
  // Not looping: after its duration and the last lifetime it stops by itself.
  ps->Play(false);
  // 200 frames are about 3.33 s, just past the 1 s duration plus the 2 s lifetime.
  for (int i = 0; i < 200; ++i) app.Step(1.0f / 60);
  EXPECT_FALSE(ps->isPlaying());
  EXPECT_EQ(ps->particleCount(), 0);
}

TEST_F(UITest, ScenesAndScriptsReachParticleSystems) {
  RegisterUIComponents();
  auto tpl = BuildObject(boost::json::parse(R"({"name": "Fx", "components": [
      {"type": "ParticleSystem", "fields": {"rateOverTime": 0, "bursts": [[0, 12]], "playOnAwake": false,
                                            "shape": "Sphere", "randomSeed": 3}}]})"));
  // The script works on an instance made from the template, so the JSON fields must survive both
  // the build and the copy.
  GameObject* fx = Instantiate(*tpl, nullptr);
  ASSERT_NE(fx, nullptr);
  ostrel::lua::LuaEnv env;
  env.SetGlobal("fx", Ref<GameObject>(fx));
  // With a rate of 0, the 12 particles can only come from the burst at time 0. Simulate also
  // leaves the system playing, although Play was never called. Results go into globals because
  // locals end with the chunk.
  env.DoString(R"(
    local ps = fx:GetComponent("ParticleSystem")
    ps:Simulate(0.1)
    count = ps.particleCount
    playing = ps.isPlaying
    ps:Stop(true, engine.ParticleSystem.StopBehavior.StopEmittingAndClear)
    after = ps.particleCount
  )");
  EXPECT_EQ(env.Eval<int>("return count"), 12);
  EXPECT_TRUE(env.Eval<bool>("return playing"));
  EXPECT_EQ(env.Eval<int>("return after"), 0);
}

}  // namespace
}  // namespace engine
