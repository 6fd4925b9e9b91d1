// Preferences store: in-memory get/set rate, and the cost of a durable Save.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/prefs_store.h"

namespace {

// Measures a preferences store on a fresh temporary directory per benchmark run, removed again by
// this type's destructor. Each benchmark declares its Dir before its store, so the store is
// destroyed first and the directory goes only afterwards. Key names are built ahead of the loops,
// keeping string formatting out of the times.
struct Dir {
  std::filesystem::path path;
  Dir() {
    // mkdtemp replaces the six trailing X characters in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "prefs-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Dir() { std::filesystem::remove_all(path); }
};

std::vector<std::string> Keys(int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back("player.entry." + std::to_string(i));
  return keys;
}

void BM_SetInt(benchmark::State& state) {
  Dir dir;
  engine::PrefsStore store(dir.path / "prefs.db");
  const auto keys = Keys(1000);
  std::size_t i = 0;
  for (auto _ : state) {
    // The first 1000 passes insert keys and later ones overwrite: pass 1000 stores 1000 under
    // player.entry.0, which held 0.
    store.SetInt(keys[i % keys.size()], static_cast<int>(i));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetInt);

void BM_GetString(benchmark::State& state) {
  Dir dir;
  engine::PrefsStore store(dir.path / "prefs.db");
  const auto keys = Keys(1000);
  for (const auto& k : keys) store.SetString(k, "a value of moderate length, 40 bytes..");
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store.GetString(keys[i++ % keys.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetString);

// One Save after `range(0)` entries changed: one transaction, one fsync of the log.
void BM_Save(benchmark::State& state) {
  Dir dir;
  engine::PrefsStore store(dir.path / "prefs.db");
  const auto keys = Keys(static_cast<int>(state.range(0)));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new number each round makes every entry differ from its last saved value, so Save has that
    // many changes to write.
    ++round;
    for (const auto& k : keys) store.SetInt(k, round);
    state.ResumeTiming();
    store.Save();
  }
}
BENCHMARK(BM_Save)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
