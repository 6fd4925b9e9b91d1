/*
 * Checks the easing curves and the tweens that move values along them. Most tests bind a tween to
 * a local float through a getter and a setter, step the application by chosen amounts and compare
 * the float with a value worked out by hand. Linear easing is set wherever a halfway value is
 * checked, so progress is simply elapsed time over duration. The cases cover start, delay, loops,
 * completion, killing, sequences, ready-made tweens for transforms and UI, and callbacks or
 * setters that throw. Getters and setters capture locals by reference, so those locals must live
 * as long as their tween runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/tween/tweens.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"

namespace engine {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The wanted values are written out from each formula. For example, InOutQuad at 0.25 is 2 *
// 0.0625 = 0.125. OutBounce at 0.5 lies in the second of its arcs, between 1.5 / 2.75 and 2 /
// 2.75, hence the 0.75 offset, and InBounce is one minus OutBounce at 1 - t. InBack goes below
// zero on its way, to about -0.088 at 0.5.
TEST(Ease, CurvesMatchTheirFormulasAtSamplePoints) {
  struct {
    Ease ease;
    float t, want;
  } cases[] = {
      {Ease::Linear, 0.3f, 0.3f},
      {Ease::InQuad, 0.5f, 0.25f},
      {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InOutQuad, 0.25f, 0.125f},
      {Ease::InOutQuad, 0.75f, 0.875f},
      {Ease::InCubic, 0.5f, 0.125f},
      {Ease::OutCubic, 0.5f, 0.875f},
      {Ease::InQuart, 0.5f, 0.0625f},
      {Ease::OutQuint, 0.5f, 1 - 0.03125f},
      {Ease::InSine, 0.5f, 1 - std::cos(kPi / 4)},
      {Ease::OutSine, 0.5f, std::sin(kPi / 4)},
      {Ease::InExpo, 0.5f, std::pow(2.0f, -5.0f)},
      {Ease::OutExpo, 0.5f, 1 - std::pow(2.0f, -5.0f)},
      {Ease::InCirc, 0.5f, 1 - std::sqrt(0.75f)},
      {Ease::InBack, 0.5f, 2.70158f * 0.125f - 1.70158f * 0.25f},
      {Ease::OutBounce, 0.5f, 7.5625f * std::pow(0.5f - 1.5f / 2.75f, 2.0f) + 0.75f},
      {Ease::InBounce, 0.5f, 1 - (7.5625f * std::pow(0.5f - 1.5f / 2.75f, 2.0f) + 0.75f)},
      {Ease::OutElastic, 0.5f, std::pow(2.0f, -5.0f) * std::sin((5 - 0.75f) * 2 * kPi / 3) + 1},
  };
  // The enum's number and the sample point are printed on failure, as the cases carry no names.
  for (auto c : cases) EXPECT_NEAR(EaseValue(c.ease, c.t), c.want, 1e-5f) << static_cast<int>(c.ease) << " at " << c.t;
  // Every curve starts at 0 and ends at 1.
  for (int e = 0; e <= static_cast<int>(Ease::InOutBounce); ++e) {
    EXPECT_NEAR(EaseValue(static_cast<Ease>(e), 0), 0, 1e-6f) << e;
    EXPECT_NEAR(EaseValue(static_cast<Ease>(e), 1), 1, 1e-6f) << e;
  }
  Ease e;
  // Names match whatever their case; an unknown name is reported by the return value, not by an
  // exception.
  ASSERT_TRUE(EaseFromName("outback", e));
  EXPECT_EQ(e, Ease::OutBack);
  EXPECT_FALSE(EaseFromName("Wobble", e));
}

class TweenTest : public ::testing::Test {
 protected:
  void Frame(float dt = 0.1f) { app.Step(dt); }
  Application app;
};

TEST_F(TweenTest, ValueRunsOnGameOrRealTimeFromTheValueAtItsStart) {
  float game = 0, real = 0;
  Tweens::Value([&] { return game; }, [&](const float& v) { game = v; }, 10, 1)->SetEase(Ease::Linear);
  auto r = Tweens::Value([&] { return real; }, [&](const float& v) { real = v; }, 10, 1);
  // SetUpdate(true) puts this tween on unscaled time, so after a 0.4 step at half speed it stands
  // at 4 while the other stands at 2.
  r->SetEase("Linear").SetUpdate(true);
  // The string overload throws on an unknown name and leaves the earlier ease in place: the value
  // of 4 below still needs Linear.
  EXPECT_THROW(r->SetEase("Wobble"), ArgumentError);
  app.SetTimeScale(0.5f);
  Frame(0.4f);
  EXPECT_NEAR(game, 2, 1e-4f);
  EXPECT_NEAR(real, 4, 1e-4f);

  // The start is taken after the delay, not at creation.
  float v = 0;
  auto d = Tweens::Value([&] { return v; }, [&](const float& x) { v = x; }, 5, 1);
  d->SetDelay(0.2f).SetEase(Ease::Linear).SetUpdate(true);
  v = 3;
  Frame(0.1f);
  EXPECT_EQ(v, 3);
  v = 4;
  // 0.7 s in total less the 0.2 s delay leaves 0.5 s. Going from 4 to 5 that gives 4.5; a start
  // taken at creation, when v was 0, would give 2.5.
  Frame(0.6f);  // 0.5 s into the tween
  EXPECT_NEAR(v, 4.5f, 1e-4f);
}

// A setter that throws (a script error) ends its own tween; the others run on.
TEST_F(TweenTest, AThrowingSetterEndsOnlyItsOwnTween) {
  auto bad = Tweens::Value([] { return 0.0f; }, [](const float&) { throw std::runtime_error("setter fault"); }, 1, 1);
  float good = 0;
  Tweens::Value([&] { return good; }, [&](const float& v) { good = v; }, 10, 1)->SetEase(Ease::Linear);
  Frame(0.3f);
  // The second frame shows that the good tween keeps its place among the running ones after the
  // other has been dropped: 0.6 of 10 is 6.
  Frame(0.3f);
  EXPECT_NEAR(good, 6, 1e-4f);
  EXPECT_FALSE(bad->IsActive());
}

TEST_F(TweenTest, ZeroDurationCompletesOnTheFirstUpdateWithTheEndValue) {
  float v = 1;
  std::vector<std::string> calls;
  auto t = Tweens::Value([&] { return v; }, [&](const float& x) { v = x; }, 7, 0);
  t->OnComplete([&] { calls.push_back("complete " + std::to_string(static_cast<int>(v))); })
      .OnKill([&] { calls.push_back("kill"); });
  EXPECT_EQ(v, 1) << "nothing before the first update";
  // Even a step of no time counts as an update. The setter runs first, then OnComplete, which
  // already sees 7, then OnKill, which therefore also runs after a normal finish.
  Frame(0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"complete 7", "kill"}));
  EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenTest, KillStopsWithoutCompletingAndCompleteJumpsToTheEnd) {
  float a = 0, b = 0;
  int completes = 0, kills = 0;
  auto ta = Tweens::Value([&] { return a; }, [&](const float& x) { a = x; }, 10, 1);
  ta->SetEase(Ease::Linear).OnComplete([&] { ++completes; }).OnKill([&] { ++kills; });
  auto tb = Tweens::Value([&] { return b; }, [&](const float& x) { b = x; }, 10, 1);
  tb->OnComplete([&] { ++completes; });
  Frame(0.5f);
  // The tween stays at the 5 it reached after half a second: killing neither writes the end value
  // nor calls OnComplete, only OnKill.
  ta->Kill();
  Frame(0.25f);
  EXPECT_NEAR(a, 5, 1e-4f);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(kills, 1);
  // Takes effect at once, without another frame: the end value is written, the callback runs and
  // the tween is no longer counted as active.
  tb->Complete();
  EXPECT_EQ(b, 10);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(TweenManager::current().activeCount(), 0);
}

TEST_F(TweenTest, LoopsRestartOrGoBackAndForthAndRelativeAddsToTheStart) {
  float v = 0, w = 2;
  auto yoyo = Tweens::Value([&] { return v; }, [&](const float& x) { v = x; }, 10, 1);
  yoyo->SetEase(Ease::Linear).SetLoops(2, LoopType::Yoyo);
  auto rel = Tweens::Value([&] { return w; }, [&](const float& x) { w = x; }, 10, 1);
  // Relative makes 10 an offset, so the tween runs from 2 to 12 and is at 7 halfway. A loop count
  // of -1 never ends.
  rel->SetEase(Ease::Linear).SetRelative().SetLoops(-1);
  Frame(0.5f);
  EXPECT_NEAR(w, 7, 1e-4f);
  Frame(1.0f);
  EXPECT_NEAR(v, 5, 1e-4f) << "on the way back";
  EXPECT_NEAR(w, 7, 1e-4f) << "restarted";
  // The total is now 2.1 s, past the two one-second yoyo loops. The second loop runs backwards, so
  // the final value is the start and not the 10 given as the end.
  Frame(0.6f);
  EXPECT_EQ(v, 0) << "two yoyo loops end at the start";
  EXPECT_FALSE(yoyo->IsActive());
  EXPECT_TRUE(rel->IsActive()) << "endless";
}

TEST_F(TweenTest, TargetDestroyedMidTweenKillsItWithoutCompletion) {
  GameObject* go = GameObject::Create("Mover");
  bool completed = false, killed = false;
  auto t = Tweens::MoveLocal(go->transform(), {10, 0, 0}, 1);
  t->SetEase(Ease::Linear).OnComplete([&] { completed = true; }).OnKill([&] { killed = true; });
  Frame(0.5f);
  EXPECT_NEAR(go->transform()->localPosition().x, 5, 1e-4f);
  Object::DestroyImmediate(go);
  // Would carry the tween to 1.1 s, past its end, if the target were still there. Instead the dead
  // target ends it through OnKill alone.
  Frame(0.6f);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(killed);
  EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenTest, ShortcutsDriveTransformsRectanglesAndAlpha) {
  GameObject* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  GameObject* go = GameObject::Create("Item", canvas->transform());
  auto* rt = go->AddComponent<UIRect>();
  auto* img = go->AddComponent<Image>();
  auto* group = go->AddComponent<CanvasGroup>();
  Tweens::AnchorPos(rt, {100, 50}, 1)->SetEase(Ease::Linear);
  Tweens::Scale(go->transform(), {2, 2, 2}, 1)->SetEase(Ease::Linear);
  Tweens::FadeGraphic(img, 0, 1)->SetEase(Ease::Linear);
  Tweens::FadeGroup(group, 0.5f, 1)->SetEase(Ease::Linear);
  go->transform()->SetLocalEulerAngles({0, 0, 90});
  // A full turn ends in the orientation it began with, so blending between the two end rotations
  // would not move at all. Adding an angle about the axis does: 90 + 180 = 270 halfway, and 90 +
  // 360 reads as 90 again at the end.
  Tweens::RotateLocalAxisAdd(go->transform(), {0, 0, 1}, 360, 1)->SetEase(Ease::Linear);
  Frame(0.5f);
  EXPECT_NEAR(rt->anchoredPosition().x, 50, 1e-3f);
  EXPECT_NEAR(go->transform()->localScale().y, 1.5f, 1e-4f);
  EXPECT_NEAR(img->color.a, 0.5f, 1e-4f);
  // Half of 255 is 127.5, stored as 128.
  EXPECT_EQ(img->mesh().vertices()[0].color.a, 128) << "the mesh was rebuilt in the same frame";
  EXPECT_NEAR(group->alpha, 0.75f, 1e-4f);
  EXPECT_NEAR(go->transform()->localEulerAngles().z, 270, 1e-2f) << "90 + half of a full turn";
  Frame(0.5f);
  EXPECT_NEAR(go->transform()->localEulerAngles().z, 90, 1e-2f);
  // Kill returns how many tweens it stopped for the target; finished ones do not count.
  EXPECT_EQ(Tweens::Kill(go->transform()), 0) << "all finished";
}

TEST_F(TweenTest, SequencesAppendJoinWaitAndCallBack) {
  float a = 0, b = 0, c = 0, d = 0;
  std::vector<std::string> log;
  // The lambdas capture the caller's float itself, not the parameter, so they stay valid after
  // this helper returns.
  auto linear = [](float& x, float end, float dur) {
    auto t = Tweens::Value([&x] { return x; }, [&x](const float& v) { x = v; }, end, dur);
    t->SetEase(Ease::Linear);
    return t;
  };
  // Timeline: a and b run from 0 to 1, the interval lasts until 1.5, the callback sits at 1.5, and
  // c runs from 1.5 to 2.5. Insert places d at an absolute time, 0.25 to 0.75, without moving the
  // others, so the duration is 2.5.
  auto seq = Tweens::NewSequence();
  seq->Append(linear(a, 10, 1))
      .Join(linear(b, 20, 1))
      .AppendInterval(0.5f)
      .AppendCallback([&] { log.push_back("callback c=" + std::to_string(static_cast<int>(c))); })
      .Append(linear(c, 10, 1))
      .Insert(0.25f, linear(d, 1, 0.5f));
  seq->OnComplete([&] { log.push_back("done"); });
  EXPECT_FLOAT_EQ(seq->duration(), 2.5f);
  Frame(0.5f);
  EXPECT_NEAR(a, 5, 1e-4f);
  EXPECT_NEAR(b, 10, 1e-4f);
  EXPECT_NEAR(d, 0.5f, 1e-4f);
  EXPECT_EQ(c, 0);
  c = 4;  // the third tween starts from what it finds when reached
  Frame(0.75f);  // 1.25: in the interval
  EXPECT_EQ(a, 10);
  EXPECT_EQ(c, 4);
  EXPECT_TRUE(log.empty());
  // This one step crosses 1.5, where the callback must run before c starts to move, so it logs 4.
  // Half of the way from 4 to 10 then gives 7.
  Frame(0.75f);  // 2.0
  EXPECT_EQ(log, (std::vector<std::string>{"callback c=4"}));
  EXPECT_NEAR(c, 7, 1e-4f);
  Frame(1);
  EXPECT_EQ(c, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"callback c=4", "done"}));
  EXPECT_FALSE(seq->IsActive());
}

TEST_F(TweenTest, CallbacksMayCreateAndKillTweens) {
  float x = 0, y = 0, z = 0;
  std::shared_ptr<Tweener<float>> other, spawned;
  auto first = Tweens::Value([&] { return x; }, [&](const float& v) { x = v; }, 1, 0.1f);
  other = Tweens::Value([&] { return y; }, [&](const float& v) { y = v; }, 1, 10);
  // Runs while the tweens are being updated, so killing one and adding another here must not
  // disturb that pass.
  first->OnComplete([&] {
    other->Kill();
    spawned = Tweens::Value([&] { return z; }, [&](const float& v) { z = v; }, 1, 0);
  });
  Frame(0.2f);
  EXPECT_EQ(x, 1);
  EXPECT_FALSE(other->IsActive());
  ASSERT_TRUE(spawned);
  EXPECT_EQ(z, 0) << "a tween made during the update runs from the next";
  Frame(0.1f);
  EXPECT_EQ(z, 1);
  // A throwing callback is logged and the tween still ends.
  auto bad = Tweens::Value([&] { return x; }, [&](const float& v) { x = v; }, 2, 0);
  bad->OnComplete([] { throw std::runtime_error("callback fault"); });
  Frame(0.1f);
  EXPECT_EQ(x, 2);
  EXPECT_FALSE(bad->IsActive());
}

}  // namespace
}  // namespace engine
