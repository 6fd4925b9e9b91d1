/*
 * Checks AnimationCurve and PerlinNoise against values worked out by hand. Interpolated results
 * are compared within a tolerance, while results that should be a key's own value, such as those
 * held outside the keys, are compared exactly. The noise has no closed form here, so its range,
 * spread and smoothness are sampled instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/anim/animation_curve.h"

namespace engine {
namespace {

TEST(AnimationCurve, PresetsAndHermiteSegmentsMatchTheirClosedForms) {
  auto linear = AnimationCurve::Linear(1, 2, 3, 6);
  auto ease = AnimationCurve::EaseInOut(0, 0, 2, 10);
  auto constant = AnimationCurve::Constant(0, 1, 4);
  // y = t^3 on [0, 1]: values 0 and 1, slopes 0 and 3.
  AnimationCurve cubic({Keyframe(0, 0, 0, 0), Keyframe(1, 1, 3, 0)});
  for (float t : {1.0f, 1.25f, 2.0f, 2.9f, 3.0f}) EXPECT_NEAR(linear.Evaluate(t), 2 + 2 * (t - 1), 1e-5f) << t;
  for (float t : {0.0f, 0.3f, 1.0f, 1.7f, 2.0f}) {
    // Ease from 0 to 10 over 2 s is 10 * (3s^2 - 2s^3), with s the share of the way.
    float s = t / 2;
    EXPECT_NEAR(ease.Evaluate(t), 10 * (3 * s * s - 2 * s * s * s), 1e-4f) << t;
  }
  for (float t : {0.0f, 0.2f, 0.5f, 0.9f}) EXPECT_NEAR(cubic.Evaluate(t), t * t * t, 1e-5f) << t;
  EXPECT_EQ(constant.Evaluate(0.5f), 4);
  // Outside the keys: held by default.
  EXPECT_EQ(linear.Evaluate(0), 2);
  EXPECT_EQ(linear.Evaluate(9), 6);
  EXPECT_EQ(AnimationCurve().Evaluate(3), 0);
  EXPECT_EQ(AnimationCurve({Keyframe(2, 7)}).Evaluate(-1), 7);
}

TEST(AnimationCurve, WrapModesRepeatOrReflectAndInfiniteSlopesStep) {
  auto c = AnimationCurve::Linear(0, 0, 1, 1);
  c.postWrapMode = WrapMode::Loop;
  c.preWrapMode = WrapMode::PingPong;
  EXPECT_NEAR(c.Evaluate(2.25f), 0.25f, 1e-5f);
  // Ping-pong mirrors at the ends: -0.25 reads as 0.25, and -1.75 as 1.75, which folds back to
  // 0.25.
  EXPECT_NEAR(c.Evaluate(-0.25f), 0.25f, 1e-5f);
  EXPECT_NEAR(c.Evaluate(-1.75f), 0.25f, 1e-5f);

  float inf = std::numeric_limits<float>::infinity();
  AnimationCurve step({Keyframe(0, 1, 0, inf), Keyframe(1, 5, inf, 0)});
  EXPECT_EQ(step.Evaluate(0.99f), 1);
  EXPECT_EQ(step.Evaluate(1), 5);
}

TEST(AnimationCurve, KeysStaySortedAndOnePerTime) {
  AnimationCurve c({Keyframe(1, 10), Keyframe(0, 0), Keyframe(1, 20)});
  ASSERT_EQ(c.length(), 2);
  EXPECT_EQ(c.keys()[1].value, 20);  // the later key at one time wins
  EXPECT_EQ(c.AddKey(0.5f, 5), 1);
  // The time 0.5 is taken now, so -1 is returned in place of an index.
  EXPECT_EQ(c.AddKey(0.5f, 6), -1);
  // Smooth slopes from the neighbours: (20 - 0) / (1 - 0).
  EXPECT_FLOAT_EQ(c.keys()[1].outTangent, 20);
  // Moving the key from 0.5 to 2 carries it past the key at 1, so its index changes from 1 to 2.
  EXPECT_EQ(c.MoveKey(1, Keyframe(2, 3)), 2);
  EXPECT_EQ(c.keys().back().time, 2);
  c.RemoveKey(0);
  EXPECT_EQ(c.length(), 2);
}

TEST(PerlinNoise, IsSmoothDeterministicAndInsideZeroToOne) {
  EXPECT_EQ(PerlinNoise(1.3f, 2.7f), PerlinNoise(1.3f, 2.7f));
  EXPECT_NEAR(PerlinNoise(3, 4), 0.5f, 1e-6f);  // lattice points
  float lo = 1, hi = 0, prev = PerlinNoise(0, 0.5f), maxStep = 0;
  for (int i = 1; i < 2000; ++i) {
    float v = PerlinNoise(i * 0.01f, 0.5f);
    lo = std::min(lo, v), hi = std::max(hi, v);
    // Neighbouring samples are 0.01 apart, so a jump in the noise would show as a large step.
    maxStep = std::max(maxStep, std::abs(v - prev));
    prev = v;
  }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 1);
  EXPECT_GT(hi - lo, 0.3f);
  EXPECT_LT(maxStep, 0.05f);
}

}  // namespace
}  // namespace engine
