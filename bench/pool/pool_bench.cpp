// Get/Recycle cycles on a pool holding 10, 100 or 1,000 idle objects,
// against a plain free list (a vector used as a stack) of the same objects.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/core/pool.h"

namespace {

struct Bullet {
  float x = 0, y = 0;
};

void BM_PoolGetRecycle(benchmark::State& state) {
  ostrel::Pool<Bullet*> pool(0);
  std::vector<std::unique_ptr<Bullet>> owned;
  for (int i = 0; i < state.range(0); ++i) {
    owned.push_back(std::make_unique<Bullet>());
    pool.Add(owned.back().get());
  }
  for (auto _ : state) {
    Bullet* b = pool.GetOrCreate();
    benchmark::DoNotOptimize(b);
    pool.Recycle(b);
  }
}
BENCHMARK(BM_PoolGetRecycle)->Arg(10)->Arg(100)->Arg(1000);

void BM_FreeListGetRecycle(benchmark::State& state) {
  std::vector<Bullet*> free;
  std::vector<std::unique_ptr<Bullet>> owned;
  for (int i = 0; i < state.range(0); ++i) {
    owned.push_back(std::make_unique<Bullet>());
    free.push_back(owned.back().get());
  }
  for (auto _ : state) {
    Bullet* b = free.back();
    free.pop_back();
    benchmark::DoNotOptimize(b);
    free.push_back(b);
  }
}
BENCHMARK(BM_FreeListGetRecycle)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
