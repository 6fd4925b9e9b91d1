// The frame loop's hot paths: dispatching Update to many components, resuming
// many waiting routines and firing many timers. The Update dispatch is held
// against its limit, a plain loop of virtual calls over the same components.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"

namespace {

constexpr int kCount = 10000;

struct Idle : engine::Component {
  void Update() override {}
};

struct Host : engine::Component {};

void BM_PlainVirtualCalls(benchmark::State& state) {
  engine::Application app;
  std::vector<engine::Component*> comps;
  for (int i = 0; i < kCount; ++i) comps.push_back(engine::GameObject::Create()->AddComponent<Idle>());
  for (auto _ : state) {
    for (engine::Component* c : comps) c->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PlainVirtualCalls);

void BM_StepWithIdleComponents(benchmark::State& state) {
  engine::Application app;
  std::vector<engine::Component*> comps;
  for (int i = 0; i < kCount; ++i) comps.push_back(engine::GameObject::Create()->AddComponent<Idle>());
  app.Step(0.016f);  // pending starts
  // Each iteration times one frame and one plain pass under the same
  // conditions; the ratio is of the totals.
  double step_ns = 0, plain_ns = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    app.Step(0.016f);
    auto t1 = std::chrono::steady_clock::now();
    for (engine::Component* c : comps) c->Update();
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    step_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    plain_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["step_ns"] = step_ns / n;
  state.counters["plain_ns"] = plain_ns / n;
  state.counters["ratio"] = step_ns / plain_ns;
}
BENCHMARK(BM_StepWithIdleComponents);

// Components that do not override Update are not dispatched at all.
void BM_StepWithoutUpdateOverrides(benchmark::State& state) {
  engine::Application app;
  for (int i = 0; i < kCount; ++i) engine::GameObject::Create()->AddComponent<Host>();
  app.Step(0.016f);
  for (auto _ : state) app.Step(0.016f);
}
BENCHMARK(BM_StepWithoutUpdateOverrides);

engine::Routine Forever() {
  for (;;) co_await engine::NextFrame{};
}

void BM_Resume10kRoutines(benchmark::State& state) {
  engine::Application app;
  auto* host = engine::GameObject::Create()->AddComponent<Host>();
  for (int i = 0; i < kCount; ++i) host->StartRoutine(Forever());
  app.Step(0.016f);
  for (auto _ : state) app.Step(0.016f);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Resume10kRoutines);

void BM_Fire10kRepeatingTimers(benchmark::State& state) {
  engine::Application app;
  int fired = 0;
  for (int i = 0; i < kCount; ++i) app.timers().Every(0, [&fired] { ++fired; });
  app.Step(0.016f);
  for (auto _ : state) app.Step(0.016f);
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Fire10kRepeatingTimers);

void BM_AddAndFire10kOneShotTimers(benchmark::State& state) {
  engine::Application app;
  int fired = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) app.timers().After(0, [&fired] { ++fired; });
    app.Step(0.016f);
  }
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AddAndFire10kOneShotTimers);

}  // namespace

BENCHMARK_MAIN();
