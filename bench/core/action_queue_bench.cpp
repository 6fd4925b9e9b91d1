// ActionQueue throughput: 4 producer threads, the main thread draining once
// per frame through the tick manager.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/core/instances.h"
#include "host/core/tick_manager.h"
#include "host/net/action_queue.h"

namespace {

// Each iteration is a whole run: a new queue, four new threads and, with the argument 250000,
// 1,000,000 actions.
void BM_ActionQueueFourProducers(benchmark::State& state) {
  const int per_thread = static_cast<int>(state.range(0));
  constexpr int kProducers = 4;
  long frames = 0;
  for (auto _ : state) {
    ostrel::Instances::ResetAll();
    ostrel::ActionQueue q;
    q.Start();
    std::atomic<long> executed{0};
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&] {
        for (int i = 0; i < per_thread; ++i) q.Add([&executed] { executed.fetch_add(1, std::memory_order_relaxed); });
        done.fetch_add(1);
      });
    auto& tm = ostrel::TickManager::instance();
    const long total = static_cast<long>(per_thread) * kProducers;
    // Passes that find too few actions waiting count as frames too, so frames_per_run depends on
    // how fast the producers are.
    while (executed.load(std::memory_order_relaxed) < total) {
      tm.Tick();  // one frame's drain
      ++frames;
    }
    // The threads use q, done and executed by reference, so they must end before these locals go.
    for (auto& t : producers) t.join();
    q.Stop();
    tm.Tick();
  }
  state.SetItemsProcessed(state.iterations() * per_thread * kProducers);
  state.counters["frames_per_run"] = benchmark::Counter(static_cast<double>(frames) / state.iterations());
  ostrel::Instances::ResetAll();
}
// Wall-clock time is used because the producers' work happens outside the main thread.
BENCHMARK(BM_ActionQueueFourProducers)->Arg(250000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
