// ActionQueue throughput: 4 producer threads, the main thread draining once
// per frame in the application's delivery step.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/runtime/application.h"
#include "host/core/instances.h"
#include "host/core/tick_manager.h"
#include "host/net/action_queue.h"

namespace {

void BM_ActionQueueFourProducers(benchmark::State& state) {
  const int per_thread = static_cast<int>(state.range(0));
  constexpr int kProducers = 4;
  long frames = 0;
  for (auto _ : state) {
    ostrel::Instances::ResetAll();
    engine::Application app;
    ostrel::ActionQueue q;
    q.Start();
    // The queued lambdas and the producers hold references to these locals, so the wait for the
    // full count and the joins below must finish before the iteration's scope ends.
    std::atomic<long> executed{0};
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&] {
        for (int i = 0; i < per_thread; ++i) q.Add([&executed] { executed.fetch_add(1, std::memory_order_relaxed); });
        done.fetch_add(1);
      });
    const long total = static_cast<long>(per_thread) * kProducers;
    // The exit condition is the number of actions run, not queued: with Arg 250000 that is 4 *
    // 250000 = 1000000. Relaxed order is enough because the counter publishes no other data.
    while (executed.load(std::memory_order_relaxed) < total) {
      app.Step(0);  // one frame's drain
      ++frames;
    }
    for (auto& t : producers) t.join();
    q.Stop();
    app.Step(0);
  }
  state.SetItemsProcessed(state.iterations() * per_thread * kProducers);
  // A step that finds nothing to run still counts as a frame, so this average also reflects
  // waiting for the producers.
  state.counters["frames_per_run"] = benchmark::Counter(static_cast<double>(frames) / state.iterations());
  ostrel::Instances::ResetAll();
}
BENCHMARK(BM_ActionQueueFourProducers)->Arg(250000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
