// TickManager::Tick against the limit: a plain loop over std::function.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "host/core/instances.h"
#include "host/core/tick_manager.h"

namespace {

// The cheapest useful target; DoNotOptimize keeps the increment from being dropped.
struct Counter {
  long hits = 0;
  void Tick() { benchmark::DoNotOptimize(++hits); }
};

// Tickers made with Ticker::Of<&T::Tick> (method known at compile time).
void BM_TickManagerTick(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The manager is shared by the whole process, so tickers left by an earlier benchmark would be
  // counted in this one.
  ostrel::Instances::ResetAll();
  // Sized once and never grown, because the tickers keep pointers to its elements.
  std::vector<Counter> targets(n);
  auto& tm = ostrel::TickManager::instance();
  for (auto& t : targets) tm.Add(ostrel::Ticker::Of<&Counter::Tick>(&t));
  for (auto _ : state) tm.Tick();
  state.SetItemsProcessed(state.iterations() * n);
  // Drops the tickers before targets is destroyed; they would otherwise point at freed memory.
  ostrel::Instances::ResetAll();
}
BENCHMARK(BM_TickManagerTick)->Arg(100)->Arg(10000);

// Tickers made with Ticker::Bind(obj, &T::Tick) (method as a value).
void BM_TickManagerTickBound(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ostrel::Instances::ResetAll();
  std::vector<Counter> targets(n);
  auto& tm = ostrel::TickManager::instance();
  for (auto& t : targets) tm.Add(ostrel::Ticker::Bind(&t, &Counter::Tick));
  for (auto _ : state) tm.Tick();
  state.SetItemsProcessed(state.iterations() * n);
  ostrel::Instances::ResetAll();
}
BENCHMARK(BM_TickManagerTickBound)->Arg(10000);

void BM_PlainFunctionLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Counter> targets(n);
  std::vector<std::function<void()>> fns;
  fns.reserve(n);
  // Captures a pointer to the element, so each call reaches its target indirectly, as a ticker
  // does.
  for (auto& t : targets) fns.emplace_back([p = &t] { p->Tick(); });
  for (auto _ : state) {
    const std::size_t count = fns.size();
    for (std::size_t i = 0; i < count; ++i) fns[i]();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainFunctionLoop)->Arg(100)->Arg(10000);

// The ActionQueue pattern: one ticker stops and restarts inside the pass
// while 1,000 others are registered.
void BM_TickWithChurn(benchmark::State& state) {
  ostrel::Instances::ResetAll();
  std::vector<Counter> targets(1000);
  auto& tm = ostrel::TickManager::instance();
  for (auto& t : targets) tm.Add(ostrel::Ticker::Bind(&t, &Counter::Tick));
  Counter churn;
  const ostrel::Ticker churn_ticker = ostrel::Ticker::Bind(&churn, &Counter::Tick);
  // Every pass starts and ends with churn_ticker unregistered: the first Remove finds nothing, Add
  // puts it in, and the second Remove takes it out. Each timed pass thus does the same work.
  tm.Add(ostrel::Ticker::Keyed(&churn, [&] {
    tm.Remove(churn_ticker);
    tm.Add(churn_ticker);
    tm.Remove(churn_ticker);
  }));
  for (auto _ : state) tm.Tick();
  // The callback holds references to locals of this function, so it too must be gone before they
  // are.
  ostrel::Instances::ResetAll();
}
BENCHMARK(BM_TickWithChurn);

}  // namespace
