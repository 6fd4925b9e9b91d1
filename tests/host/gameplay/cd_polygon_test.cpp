#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/base/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/gameplay/cd.h"
#include "host/gameplay/polygon.h"

namespace ostrel {
namespace {

class CooldownTest : public testing::CleanState {};

TEST_F(CooldownTest, CDOnTheCallersClock) {
  CD cd(2);
  int completions = 0;
  cd.onComplete = [&] { ++completions; };
  EXPECT_TRUE(cd.IsComplete());  // a new cooldown is ready
  cd.Start(10);
  cd.Start(11);  // running: ignored, keeps its start
  EXPECT_FLOAT_EQ(cd.Percent(11), 0.5f);
  cd.CompleteCheck(11.9f);
  EXPECT_EQ(completions, 0);
  cd.CompleteCheck(12);
  cd.CompleteCheck(13);
  EXPECT_EQ(completions, 1);
  EXPECT_FLOAT_EQ(cd.Percent(12.5f), 1);

  cd.Start(20);
  cd.Restart(21);  // starts regardless
  cd.CompleteCheck(22.5f);
  EXPECT_FALSE(cd.IsComplete());
  EXPECT_FLOAT_EQ(cd.Percent(20), 0);  // clamped
  cd.Complete();
  EXPECT_EQ(completions, 2);

  CD zero;
  zero.onComplete = [&] { ++completions; };
  zero.Start(5);  // a zero length completes inside the call
  EXPECT_TRUE(zero.IsComplete());
  EXPECT_EQ(completions, 3);
  EXPECT_FLOAT_EQ(zero.Percent(5), 1);

  // Restarting (and dropping the callback) from inside the callback.
  CD again(1);
  int runs = 0;
  again.onComplete = [&] {
    if (++runs == 2) again.onComplete = nullptr;
    again.Restart(100);
  };
  again.Start(0);
  again.CompleteCheck(1);
  EXPECT_FALSE(again.IsComplete());
  again.CompleteCheck(101);
  EXPECT_EQ(runs, 2);
  again.CompleteCheck(300);
  EXPECT_EQ(runs, 2);
}

TEST_F(CooldownTest, WorldSecondCDCountsWallClockSeconds) {
  std::int64_t now_ms = 1'000'000'000'000;
  engine::LocalClock::Set([&] { return now_ms; });
  WorldSecondCD cd;
  std::vector<int> left;
  int completions = 0;
  cd.onLeftSecondsChange = [&](int s) { left.push_back(s); };
  cd.onComplete = [&] { ++completions; };
  EXPECT_EQ(cd.leftSeconds(), -1);
  cd.Start(3);
  for (int frame = 0; frame < 300; ++frame) {
    now_ms += 16;
    cd.Tick();
  }
  EXPECT_EQ(left, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(cd.IsComplete());
  EXPECT_EQ(cd.intervalSec(), 3);

  // A restored start long past completes inside Start.
  left.clear();
  cd.Start(now_ms / 1000 - 100, 60);
  EXPECT_EQ(left, (std::vector<int>{0}));
  EXPECT_EQ(completions, 2);
  // Far in the future: the seconds left stop at the largest int.
  cd.Start(std::int64_t(1) << 40, 10);
  EXPECT_EQ(cd.leftSeconds(), INT32_MAX);
  EXPECT_FALSE(cd.IsComplete());
}

std::vector<glm::vec3> Square() { return {{0, 5, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}; }

TEST(PolygonTest, ContainsAndBounds) {
  Polygon square;
  square.Init(Square());
  struct Case {
    glm::vec3 p;
    bool in;
  };
  for (const Case& c : {Case{{0.5f, 7, 0.5f}, true}, Case{{0.5f, -3, 0.5f}, true}, Case{{1.5f, 0, 0.5f}, false},
                        Case{{0.5f, 0, 1.0f}, false}, Case{{0.5f, 0, 0.0f}, true}, Case{{1.0f, 0, 0.5f}, true},
                        Case{{0.0f, 0, 0.5f}, false}}) {  // on the border: the crossing test decides
    EXPECT_EQ(square.Contains(c.p), c.in) << c.p.x << "," << c.p.z;
  }
  EXPECT_FLOAT_EQ(square.bounds().min().y, 5);  // the first point's height
  EXPECT_TRUE(BondingBox(Square()).Contains({1, 100, 1}));
  EXPECT_FALSE(BondingBox({{3, 3, 3}}).Contains({3, 3, 3}));  // one point: an empty box at 0

  // A concave L: the notch is outside though inside the bounds.
  Polygon l;
  l.Init({{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}, {1, 0, 2}, {0, 0, 2}});
  EXPECT_TRUE(l.Contains({0.5f, 0, 1.5f}));
  EXPECT_FALSE(l.Contains({1.5f, 0, 1.5f}));
  l.Init(Square());  // a second Init replaces the points
  EXPECT_TRUE(l.Contains({0.5f, 0, 0.5f}));
  EXPECT_EQ(l.points().size(), 4u);
}

TEST(PolygonTest, NearestPoints) {
  EXPECT_EQ(Edge::GetNearestPoint({0, 0}, {4, 0}, {2, 3}), glm::vec2(2, 0));
  EXPECT_EQ(Edge::GetNearestPoint({0, 0}, {4, 0}, {-1, 1}), glm::vec2(0, 0));
  EXPECT_EQ(Edge::GetNearestPoint({0, 0}, {4, 0}, {6, 1}), glm::vec2(4, 0));
  Edge e({0, 0}, {4, 2});
  EXPECT_TRUE(e.IsInXRange(0));
  EXPECT_FALSE(e.IsInXRange(4));
  EXPECT_TRUE(e.IsInYRange(1));

  Polygon square;
  square.Init(Square());
  EXPECT_EQ(square.GetNearestPoint({0.5f, 9, -1}), glm::vec3(0.5f, 0, 0));  // (x, z, 0)
  // The nearest vertex is (50,1), but the nearest point lies on the long edge.
  Polygon thin;
  thin.Init({{0, 0, 0}, {100, 0, 0}, {50, 0, 1}});
  EXPECT_EQ(thin.GetNearestPoint({50, 0, -3}), glm::vec3(50, 0, 0));
  EXPECT_EQ(Polygon().GetNearestPoint({2, 1, 3}), glm::vec3(2, 3, 0));
}

TEST_F(CooldownTest, ConstrainerPutsTheObjectBack) {
  engine::Application app;
  auto* go = engine::GameObject::Create("Unit");
  go->transform()->SetPosition({0.5f, 0, 0.5f});
  auto* keeper = go->AddComponent<InPolygonConstainter>();
  auto polygon = std::make_shared<Polygon>();
  polygon->Init(Square());
  keeper->SetPolygon(polygon);
  app.Step(0.02f);
  go->transform()->SetPosition({0.8f, 1, 0.3f});
  app.Step(0.02f);
  go->transform()->SetPosition({3, 2, 0.5f});  // outside
  app.Step(0.02f);
  EXPECT_EQ(go->transform()->position(), glm::vec3(0.8f, 2, 0.3f));
}

}  // namespace
}  // namespace ostrel
