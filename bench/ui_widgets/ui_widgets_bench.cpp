// A 100,000-entry recycled list scrolled for 600 frames beside a plain loop
// that places the same visible items at the same scroll positions; one leaf
// of a 10,000-node red-dot tree updated. The "allocs" counter is heap
// allocations per frame (per update for the tree), once warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_rect.h"
#include "host/ui/infinity_list.h"
#include "host/ui/red_dot.h"

#include "bench/counting_new.h"

using benchsupport::g_allocations;

namespace {

using namespace engine;

constexpr int kEntries = 100000;
constexpr int kFrames = 600;
constexpr float kStep = 37.0f;  // pixels scrolled per frame
constexpr float kCellH = 100, kSpacing = 10, kBlock = kCellH + kSpacing;
constexpr int kRows = 10;

struct ListScene {
  ListScene() {
    Screen::SetResolution(1000, 1200);
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* view = GameObject::Create("View", canvas->transform());
    view->AddComponent<UIRect>()->SetSizeDelta({1000, kBlock * kRows - kSpacing});
    auto* scroll = view->AddComponent<ScrollRectangle>();
    GameObject* c = GameObject::Create("Content", view->transform());
    content = c->AddComponent<UIRect>();
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0, 1});
    content->SetSizeDelta({0, 0});
    scroll->content = content;
    list = c->AddComponent<ostrel::DynamicInfinityListRenderer>();
    list->CellSize = {1000, kCellH};
    list->SpacingSize = {0, kSpacing};
    list->ColumnCount = 1;
    list->RowCount = kRows;
    item = GameObject::CreateDetached("Item");
    item->AddComponent<UIRect>();
    item->AddComponent<ostrel::DynamicInfinityItem>();
    list->InitRendererList(item.get(), nullptr, nullptr);
    std::vector<std::int64_t> data(kEntries);
    for (int i = 0; i < kEntries; ++i) data[i] = i;
    list->SetDataProvider(std::move(data));
    // The plain loop's items: as many rectangles, placed by index.
    for (int i = 0; i < kRows + 1; ++i) {
      GameObject* go = GameObject::Create("Plain", c->transform());
      auto* r = go->AddComponent<UIRect>();
      r->SetAnchorMin({0, 1});
      r->SetAnchorMax({0, 1});
      r->SetPivot({0, 0});
      plain.push_back(r);
    }
  }
  ~ListScene() { Screen::Reset(); }
  float ScrollAt(int frame) const {
    const float range = kEntries * kBlock - kSpacing - (kBlock * kRows - kSpacing);
    return std::fmod(frame * kStep, range);
  }

  Application app;
  UIRect* content = nullptr;
  ostrel::DynamicInfinityListRenderer* list = nullptr;
  std::unique_ptr<GameObject> item;
  std::vector<UIRect*> plain;
};

void BM_InfiniteListScroll600Frames(benchmark::State& state) {
  ListScene s;
  int frame = 0;
  // Warm: every item placed once.
  for (int i = 0; i < 20; ++i) {
    s.content->SetAnchoredPosition({0, s.ScrollAt(frame++)});
    s.list->Update();
  }
  long allocs = 0, frames = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    for (int i = 0; i < kFrames; ++i) {
      s.content->SetAnchoredPosition({0, s.ScrollAt(frame++)});
      s.list->Update();
    }
    allocs += g_allocations.load() - before;
    frames += kFrames;
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}
BENCHMARK(BM_InfiniteListScroll600Frames)->Unit(benchmark::kMicrosecond);

// The peer: every frame, the visible rows' items placed at their rows.
void BM_PlainLoopPlacesVisibleItems600Frames(benchmark::State& state) {
  ListScene s;
  int frame = 0;
  long allocs = 0, frames = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    for (int i = 0; i < kFrames; ++i) {
      const float y = s.ScrollAt(frame++);
      s.content->SetAnchoredPosition({0, y});
      const int first = static_cast<int>(y / kBlock);
      for (int k = 0; k < kRows + 1 && first + k < kEntries; ++k)
        s.plain[k]->SetAnchoredPosition({0, -kCellH - (first + k) * kBlock});
      benchmark::DoNotOptimize(s.plain[0]);
    }
    allocs += g_allocations.load() - before;
    frames += kFrames;
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}
BENCHMARK(BM_PlainLoopPlacesVisibleItems600Frames)->Unit(benchmark::kMicrosecond);

// 10,000 nodes: 100 menus of 99 entries under the root; one leaf changes.
void BM_RedDotTree10kUpdateOneLeaf(benchmark::State& state) {
  RedDotNodeTree tree;
  std::vector<std::string> keys;
  for (int m = 0; m < 100; ++m)
    for (int e = 0; e < 99; ++e) {
      keys.push_back("menu" + std::to_string(m) + ".entry" + std::to_string(e));
      tree.RrefreshCount(keys.back(), 1, false);
    }
  const std::string& leaf = keys[keys.size() / 2];
  long allocs = 0, updates = 0;
  int v = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    tree.RrefreshCount(leaf, ++v & 7, true);
    allocs += g_allocations.load() - before;
    ++updates;
  }
  benchmark::DoNotOptimize(tree.Root().count());
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(updates));
}
BENCHMARK(BM_RedDotTree10kUpdateOneLeaf);

}  // namespace

BENCHMARK_MAIN();
