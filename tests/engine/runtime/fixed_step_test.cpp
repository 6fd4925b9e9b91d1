#include <gtest/gtest.h>

#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "tests/engine/core/core_test_support.h"

namespace {

using engine::Application;
using enginetest::journal;
using Lines = std::vector<std::string>;

struct Stepper : engine::Component {
  void Start() override { journal().Add("start"); }
  void FixedUpdate() override {
    journal().Add("fixed " + std::to_string(engine::Time::time()).substr(0, 4));
    EXPECT_EQ(engine::Time::deltaTime(), engine::Time::fixedDeltaTime());
  }
  void Update() override { journal().Add("update"); }
};

struct SystemProbe : engine::FrameSystem {
  void FixedStep() override { journal().Add("system"); }
};

TEST(FixedStep, StepsOfGameTimeRunBeforeTheUpdateUpToTheCap) {
  journal().Clear();
  Application app;
  app.system<SystemProbe>();
  auto* s = engine::GameObject::Create("s")->AddComponent<Stepper>();
  // No FixedUpdate before Start; the first frame's one step comes first.
  app.Step(0.02f);
  EXPECT_EQ(journal().lines, (Lines{"system", "start", "update"}));
  journal().Clear();
  app.Step(0.05f);  // 0.05 s: two steps, 0.01 s carried over
  EXPECT_EQ(journal().lines, (Lines{"fixed 0.04", "system", "fixed 0.06", "system", "update"}));
  journal().Clear();
  app.Step(0.01f);  // with the carry, one step
  EXPECT_EQ(journal().lines, (Lines{"fixed 0.08", "system", "update"}));
  journal().Clear();
  // Scaled time: paused frames take no steps; a long frame stops at the cap (1/3 s).
  app.SetTimeScale(0);
  app.Step(0.5f);
  EXPECT_EQ(journal().lines, (Lines{"update"}));
  app.SetTimeScale(1);
  journal().Clear();
  app.Step(5.0f);
  int steps = 0;
  for (const auto& l : journal().lines) steps += l.rfind("fixed", 0) == 0;
  EXPECT_EQ(steps, 16);
  // A disabled component gets none.
  s->SetEnabled(false);
  journal().Clear();
  app.Step(0.02f);
  EXPECT_EQ(journal().lines, (Lines{"system"}));
  EXPECT_THROW(app.SetFixedDeltaTime(0), engine::ArgumentError);
  EXPECT_THROW(app.SetFixedDeltaTime(NAN), engine::ArgumentError);
  app.SetFixedDeltaTime(0.1f);
  EXPECT_FLOAT_EQ(engine::Time::fixedDeltaTime(), 0.1f);
}

}  // namespace
