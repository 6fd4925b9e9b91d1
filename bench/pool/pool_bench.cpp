// Get/Recycle cycles on a pool holding 10, 100 or 1,000 idle objects,
// against a free list that keeps the same promises: the idle objects with
// their idle time, the two counts, the cap, and a record per object found by
// address on return, so a double return raises and a foreign object is
// turned away without moving a count. A bare pointer stack keeps none of
// them; it is listed too, as the floor, but it is not the reference.
#include <benchmark/benchmark.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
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
  if (pool.count() != state.range(0) || pool.activeCount() != 0) state.SkipWithError("counts drifted");
}
BENCHMARK(BM_PoolGetRecycle)->Arg(10)->Arg(100)->Arg(1000);

class FreeList {
 public:
  explicit FreeList(int cap) : cap_(cap) {}
  void Add(Bullet* b) {
    std::uint32_t rec = static_cast<std::uint32_t>(idle_.size());
    idle_.push_back(1);
    record_.emplace(b, rec);
    free_.push_back({b, rec, 0});
    ++count_;
  }
  Bullet* Get() {
    if (free_.empty()) return nullptr;
    Entry e = free_.back();
    free_.pop_back();
    idle_[e.rec] = 0;
    --count_;
    ++active_;
    return e.obj;
  }
  void Recycle(Bullet* b) {
    if (!b) return;
    auto it = record_.find(b);
    if (it == record_.end()) {
      ++turned_away_;
      return;
    }
    if (idle_[it->second]) throw std::logic_error("obj already recycled.");
    if (active_ > 0) --active_;
    if (cap_ > 0 && count_ >= cap_) {
      record_.erase(it);
      ++turned_away_;
      return;
    }
    idle_[it->second] = 1;
    free_.push_back({b, it->second, 0});
    ++count_;
  }
  int count() const { return count_; }
  int activeCount() const { return active_; }

 private:
  struct Entry {
    Bullet* obj;
    std::uint32_t rec;
    float lifeTime;
  };
  // The counts apart, as in the pool: side by side, g++ pairs their updates
  // into one vector store that the next cycle's scalar loads stall on.
  int count_ = 0;
  std::vector<Entry> free_;
  int active_ = 0;
  boost::unordered_flat_map<const void*, std::uint32_t> record_;
  std::vector<std::uint8_t> idle_;
  int cap_ = 0, turned_away_ = 0;
};

void BM_FreeListGetRecycle(benchmark::State& state) {
  FreeList free(0);
  std::vector<std::unique_ptr<Bullet>> owned;
  for (int i = 0; i < state.range(0); ++i) {
    owned.push_back(std::make_unique<Bullet>());
    free.Add(owned.back().get());
  }
  for (auto _ : state) {
    Bullet* b = free.Get();
    benchmark::DoNotOptimize(b);
    free.Recycle(b);
  }
  if (free.count() != state.range(0) || free.activeCount() != 0) state.SkipWithError("counts drifted");
}
BENCHMARK(BM_FreeListGetRecycle)->Arg(10)->Arg(100)->Arg(1000);

// The floor: a vector used as a stack of pointers, nothing counted or checked.
void BM_BarePointerStack(benchmark::State& state) {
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
BENCHMARK(BM_BarePointerStack)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
