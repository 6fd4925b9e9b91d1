// Publishing to 1,000 subscribers of one key, against a plain loop over the
// same number of std::function calls.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "host/core/event_system.h"

namespace {

using namespace ostrel;

int g_sink = 0;
// All three benchmarks end in this same small call, so the differences between their times come
// from how the call is delivered.
void Handle(int v) { g_sink += v; }

void BM_EventPlainFunctionLoop(benchmark::State& state) {
  std::vector<std::function<void(int)>> handlers(std::size_t(state.range(0)), [](int v) { Handle(v); });
  for (auto _ : state) {
    for (const auto& h : handlers) h(1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SEventSystemPublish(benchmark::State& state) {
  SEventSystem bus;
  // Subscribing is done before the loop, so only publishing is timed.
  for (int i = 0; i < state.range(0); ++i) bus.Subscribe<int>("score", [](int v) { Handle(v); });
  for (auto _ : state) {
    bus.Publish("score", 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GameEventorPublish(benchmark::State& state) {
  GameEventor bus;
  for (int i = 0; i < state.range(0); ++i)
    bus.Subscribe("score", GameEventor::Handler([](std::string_view, const EventBase& ev) {
                    // The cast is unchecked. It holds because the only event published on this bus
                    // is the EventInt below; another event type under "score" would be undefined
                    // behaviour.
                    Handle(static_cast<const EventInt&>(ev).value);
                  }));
  EventInt ev;
  ev.value = 1;
  for (auto _ : state) {
    bus.Publish("score", ev);
    benchmark::ClobberMemory();
  }
  // An item is one handler call, not one publish: 1,000 for each iteration with the argument
  // below.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_EventPlainFunctionLoop)->Arg(1000);
BENCHMARK(BM_SEventSystemPublish)->Arg(1000);
BENCHMARK(BM_GameEventorPublish)->Arg(1000);

}  // namespace
