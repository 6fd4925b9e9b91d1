// Pointer events through a canvas of 1,000 graphics beside a plain loop of
// rectangle tests over the same rectangles; 10,000 running tweens advanced
// one frame beside a plain loop applying the same ease.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/runtime/application.h"
#include "engine/tween/tweens.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"

namespace {

using namespace engine;

class Clicks : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
 public:
  void OnPointerDown(PointerEvent&) override { ++count; }
  void OnPointerUp(PointerEvent&) override { ++count; }
  void OnPointerClick(PointerEvent&) override { ++count; }
  long count = 0;
};

// 10 panels of 100 cells (10 x 10, 40 px apart): 1,010 graphics; the
// handler sits on the panels, so every event bubbles one level up.
struct Grid {
  Grid() {
    Screen::SetResolution(1000, 1000);
    GameObject* root = GameObject::Create("Canvas");
    root->AddComponent<Canvas>();
    for (int p = 0; p < 10; ++p) {
      GameObject* panel = GameObject::Create("Panel", root->transform());
      auto* prt = panel->AddComponent<UIRect>();
      prt->SetSizeDelta({400, 400});
      panel->AddComponent<Image>();
      clicks = panel->AddComponent<Clicks>();
      for (int i = 0; i < 100; ++i) {
        GameObject* cell = GameObject::Create("Cell", panel->transform());
        auto* rt = cell->AddComponent<UIRect>();
        rt->SetSizeDelta({36, 36});
        rt->SetAnchoredPosition({-180.0f + 40.0f * static_cast<float>(i % 10), -180.0f + 40.0f * static_cast<float>(i / 10)});
        cell->AddComponent<Image>();
      }
    }
    for (Image* img : root->GetComponentsInChildren<Image>()) {
      auto c = img->rectTransform()->GetWorldCorners();
      rects.push_back(Rect2D::MinMax(glm::vec2(c[0]), glm::vec2(c[2])));
    }
  }
  ~Grid() { Screen::Reset(); }
  Application app;
  Clicks* clicks = nullptr;
  std::vector<Rect2D> rects;
};

void BM_PointerClickThroughCanvas(benchmark::State& state) {
  Grid grid;
  EventSystem& es = EventSystem::current();
  const glm::vec2 p(521, 521);
  for (auto _ : state) {
    es.PointerDown(p);  // a raycast, down bubbling to the panel
    es.PointerUp(p);    // a raycast, up and click
  }
  benchmark::DoNotOptimize(grid.clicks->count);
  state.counters["raycasts"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PointerClickThroughCanvas);

// The same 1,010 rectangles, tested twice per iteration as two raycasts would.
void BM_PlainRectTests(benchmark::State& state) {
  Grid grid;
  const glm::vec2 p(521, 521);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      int hits = 0;
      for (const Rect2D& r : grid.rects) hits += r.Contains(p) ? 1 : 0;
      benchmark::DoNotOptimize(hits);
    }
  }
}
BENCHMARK(BM_PlainRectTests);

void BM_TenThousandTweensOneFrame(benchmark::State& state) {
  Application app;
  std::vector<float> values(10000, 0.0f);
  for (float& v : values)
    Tweens::Value([&v] { return v; }, [&v](const float& x) { v = x; }, 1.0f, 1.0f)->SetLoops(-1);
  TweenManager& tm = TweenManager::current();
  tm.Update(0, 0);  // every tween started
  for (auto _ : state) tm.Update(0.001f, 0.001f);
  benchmark::DoNotOptimize(values.data());
}
BENCHMARK(BM_TenThousandTweensOneFrame);

void BM_PlainEaseLoop(benchmark::State& state) {
  std::vector<float> values(10000, 0.0f), elapsed(10000, 0.0f);
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      elapsed[i] += 0.001f;
      float t = elapsed[i] - static_cast<float>(static_cast<int>(elapsed[i]));
      values[i] = 0.0f + (1.0f - 0.0f) * EaseValue(kDefaultEase, t);
    }
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_PlainEaseLoop);

}  // namespace

BENCHMARK_MAIN();
