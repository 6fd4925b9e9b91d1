// 10,000 objects each playing a looping clip that moves its position
// (three curves): a frame's animation step against its limit, a plain loop
// that evaluates the same curves and writes the same values.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/motion_system.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"

namespace {

constexpr int kCount = 10000;
constexpr float kDt = 1.0f / 60;

// The three curves all span 0 to 2 seconds, the period BM_PlainLoopSameValues wraps by: change the
// span here and the 2.0 there must follow.
std::shared_ptr<engine::AnimationClip> MakeClip() {
  auto clip = std::make_shared<engine::AnimationClip>("bob");
  clip->SetWrapMode(engine::WrapMode::Loop);
  clip->SetCurve("", "Transform", "localPosition.x", engine::AnimationCurve::EaseInOut(0, 0, 2, 5));
  clip->SetCurve("", "Transform", "localPosition.y",
                 engine::AnimationCurve({{0, 0}, {0.5f, 1}, {1, 0}, {1.5f, -1}, {2, 0}}));
  clip->SetCurve("", "Transform", "localPosition.z", engine::AnimationCurve::Linear(0, 1, 2, 3));
  return clip;
}

void BM_AnimationStep(benchmark::State& state) {
  engine::Application app;
  auto clip = MakeClip();
  for (int i = 0; i < kCount; ++i) {
    auto* a = engine::GameObject::Create()->AddComponent<engine::Animation>();
    a->clip = engine::Ref<engine::AnimationClip>(clip.get());
    a->Play();
    // Spreads the objects over the clip: object 2500 starts at 2.5 s, a quarter of the way into
    // its second loop.
    a->GetState("bob")->SetTime(i * 0.001);
  }
  auto& motion = app.system<engine::MotionSystem>();
  app.Step(kDt);  // binds every clip
  for (auto _ : state) {
    // Calls the animation step directly, which leaves the rest of a frame out of the timing.
    motion.AfterTimers();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AnimationStep)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopSameValues(benchmark::State& state) {
  engine::Application app;
  auto clip = MakeClip();
  std::vector<engine::Transform*> ts;
  std::vector<double> times;
  for (int i = 0; i < kCount; ++i) {
    ts.push_back(engine::GameObject::Create()->transform());
    times.push_back(i * 0.001);
  }
  // The fixed indexes below rely on curves() keeping the order x, y, z in which MakeClip set them.
  const auto& curves = clip->curves();
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      times[i] += kDt;
      // The total is kept as a double and wrapped before it narrows to float, so its growth does
      // not eat into float precision. Object 2500 first reads 2.5 + 1/60, about 2.517, which wraps
      // to 0.517.
      float t = float(engine::WrapTime(times[i], 2.0, engine::WrapMode::Loop));
      ts[i]->SetLocalPosition({curves[0].curve.Evaluate(t), curves[1].curve.Evaluate(t), curves[2].curve.Evaluate(t)});
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PlainLoopSameValues)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
