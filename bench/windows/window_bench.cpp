// Opening and closing 100 registered windows (each of its own order, from
// one template, without animation), once created and on their first open.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_rect.h"
#include "host/resource/testing/memory_loader.h"
#include "host/ui/ui_manager.h"

namespace {

struct Setup {
  Setup() {
    engine::ProcessReset::ResetAll();
    app = std::make_unique<engine::Application>();
    loader = ostrel::testing::InstallMemoryLoader();
    auto t = engine::GameObject::CreateDetached("Window");
    t->AddComponent<engine::UIRect>();
    loader->Put("ui/bench", "Window", std::shared_ptr<engine::GameObject>(t.release()));
    auto* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::UIRect>();
    canvas->AddComponent<engine::Canvas>();
    ostrel::UIMananger::instance().Init(dynamic_cast<engine::UIRect*>(canvas->transform()));
    for (int i = 0; i < 100; ++i) {
      windows.push_back(std::make_unique<ostrel::UIBase>());
      windows.back()->Init(i + 1, "ui/bench", "Window", i);
    }
  }
  ~Setup() {
    windows.clear();
    app.reset();
    engine::ProcessReset::ResetAll();
  }
  std::unique_ptr<engine::Application> app;
  std::shared_ptr<ostrel::testing::MemoryLoader> loader;
  std::vector<std::unique_ptr<ostrel::UIBase>> windows;
};

void BM_OpenClose100Windows(benchmark::State& state) {
  Setup s;
  for (auto& w : s.windows) {  // created once
    w->Open();
    w->Close();
  }
  for (auto _ : state) {
    for (auto& w : s.windows) w->Open();
    for (auto& w : s.windows) w->Close();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_OpenClose100Windows)->Unit(benchmark::kMicrosecond);

void BM_FirstOpen100Windows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Setup>();
    state.ResumeTiming();
    for (auto& w : s->windows) w->Open();
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_FirstOpen100Windows)->Unit(benchmark::kMicrosecond);

}  // namespace
