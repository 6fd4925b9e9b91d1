// A* on a 1024 x 1024 grid with 20% random walls, corner to corner, with the
// heap container and with the scanning one; the counter "expansions" is per
// second of the search.
#include <benchmark/benchmark.h>

#include <random>

#include "host/gameplay/grid_tile_map.h"
#include "host/gameplay/path_finder.h"

namespace {

using namespace ostrel;

const GridTileMap& Map() {
  static const GridTileMap map = [] {
    GridTileMap m(1024, 1024, true);
    std::mt19937 rng(1024);
    std::bernoulli_distribution wall(0.2);
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 1024; ++x) m.SetWalkable(x, y, !wall(rng));
    m.SetWalkable(0, 0, true);
    m.SetWalkable(1023, 1023, true);
    return m;
  }();
  return map;
}

template <class Container>
void BM_AStarCornerToCorner(benchmark::State& state) {
  auto& map = const_cast<GridTileMap&>(Map());
  // The closed list is never popped from, so it needs no heap.
  Container open;
  DictNodeContainer closed;
  AStarPathFinder finder(map, open, closed);
  std::size_t expansions = 0, length = 0;
  for (auto _ : state) {
    auto path = finder.FindPath({0, 0}, {1023, 1023});
    expansions += finder.lastExpansions();
    length = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["expansions"] = benchmark::Counter(double(expansions), benchmark::Counter::kIsRate);
  state.counters["per_search"] = double(finder.lastExpansions());
  state.counters["path_cells"] = double(length);
}

BENCHMARK(BM_AStarCornerToCorner<HeapNodeContainer>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AStarCornerToCorner<DictNodeContainer>)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
