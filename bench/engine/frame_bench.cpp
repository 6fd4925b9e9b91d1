// The frame loop's hot paths: dispatching Update to many components, resuming
// many waiting routines and firing many timers. The Update dispatch is held
// against its limit, a plain loop of virtual calls over the same components.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <functional>
#include <queue>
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

// The limit: bare C++20 coroutines resumed from a vector, each suspending
// again at once.
struct Bare {
  struct promise_type {
    Bare get_return_object() { return Bare{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
  std::coroutine_handle<promise_type> h;
};

Bare BareForever() {
  for (;;) co_await std::suspend_always{};
}

// Times one project step and one reference pass per iteration under the same
// conditions; the ratio is of the totals.
template <class Project, class Reference>
void Interleaved(benchmark::State& state, Project&& project, Reference&& reference) {
  double project_ns = 0, reference_ns = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    project();
    auto t1 = std::chrono::steady_clock::now();
    reference();
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    project_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    reference_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["project_ns"] = project_ns / n;
  state.counters["reference_ns"] = reference_ns / n;
  state.counters["ratio"] = project_ns / reference_ns;
}

void BM_Resume10kRoutines(benchmark::State& state) {
  engine::Application app;
  auto* host = engine::GameObject::Create()->AddComponent<Host>();
  for (int i = 0; i < kCount; ++i) host->StartRoutine(Forever());
  std::vector<Bare> bare;
  for (int i = 0; i < kCount; ++i) bare.push_back(BareForever());
  app.Step(0.016f);
  Interleaved(
      state, [&] { app.routines().Resume(); },
      [&] {
        for (Bare& b : bare) b.h.resume();
      });
  for (Bare& b : bare) b.h.destroy();
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Resume10kRoutines);

// Against a flat scan calling the same number of std::functions, and the same
// repeat-every-frame schedule written bare on a binary heap (pop and push
// each).
void BM_Fire10kRepeatingTimers(benchmark::State& state) {
  engine::Application app;
  int fired = 0;
  for (int i = 0; i < kCount; ++i) app.timers().Every(0, [&fired] { ++fired; });
  std::vector<std::function<void()>> flat(kCount, [&fired] { ++fired; });
  app.Step(0.016f);
  double now = 0;
  Interleaved(
      state,
      [&] {
        now += 0.016;
        app.timers().Fire(now);
      },
      [&] {
        for (auto& f : flat) f();
      });
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Fire10kRepeatingTimers);

void BM_BareHeap10kRepeatingTimers(benchmark::State& state) {
  int fired = 0;
  struct Item {
    double due;
    std::uint64_t seq;
    std::uint32_t fn;
    bool operator>(const Item& o) const { return due > o.due || (due == o.due && seq > o.seq); }
  };
  std::vector<std::function<void()>> fns(kCount, [&fired] { ++fired; });
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  std::uint64_t seq = 0;
  for (std::uint32_t i = 0; i < kCount; ++i) heap.push(Item{0, seq++, i});
  std::vector<Item> again;
  double now = 0;
  for (auto _ : state) {
    now += 0.016;
    while (!heap.empty() && heap.top().due <= now) {
      Item it = heap.top();
      heap.pop();
      fns[it.fn]();
      again.push_back(Item{now + 0.016, seq++, it.fn});
    }
    for (const Item& it : again) heap.push(it);
    again.clear();
  }
  benchmark::DoNotOptimize(fired);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BareHeap10kRepeatingTimers);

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
