// A* on 1024 x 1024 grids beside a bare binary-heap A* (the limit):
//  - corner to corner on 20% random walls, with the heap container and with
//    the scanning one; the counter "expansions" is per second of the search;
//  - 50 random queries on an open grid and on 20% walls, 4- and 8-connected,
//    through the finder as scripts make it (heap open list, scanned closed
//    list) and through the bare A* (dense arrays, std::priority_queue, ties
//    towards the larger cost so far, the same neighbour order);
//  - a short query after one large search against the same query on a fresh
//    finder: a search costs what it touches, not what an earlier one did.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "host/gameplay/grid_tile_map.h"
#include "host/gameplay/path_finder.h"

namespace {

using namespace ostrel;

constexpr int kSide = 1024;

struct Grid {
  GridTileMap map;
  std::vector<char> walkable;  // the same cells, for the bare A*
};

// Walls: 0 or 20 (percent); diagonal: 8-connected.
const Grid& GetGrid(int walls, bool diagonal) {
  static std::map<std::pair<int, bool>, Grid> grids;
  auto key = std::make_pair(walls, diagonal);
  auto it = grids.find(key);
  if (it != grids.end()) return it->second;
  Grid g{GridTileMap(kSide, kSide, diagonal), std::vector<char>(std::size_t(kSide) * kSide, 1)};
  std::mt19937 rng(1024);
  std::bernoulli_distribution wall(walls / 100.0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool open = !wall(rng) || (x == 0 && y == 0) || (x == kSide - 1 && y == kSide - 1);
      g.map.SetWalkable(x, y, open);
      g.walkable[std::size_t(y) * kSide + x] = open;
    }
  return grids.emplace(key, std::move(g)).first->second;
}

std::vector<std::pair<TilePos, TilePos>> Queries(const Grid& g) {
  std::mt19937 rng(50);
  std::uniform_int_distribution<int> c(0, kSide - 1);
  std::vector<std::pair<TilePos, TilePos>> q;
  while (q.size() < 50) {
    TilePos a(c(rng), c(rng)), b(c(rng), c(rng));
    if (g.map.CanPass(a) && g.map.CanPass(b)) q.emplace_back(a, b);
  }
  return q;
}

// A* as one would write it bare for a grid: dense cost and parent arrays
// stamped per search (so nothing is cleared), a binary heap with lazy
// deletion, ties towards the larger cost so far.
class BareAStar {
 public:
  BareAStar(const std::vector<char>& walkable, bool diagonal)
      : walkable_(walkable), diagonal_(diagonal), g_(walkable.size()), parent_(walkable.size()),
        stamp_(walkable.size(), 0), closed_(walkable.size(), 0) {}

  std::size_t Find(int sx, int sy, int ex, int ey, std::vector<std::int32_t>& path) {
    ++search_;
    path.clear();
    std::size_t expansions = 0;
    const std::int32_t start = sy * kSide + sx, end = ey * kSide + ex;
    auto h = [&](std::int32_t i) {
      float dx = float(std::abs(i % kSide - ex)), dy = float(std::abs(i / kSide - ey));
      return diagonal_ ? std::max(dx, dy) + (GridTileMap::kDiagonal - 1.0f) * std::min(dx, dy) : dx + dy;
    };
    Open(start, 0, -1);
    heap_ = {};
    heap_.push({h(start), 0, start});
    static constexpr int kSteps[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    static constexpr int kBeside[4][2] = {{0, 1}, {2, 1}, {2, 3}, {0, 3}};
    while (!heap_.empty()) {
      const Item top = heap_.top();
      heap_.pop();
      if (closed_[top.cell] == search_ || top.g != g_[top.cell]) continue;
      closed_[top.cell] = search_;
      ++expansions;
      if (top.cell == end) break;
      const int x = top.cell % kSide, y = top.cell / kSide;
      bool open[4];
      for (int k = 0; k < (diagonal_ ? 8 : 4); ++k) {
        const int nx = x + kSteps[k][0], ny = y + kSteps[k][1];
        bool ok = nx >= 0 && ny >= 0 && nx < kSide && ny < kSide && walkable_[std::size_t(ny) * kSide + nx];
        if (k < 4) open[k] = ok;
        else ok = ok && open[kBeside[k - 4][0]] && open[kBeside[k - 4][1]];
        if (!ok) continue;
        const std::int32_t n = ny * kSide + nx;
        if (closed_[n] == search_) continue;
        const float g = top.g + (k < 4 ? 1.0f : GridTileMap::kDiagonal);
        if (stamp_[n] == search_ && !(g < g_[n])) continue;
        Open(n, g, top.cell);
        heap_.push({g + h(n), g, n});
      }
    }
    if (closed_[end] == search_)
      for (std::int32_t i = end; i >= 0; i = parent_[i]) path.push_back(i);
    return expansions;
  }

 private:
  struct Item {
    float f, g;
    std::int32_t cell;
    // priority_queue keeps the largest on top: "larger" is the worse.
    bool operator<(const Item& o) const { return f != o.f ? f > o.f : g < o.g; }
  };
  void Open(std::int32_t i, float g, std::int32_t parent) {
    stamp_[i] = search_;
    g_[i] = g;
    parent_[i] = parent;
  }

  const std::vector<char>& walkable_;
  bool diagonal_;
  std::vector<float> g_;
  std::vector<std::int32_t> parent_;
  std::vector<std::uint32_t> stamp_, closed_;
  std::uint32_t search_ = 0;
  std::priority_queue<Item> heap_;
};

template <class Container>
void BM_AStarCornerToCorner(benchmark::State& state) {
  auto& map = const_cast<GridTileMap&>(GetGrid(20, false).map);
  // The closed list is never popped from, so it needs no heap.
  Container open;
  DictNodeContainer closed;
  AStarPathFinder finder(map, open, closed);
  std::size_t expansions = 0, length = 0;
  for (auto _ : state) {
    auto path = finder.FindPath({0, 0}, {kSide - 1, kSide - 1});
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

// Args: walls (percent), 8-connected.
void BM_AStar50Queries(benchmark::State& state) {
  const Grid& g = GetGrid(int(state.range(0)), state.range(1) != 0);
  auto map = std::make_shared<GridTileMap>(g.map);
  AStarPathFinder finder(map);
  const auto queries = Queries(g);
  std::size_t expansions = 0, cells = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : queries) {
      auto path = finder.FindPath(a, b);
      expansions += finder.lastExpansions();
      cells += path.size();
    }
  }
  benchmark::DoNotOptimize(cells);
  state.counters["per_query"] = double(expansions) / double(state.iterations() * queries.size());
}
BENCHMARK(BM_AStar50Queries)->ArgsProduct({{0, 20}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_BareAStar50Queries(benchmark::State& state) {
  const Grid& g = GetGrid(int(state.range(0)), state.range(1) != 0);
  BareAStar bare(g.walkable, state.range(1) != 0);
  const auto queries = Queries(g);
  std::vector<std::int32_t> path;
  std::size_t expansions = 0, cells = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : queries) {
      expansions += bare.Find(a.x, a.y, b.x, b.y, path);
      cells += path.size();
    }
  }
  benchmark::DoNotOptimize(cells);
  state.counters["per_query"] = double(expansions) / double(state.iterations() * queries.size());
}
BENCHMARK(BM_BareAStar50Queries)->ArgsProduct({{0, 20}, {0, 1}})->Unit(benchmark::kMillisecond);

// A short query; Arg 1: after a search that flooded a walled-off quarter
// million cells (the largest the finder met so far).
void BM_ShortQuery(benchmark::State& state) {
  auto map = std::make_shared<GridTileMap>(kSide, kSide, false);
  for (int i = 0; i < 512; ++i) {
    map->SetWalkable(512, i, false);
    map->SetWalkable(i, 512, false);
  }
  AStarPathFinder finder(map);
  if (state.range(0)) finder.FindPath({0, 0}, {1000, 1000});  // unreachable: floods 512 x 512
  for (auto _ : state) {
    auto path = finder.FindPath({700, 700}, {710, 705});
    benchmark::DoNotOptimize(path.data());
  }
}
BENCHMARK(BM_ShortQuery)->Arg(0)->Arg(1);

}  // namespace
