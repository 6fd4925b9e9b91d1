/*
 * Drives baked navigation meshes and the agents walking on them through whole application frames.
 * The usual test bakes box geometry into bytes, loads them into a NavMeshSurface, gives agents a
 * destination and steps the application until their paths are gone, then judges the positions.
 * Mesh queries and the log sink are process-wide, so ProcessReset::ResetAll() separates one test
 * from the next. One test takes the route through the pack tool, which bakes the mesh into the
 * scene text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/assets/scene_asset.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/nav/nav_agent.h"
#include "engine/nav/nav_mesh.h"
#include "engine/physics/collider.h"
#include "engine/runtime/application.h"
#include "tools/pack/navmesh_bake.h"

namespace engine {
namespace {

// A 20 x 20 floor (top at y 0) with a wall across its middle (x -6..6 at
// z 0), so that a walk from z -5 to z 5 goes around an end of the wall.
NavGeometry Arena() {
  // Each box takes a transform, a centre, a size and whether it can be walked on. The wall is
  // centred at y 1 and 2 high, so it stands on the floor from y 0 to 2.
  NavGeometry g;
  g.AddBox(glm::mat4(1.0f), {0, -0.5f, 0}, {20, 1, 20}, true);
  g.AddBox(glm::mat4(1.0f), {0, 1, 0}, {12, 2, 1}, false);
  return g;
}

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessReset::ResetAll();
    Log::SetSink([this](LogType type, std::string_view text, std::string_view) {
      // Plain messages are dropped, so an empty logs means that no warning or error came through.
      if (type != LogType::Log) logs.emplace_back(text);
    });
  }
  void TearDown() override { ProcessReset::ResetAll(); }

  void LoadArena() {
    // Baked once for the process and shared by the tests that call this. ASSERT_TRUE returns from
    // the function it stands in, so this helper has to be void.
    static const std::vector<std::uint8_t> bytes = BakeNavMesh(Arena(), NavMeshBuildSettings{});
    GameObject* go = GameObject::Create("Navigation");
    ASSERT_TRUE(go->AddComponent<NavMeshSurface>()->Load(bytes));
  }
  NavMeshAgent* Agent(const std::string& name, glm::vec3 at) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPosition(at);
    return go->AddComponent<NavMeshAgent>();
  }
  // Seconds until every agent has arrived (or the limit).
  float RunUntilArrived(const std::vector<NavMeshAgent*>& agents, float limit, float* closest = nullptr) {
    // An agent without a path counts as arrived, so a destination has to be set before the call.
    // When time runs out the result is no less than limit, which is why callers check with a
    // less-than. closest is updated for exactly two agents and can just go down, so it must start
    // large.
    float t = 0;
    for (; t < limit; t += 0.02f) {
      bool all = true;
      for (auto* a : agents) all = all && !a->hasPath();
      if (all) break;
      app.Step(0.02f);
      if (closest && agents.size() == 2) {
        const float d = glm::distance(agents[0]->transform()->position(), agents[1]->transform()->position());
        *closest = std::min(*closest, d);
      }
    }
    return t;
  }

  Application app;
  std::vector<std::string> logs;
};

TEST_F(Navigation, AnAgentWalksAroundTheWallToItsGoal) {
  LoadArena();
  NavMesh::Path path = NavMesh::CalculatePath({0, 0, -5}, {0, 0, 5});
  ASSERT_GE(path.corners.size(), 3u);  // around an end of the wall
  EXPECT_FALSE(path.partial);
  bool aroundTheEnd = false;
  for (const auto& c : path.corners) aroundTheEnd = aroundTheEnd || std::fabs(c.x) >= 6.0f;
  EXPECT_TRUE(aroundTheEnd);

  NavMeshAgent* a = Agent("walker", {0, 0, -5});
  a->SetSpeed(4);
  ASSERT_TRUE(a->isOnNavMesh());
  ASSERT_TRUE(a->SetDestination({0, 0, 5}));
  app.Step(0.02f);
  app.Step(0.02f);
  // Hugging the wall's end, the route is 7.5 + 1 + 7.5 = 16 long: from (0, -5) to (6, -0.5), past
  // the end, and back in to (0, 5). Two steps at speed 4 cover at most 0.16 of it.
  EXPECT_GT(a->remainingDistance(), 10.0f);  // the way round, not the straight 10
  EXPECT_GT(glm::length(a->velocity()), 0.0f);
  const float t = RunUntilArrived({a}, 20);
  EXPECT_LT(t, 20);
  EXPECT_LT(glm::distance(a->transform()->position(), glm::vec3(0, 0, 5)), 0.2f);
  EXPECT_TRUE(logs.empty());
}

TEST_F(Navigation, TwoAgentsPassEachOtherInACorridor) {
  // A corridor 3 wide between two walls.
  NavGeometry g;
  g.AddBox(glm::mat4(1.0f), {0, -0.5f, 0}, {24, 1, 8}, true);
  g.AddBox(glm::mat4(1.0f), {0, 1, 2.0f}, {24, 2, 1}, false);
  g.AddBox(glm::mat4(1.0f), {0, 1, -2.0f}, {24, 2, 1}, false);
  GameObject* nav = GameObject::Create("Navigation");
  ASSERT_TRUE(nav->AddComponent<NavMeshSurface>()->Load(BakeNavMesh(g, NavMeshBuildSettings{})));
  // Both start on the centre line, head on, with the other's start as goal. Walking straight
  // through one another would bring closest down to about 0.
  NavMeshAgent* a = Agent("a", {-8, 0, 0});
  NavMeshAgent* b = Agent("b", {8, 0, 0});
  ASSERT_TRUE(a->SetDestination({8, 0, 0}));
  ASSERT_TRUE(b->SetDestination({-8, 0, 0}));
  float closest = 1e9f;
  const float t = RunUntilArrived({a, b}, 30, &closest);
  EXPECT_LT(t, 30);
  EXPECT_LT(glm::distance(a->transform()->position(), glm::vec3(8, 0, 0)), 0.3f);
  EXPECT_LT(glm::distance(b->transform()->position(), glm::vec3(-8, 0, 0)), 0.3f);
  EXPECT_GT(closest, 0.7f);  // they stepped aside (radii 0.5 each)
}

// The same frames give the same agent positions, bit for bit.
TEST(NavigationDeterminism, TheSameFramesGiveTheSamePositions) {
  const std::vector<std::uint8_t> bytes = BakeNavMesh(Arena(), NavMeshBuildSettings{});
  EXPECT_EQ(BakeNavMesh(Arena(), NavMeshBuildSettings{}), bytes);
  auto run = [&] {
    // Each run starts from a reset process and its own Application, so that nothing carries over
    // from the run before.
    ProcessReset::ResetAll();
    std::vector<float> out;
    Application app;
    GameObject::Create("nav")->AddComponent<NavMeshSurface>()->Load(bytes);
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 4; ++i) {
      GameObject* go = GameObject::Create("a");
      // The four cross the middle to mirrored points: agent 0 goes from (-6, -5) to (6, 5) in x
      // and z, agent 3 the opposite way, so they come near each other on the walk.
      go->transform()->SetPosition({-6.0f + 4 * i, 0, i % 2 ? 5.0f : -5.0f});
      agents.push_back(go->AddComponent<NavMeshAgent>());
      agents.back()->SetDestination({6.0f - 4 * i, 0, i % 2 ? -5.0f : 5.0f});
    }
    // Frame times alternate between 0.034 and 0.016 s, 3 s in total, so uneven steps are covered
    // as well.
    for (int f = 0; f < 120; ++f) app.Step(f % 2 ? 0.016f : 0.034f);
    for (auto* a : agents) {
      const glm::vec3 p = a->transform()->position();
      out.insert(out.end(), {p.x, p.y, p.z});
    }
    return out;
  };
  EXPECT_EQ(run(), run());
  ProcessReset::ResetAll();
}

TEST_F(Navigation, StoppingWarpingAndArrivingEarly) {
  LoadArena();
  NavMeshAgent* a = Agent("a", {-8, 0, -8});
  a->SetStoppingDistance(2);
  ASSERT_TRUE(a->SetDestination({-8, 0, -2}));
  // 0.2 s gets the agent moving, so the stop below has some speed to brake; that is why a drift of
  // up to 0.5 is allowed.
  for (int i = 0; i < 10; ++i) app.Step(0.02f);
  a->SetIsStopped(true);
  const glm::vec3 held = a->transform()->position();
  for (int i = 0; i < 100; ++i) app.Step(0.02f);
  EXPECT_LT(glm::distance(a->transform()->position(), held), 0.5f);  // braked to a halt
  EXPECT_TRUE(a->hasPath());
  a->SetIsStopped(false);
  RunUntilArrived({a}, 10);
  // The goal is 6 away from the start and the stopping distance is 2, so the walk ends after about
  // 4.
  EXPECT_NEAR(glm::distance(a->transform()->position(), glm::vec3(-8, 0, -2)), 2.0f, 0.3f);
  EXPECT_TRUE(a->Warp({5, 3, 5}));  // onto the mesh below
  EXPECT_NEAR(a->transform()->position().y, 0.0f, 0.2f);
  EXPECT_FALSE(a->hasPath());
  EXPECT_FALSE(a->SetDestination({100, 0, 100}));  // off the mesh
  EXPECT_THROW(a->SetSpeed(NAN), ArgumentError);
}

TEST_F(Navigation, WithoutAMeshQueriesAnswerNoPathAndLogOnce) {
  NavMeshAgent* a = Agent("lost", {0, 0, 0});
  EXPECT_FALSE(a->isOnNavMesh());
  EXPECT_FALSE(a->SetDestination({1, 0, 1}));
  EXPECT_TRUE(NavMesh::CalculatePath({0, 0, 0}, {1, 0, 1}).corners.empty());
  EXPECT_FALSE(NavMesh::SamplePosition({0, 0, 0}, 1));
  EXPECT_FALSE(a->Warp({0, 0, 0}));
  app.Step(0.02f);
  // Several queries failed above, yet one message covers them; it must name both the cause and the
  // result.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("no navigation mesh"), std::string::npos);
  EXPECT_NE(logs[0].find("no path"), std::string::npos);
  // A mesh arriving later takes the waiting agent in.
  LoadArena();
  // The agent was added before any surface existed; it joins the mesh without a new component or a
  // further step.
  EXPECT_TRUE(a->isOnNavMesh());
  EXPECT_TRUE(a->SetDestination({-5, 0, -5}));
}

// The pack step bakes a scene's NavMeshStatic colliders into its surface; the
// loaded scene navigates; baking is byte-reproducible.
TEST_F(Navigation, PackBakesTheSceneAndTheLoadedSceneNavigates) {
  // The scene text names its components by type, so the types are registered before it is baked or
  // parsed.
  RegisterPhysicsComponents();
  RegisterNavComponents();
  const std::string scene = R"({"name": "Arena", "objects": [
    {"name": "Navigation", "components": [{"type": "NavMeshSurface"}]},
    {"name": "Floor", "transform": {"position": [0, -0.5, 0]}, "components": [
      {"type": "BoxCollider", "fields": {"size": [20, 1, 20]}}, {"type": "NavMeshStatic"}]},
    {"name": "Wall", "transform": {"position": [0, 1, 0]}, "components": [
      {"type": "BoxCollider", "fields": {"size": [12, 2, 1]}}, {"type": "NavMeshStatic", "fields": {"walkable": false}}]},
    {"name": "Walker", "transform": {"position": [0, 0, -5]}, "components": [{"type": "NavMeshAgent"}]}
  ]})";
  const std::string baked = ostrel::pack::BakeSceneNavMesh("SceneAsset", scene, "Scenes/Arena.scene");
  EXPECT_NE(baked, scene);
  EXPECT_EQ(ostrel::pack::BakeSceneNavMesh("SceneAsset", scene, "Scenes/Arena.scene"), baked);
  // Text that is not a scene, and a scene without a surface, must pass through byte for byte.
  EXPECT_EQ(ostrel::pack::BakeSceneNavMesh("TextAsset", scene, "x.txt"), scene);
  const std::string plain = R"({"name": "P", "objects": [{"name": "A"}]})";
  EXPECT_EQ(ostrel::pack::BakeSceneNavMesh("SceneAsset", plain, "Scenes/P.scene"), plain);

  auto asset = SceneAsset::Parse(baked, "Scenes/Arena.scene");
  asset->Load();
  GameObject* walker = GameObject::Find("Walker");
  ASSERT_TRUE(walker);
  auto* a = walker->GetComponent<NavMeshAgent>();
  ASSERT_TRUE(a->SetDestination({0, 0, 5}));
  EXPECT_LT(RunUntilArrived({a}, 20), 20);
  EXPECT_LT(glm::distance(walker->transform()->position(), glm::vec3(0, 0, 5)), 0.2f);

  // A surface with nothing to bake is a pack error naming the file.
  const std::string empty = R"({"name": "E", "objects": [{"name": "N", "components": [{"type": "NavMeshSurface"}]}]})";
  try {
    ostrel::pack::BakeSceneNavMesh("SceneAsset", empty, "Scenes/E.scene");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Scenes/E.scene"), std::string::npos);
  }
}

}  // namespace
}  // namespace engine
