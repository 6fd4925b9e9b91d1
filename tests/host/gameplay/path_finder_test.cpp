#include "host/gameplay/path_finder.h"

#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <queue>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/gameplay/grid_tile_map.h"

namespace ostrel {
namespace {

// Joins the cells without a separator, so a whole path compares as one string and a failure prints
// it readably.
std::string Text(const std::vector<TilePos>& path) {
  std::string s;
  for (const auto& p : path) s += p.ToString();
  return s;
}

// Both searches get fresh containers and the same optional range. A disagreement is reported but
// does not stop the test, and the caller gets the dictionary version's path.
std::vector<TilePos> Find(ITileMap& map, TilePos from, TilePos to, const std::vector<TilePos>* range = nullptr) {
  DictNodeContainer open, closed;
  AStarPathFinder finder(map, open, closed);
  auto dict = finder.FindPath(from, to, range);
  HeapNodeContainer hopen, hclosed;
  AStarPathFinder heap(map, hopen, hclosed);
  EXPECT_EQ(Text(heap.FindPath(from, to, range)), Text(dict)) << "the containers disagree";
  return dict;
}

// An estimate that only sees rows: every explored cell of a row ties.
class RowsOnlyMap : public GridTileMap {
 public:
  using GridTileMap::GridTileMap;
  explicit RowsOnlyMap(const GridTileMap& g) : GridTileMap(g) {}
  float PredictCast(const TilePos& from, const TilePos& to) const override { return float(std::abs(to.y - from.y)); }
};

class PathFinderTest : public testing::CleanState {};

TEST_F(PathFinderTest, ExactPathsOnSmallGrids) {
  auto corridor = GridTileMap::FromText(
      "..#..\n"
      "#.#.#\n"
      "#....\n",
      false);
  // Cells are (column, row) with row 0 at the top, so (4,2) is the right end of the last line. The
  // walls leave a single route.
  EXPECT_EQ(Text(Find(corridor, {0, 0}, {4, 2})), "(0,0)(1,0)(1,1)(1,2)(2,2)(3,2)(4,2)");
  EXPECT_EQ(Text(Find(corridor, {3, 0}, {3, 0})), "(3,0)");

  // Two routes of equal cost around a pillar: east first in the map's order.
  auto pillar = GridTileMap::FromText(
      "...\n"
      ".#.\n"
      "...\n",
      false);
  EXPECT_EQ(Text(Find(pillar, {0, 0}, {2, 2})), "(0,0)(1,0)(2,0)(2,1)(2,2)");
  EXPECT_EQ(Text(Find(pillar, {2, 2}, {0, 0})), "(2,2)(1,2)(0,2)(0,1)(0,0)");

  // 8-connected: diagonals, but never past a blocked corner.
  auto square = GridTileMap::FromText("..\n..\n", true);
  EXPECT_EQ(Text(Find(square, {0, 0}, {1, 1})), "(0,0)(1,1)");
  auto corner = GridTileMap::FromText(
      "..\n"
      "#.\n",
      true);
  // The direct diagonal from (0,0) to (1,1) touches the wall at (0,1), so the path takes two
  // straight steps through (1,0).
  EXPECT_EQ(Text(Find(corner, {0, 0}, {1, 1})), "(0,0)(1,0)(1,1)");
  // The goal is blocked: (1,1) and (0,0) are equally close, (1,1) was closed first.
  EXPECT_EQ(Text(Find(corner, {1, 0}, {0, 1})), "(1,0)(1,1)");
  auto cut = GridTileMap::FromText(
      ".#\n"
      "..\n",
      true);
  // The mirrored case: the wall is at (1,0), so the path goes round through (0,1).
  EXPECT_EQ(Text(Find(cut, {0, 0}, {1, 1})), "(0,0)(0,1)(1,1)");
}

TEST_F(PathFinderTest, UnreachableGoalsAndRanges) {
  // Sizes from scripts: a grid no map needs is an error, not an exhausted host.
  EXPECT_THROW(GridTileMap(200000, 200000, false), engine::ArgumentError);
  EXPECT_THROW(GridTileMap(-1, 2, false), engine::ArgumentError);
  auto walled = GridTileMap::FromText(
      "..#.\n"
      "..#.\n",
      false);
  // The explored cell with the smallest estimate: (1,1) is 2 from (3,1).
  EXPECT_EQ(Text(Find(walled, {0, 0}, {3, 1})), "(0,0)(1,0)(1,1)");
  // Estimates that tie: the cell closed first wins, here the start.
  RowsOnlyMap rows(walled);
  // The goal lies in row 0, so (0,0) and (1,0) both estimate 0. The start was closed first and
  // wins, leaving a path of one cell.
  EXPECT_EQ(Text(Find(rows, {0, 0}, {3, 0})), "(0,0)");

  auto open = GridTileMap::FromText("...\n...\n...\n", false);
  std::vector<TilePos> none = {{2, 2}};
  // The range holds the goal but none of the start's neighbours, so the search cannot leave the
  // start.
  EXPECT_EQ(Text(Find(open, {0, 0}, {2, 2}, &none)), "(0,0)");
  std::vector<TilePos> detour = {{0, 1}, {1, 1}, {2, 1}, {2, 0}};
  // The start is missing from the range and still begins the path. (1,0) is not in the range, so
  // the two-step route is closed and the path takes four steps through row 1.
  EXPECT_EQ(Text(Find(open, {0, 0}, {2, 0}, &detour)), "(0,0)(0,1)(1,1)(2,1)(2,0)");
}

// The start is checked like every other cell: off the grid, on a wall or on
// an empty grid there is no path (and no arithmetic past INT_MAX).
TEST_F(PathFinderTest, AStartThatCannotBeWalkedGivesNoPath) {
  auto walled = GridTileMap::FromText(".#.\n...\n", true);
  GridTileMap empty(0, 0, false);
  struct Case {
    const char* name;
    ITileMap* map;
    TilePos start;
  };
  const std::vector<Case> cases = {
      {"left of the grid", &walled, {-1, 0}},   {"below the grid", &walled, {0, 2}},
      {"on a wall", &walled, {1, 0}},           {"at INT_MAX", &walled, {INT_MAX, INT_MAX}},
      {"at INT_MIN", &walled, {INT_MIN, 0}},    {"on an empty grid", &empty, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeapNodeContainer open, closed;
    AStarPathFinder finder(*c.map, open, closed);
    EXPECT_TRUE(finder.FindPath(c.start, {2, 0}).empty());
    EXPECT_EQ(finder.lastResult(), PathResult::BadStart);
    EXPECT_EQ(finder.lastExpansions(), 0u);
  }
  // A goal at INT_MAX is only unreachable.
  HeapNodeContainer open, closed;
  AStarPathFinder finder(walled, open, closed);
  EXPECT_EQ(finder.FindPath({0, 0}, {INT_MAX, INT_MAX}).front(), TilePos(0, 0));
  EXPECT_EQ(finder.lastResult(), PathResult::Unreachable);
  EXPECT_EQ(Text(finder.FindPath({0, 0}, {2, 0})), "(0,0)(0,1)(1,1)(2,1)(2,0)");
  EXPECT_EQ(finder.lastResult(), PathResult::Found);
}

// A search stops at its node budget with the best partial path, and says so.
TEST_F(PathFinderTest, ASearchStopsAtItsBudgetWithTheBestPartialPath) {
  auto map = std::make_shared<GridTileMap>(512, 512, false);
  for (int y = 0; y < 511; ++y) map->SetWalkable(256, y, false);  // a wall with a gap at the bottom
  AStarPathFinder finder(map);
  EXPECT_EQ(finder.maxExpansions(), AStarPathFinder::kDefaultMaxExpansions);
  finder.set_maxExpansions(2000);
  const auto partial = finder.FindPath({250, 0}, {260, 0});
  EXPECT_EQ(finder.lastResult(), PathResult::BudgetReached);
  EXPECT_EQ(std::string(PathResultText(finder.lastResult())), "search budget reached");
  EXPECT_EQ(finder.lastExpansions(), 2000u);
  ASSERT_FALSE(partial.empty());
  EXPECT_EQ(partial.front(), TilePos(250, 0));
  EXPECT_EQ(partial.back(), TilePos(255, 0));  // the explored cell closest to the goal
  // Memory running out mid-search is an error that says so, and the finder
  // is usable after it.
  struct Starved : GridTileMap {
    using GridTileMap::GridTileMap;
    mutable int calls = 0;
    void GetWalkableNeighbor(const TilePos& pos, std::vector<TilePos>& out) const override {
      if (++calls == 50) throw std::bad_alloc();
      GridTileMap::GetWalkableNeighbor(pos, out);
    }
  };
  auto starved = std::make_shared<Starved>(64, 64, false);
  AStarPathFinder hungry(starved);
  try {
    hungry.FindPath({0, 0}, {63, 63});
    ADD_FAILURE() << "no error";
  } catch (const engine::Error& e) {
    EXPECT_STREQ(e.what(), "path search ran out of memory after 50 expansions (lower maxExpansions)");
  }
  EXPECT_EQ(hungry.FindPath({0, 0}, {63, 63}).back(), TilePos(63, 63));
  finder.set_maxExpansions(0);  // no limit: the way round the wall
  const auto whole = finder.FindPath({250, 0}, {260, 0});
  EXPECT_EQ(finder.lastResult(), PathResult::Found);
  EXPECT_EQ(whole.back(), TilePos(260, 0));
  EXPECT_GT(finder.lastExpansions(), 2000u);
}

// Slots decide ties: a node added after a pop takes the popped node's slot
// and so comes before older nodes of the same cost.
template <class Container>
void CheckSlotOrder() {
  Container c;
  PathNode a{{0, 0}}, b{{1, 0}}, cc{{2, 0}}, d{{3, 0}};
  a.total_cast = 5, b.total_cast = 1, cc.total_cast = 3, d.total_cast = 3;
  a.predict_cast = 2, b.predict_cast = 9, cc.predict_cast = 1, d.predict_cast = 1;
  c.Add(&a);
  c.Add(&b);
  c.Add(&cc);
  EXPECT_EQ(c.PopMinTotalCastNode(), &b);
  // a, b and cc filled slots 0, 1 and 2, and popping b freed slot 1. d takes it, so d comes before
  // cc although both have total 3 and estimate 1.
  c.Add(&d);
  EXPECT_EQ(c.GetMinPredictCastNode(), &d);
  EXPECT_EQ(c.Get({2, 0}), &cc);
  EXPECT_EQ(c.PopMinTotalCastNode(), &d);
  a.total_cast = 2;  // a better route was found
  // The cost is changed through the node first and the container told afterwards. At 2 instead of
  // 5, a now pops ahead of cc, which costs 3.
  c.Update(&a);
  EXPECT_EQ(c.PopMinTotalCastNode(), &a);
  EXPECT_EQ(c.PopMinTotalCastNode(), &cc);
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(c.PopMinTotalCastNode(), nullptr);
  EXPECT_EQ(c.GetMinPredictCastNode(), nullptr);
}

// Of equal totals the node with the larger cost so far comes first, before
// slot order; so an open grid's search runs straight at the goal.
template <class Container>
void CheckDeeperFirst() {
  Container c;
  PathNode a{{0, 0}}, b{{1, 0}}, d{{2, 0}};
  a.total_cast = b.total_cast = d.total_cast = 4;
  a.from_start_cast = 1, b.from_start_cast = 3, d.from_start_cast = 2;
  c.Add(&a);
  c.Add(&b);
  c.Add(&d);
  EXPECT_EQ(c.PopMinTotalCastNode(), &b);
  EXPECT_EQ(c.PopMinTotalCastNode(), &d);
  EXPECT_EQ(c.PopMinTotalCastNode(), &a);
  DictNodeContainer closed;
  Container open;
  GridTileMap grid(64, 64, false);
  AStarPathFinder finder(grid, open, closed);
  EXPECT_EQ(finder.FindPath({0, 0}, {63, 63}).size(), 127u);
  EXPECT_EQ(finder.lastExpansions(), 127u) << "equal-cost cells were flooded";
}

TEST_F(PathFinderTest, ContainersShareTheSlotTieRule) {
  CheckSlotOrder<DictNodeContainer>();
  CheckSlotOrder<HeapNodeContainer>();
  CheckDeeperFirst<DictNodeContainer>();
  CheckDeeperFirst<HeapNodeContainer>();
  auto log = testing::CaptureLog();
  DictNodeContainer c;
  PathNode a{{0, 0}}, again{{0, 0}};
  c.Add(&a);
  c.Add(&again);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_EQ(log->Count("node container already holds the cell (0,0)"), 1);
}

// Draws one wall decision per cell, row by row, from the caller's generator, so the grid depends
// on how many numbers were drawn before it.
GridTileMap RandomMap(std::mt19937& rng, int w, int h, double walls, bool diagonal) {
  GridTileMap map(w, h, diagonal);
  std::bernoulli_distribution wall(walls);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) map.SetWalkable(x, y, !wall(rng));
  return map;
}

// Plain Dijkstra in double over the same neighbours and step costs.
double ShortestCost(const GridTileMap& map, TilePos from, TilePos to) {
  // One entry per cell, row by row: on a grid 10 wide, cell (3,2) has index 23, and the remainder
  // and quotient by the width turn 23 back into (3,2).
  std::vector<double> dist(std::size_t(map.width()) * map.height(), INFINITY);
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  auto index = [&](TilePos p) { return p.y * map.width() + p.x; };
  dist[index(from)] = 0;
  queue.push({0, index(from)});
  std::vector<TilePos> next;
  while (!queue.empty()) {
    auto [d, i] = queue.top();
    queue.pop();
    // The queue cannot lower an entry, so a better route pushes a second one. The older, dearer
    // entry surfaces later and is dropped here.
    if (d > dist[i]) continue;
    TilePos p(i % map.width(), i / map.width());
    if (p == to) return d;
    next.clear();
    map.GetWalkableNeighbor(p, next);
    for (const auto& n : next) {
      // A step that changes both coordinates is a diagonal and costs the square root of 2; a
      // straight step costs 1.
      double nd = d + (n.x != p.x && n.y != p.y ? std::sqrt(2.0) : 1.0);
      if (nd < dist[index(n)]) {
        dist[index(n)] = nd;
        queue.push({nd, index(n)});
      }
    }
  }
  return INFINITY;
}

TEST_F(PathFinderTest, HeapMatchesDictAndCostsAreShortest) {
  std::mt19937 rng(7);
  DictNodeContainer dopen, dclosed;
  HeapNodeContainer hopen, hclosed;
  int reached = 0;
  for (int round = 0; round < 300; ++round) {
    bool diagonal = round % 3 != 0;
    int w = 8 + int(rng() % 24), h = 8 + int(rng() % 24);
    // The wall share cycles through 0.1, about 0.18, about 0.27 and 0.35.
    auto map = RandomMap(rng, w, h, 0.1 + 0.25 * (round % 4) / 3.0, diagonal);
    TilePos from(int(rng() % w), int(rng() % h)), to(int(rng() % w), int(rng() % h));
    // The start is forced open, but the goal may be a wall, so some searches end at another cell.
    map.SetWalkable(from.x, from.y, true);
    std::vector<TilePos> range;
    // One round in five restricts the search to random cells. The list may hold duplicates, and
    // may miss the start or the goal.
    bool ranged = round % 5 == 4;
    if (ranged)
      for (int i = 0; i < w * h / 2; ++i) range.push_back({int(rng() % w), int(rng() % h)});
    // The same containers for every search, as callers use them.
    AStarPathFinder dict(map, dopen, dclosed);
    AStarPathFinder heap(map, hopen, hclosed);
    auto a = dict.FindPath(from, to, ranged ? &range : nullptr);
    auto b = heap.FindPath(from, to, ranged ? &range : nullptr);
    ASSERT_EQ(Text(a), Text(b)) << "round " << round;
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.front(), from);
    double cost = 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
      // Asks the map itself whether the step is legal, which also catches a diagonal past a
      // blocked corner.
      auto steps = map.GetWalkableNeighbor(a[i - 1]);
      ASSERT_NE(std::find(steps.begin(), steps.end(), a[i]), steps.end()) << "not a step: round " << round;
      cost += a[i].x != a[i - 1].x && a[i].y != a[i - 1].y ? std::sqrt(2.0) : 1.0;
    }
    double best = ShortestCost(map, from, to);
    // ShortestCost knows nothing of the range, so ranged rounds cannot be held to its result.
    if (!ranged && diagonal && std::isfinite(best)) {
      ++reached;
      EXPECT_EQ(a.back(), to);
      EXPECT_NEAR(cost, best, 1e-3) << "round " << round;
    }
    // This holds for ranged rounds too: a range can only take cells away, so a goal cut off on the
    // full grid stays cut off.
    if (!std::isfinite(best)) {
      EXPECT_NE(a.back(), to);
    }
  }
  // 160 of the 300 rounds are diagonal and unranged. This guards against the cost check passing
  // because hardly any goal was reachable.
  EXPECT_GT(reached, 60);
}

// Throws from the tile map once, in the middle of a search.
class FailingMap : public GridTileMap {
 public:
  using GridTileMap::GridTileMap;
  mutable int fail_after = -1;
  void GetWalkableNeighbor(const TilePos& pos, std::vector<TilePos>& out) const override {
    // A count of 3 lets three calls through and throws on the fourth. The counter then stands at
    // -1, which switches the failure off, so the next search on the same map runs to its end.
    if (fail_after >= 0 && fail_after-- == 0) throw std::runtime_error("map failed");
    GridTileMap::GetWalkableNeighbor(pos, out);
  }
};

TEST_F(PathFinderTest, ASearchAfterAFailedOneStartsClean) {
  FailingMap map(6, 6, true);
  HeapNodeContainer open, closed;
  AStarPathFinder finder(map, open, closed);
  map.fail_after = 3;
  EXPECT_THROW(finder.FindPath({0, 0}, {5, 5}), std::runtime_error);
  EXPECT_FALSE(open.IsEmpty());  // the failed search's nodes are still there
  EXPECT_EQ(Text(finder.FindPath({0, 0}, {5, 5})), "(0,0)(1,1)(2,2)(3,3)(4,4)(5,5)");
  // A search that ends normally leaves both containers empty, unlike the failed one above.
  EXPECT_TRUE(open.IsEmpty());
  EXPECT_TRUE(closed.IsEmpty());
}

TEST(TilePosTest, TextDistanceAndMissingPositions) {
  EXPECT_EQ(TilePos(3, -2).ToString(), "(3,-2)");
  EXPECT_EQ(TilePos::Distance({0, 0}, {3, -5}), 5);
  // The true distance, 4294967295, does not fit in 32 bits, so the result stops at the largest
  // int.
  EXPECT_EQ(TilePos::Distance({INT32_MIN, 0}, {INT32_MAX, 0}), INT32_MAX);
  EXPECT_EQ(TilePos(5, 7) - TilePos(2, 9), TilePos(3, -2));
  EXPECT_EQ(TilePos::GetWorldPos({1, 1}, TilePos(2, 3)), TilePos(3, 4));
  EXPECT_EQ(TilePos::GetWorldPos({1, 1}, std::nullopt), std::nullopt);
  // Without a second position the first comes back unchanged, while GetWorldPos above answers with
  // no position. With both present, the result is the second minus the first: (4,0) - (1,1) =
  // (3,-1).
  EXPECT_EQ(TilePos::GetRelativePos({1, 1}, std::nullopt), TilePos(1, 1));
  EXPECT_EQ(TilePos::GetRelativePos({1, 1}, TilePos(4, 0)), TilePos(3, -1));
  std::optional<TilePos> none, origin = TilePos();
  EXPECT_EQ(none, std::optional<TilePos>());
  // A missing position is not the same as the cell (0,0).
  EXPECT_NE(none, origin);
  EXPECT_EQ(TilePos(2, 2).Clone(), TilePos(2, 2));
}

TEST_F(PathFinderTest, ParsingCells) {
  auto log = testing::CaptureLog();
  struct Case {
    const char* text;
    TilePos expected;
  };
  for (const Case& c : {Case{"(3,4)", {3, 4}}, Case{"( 3 , -2 )", {3, -2}}, Case{"(3,4,5)", {3, 4}},
                        Case{"(+7,0)", {7, 0}}, Case{"(3)", {0, 0}}, Case{"(34)", {0, 0}}, Case{"[12 ]", {0, 0}}}) {
    EXPECT_EQ(TilePos::Parse(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(log->Count("[Error]:parse (3) to tilepos failed!"), 1);
  EXPECT_EQ(log->Count("[Error]:parse (34) to tilepos failed!"), 1);
  EXPECT_EQ(log->Count("failed!"), 2);  // "[12 ]" is long enough but has no comma: no message
  // In order: no digits, trailing characters, a number too large for an int, and an empty second
  // part. These throw, unlike the short or comma-less texts above, which give (0,0).
  for (const char* bad : {"(a,b)", "(3x,4)", "(99999999999,1)", "(1, )"}) {
    try {
      TilePos::Parse(bad);
      ADD_FAILURE() << bad << " parsed";
    } catch (const engine::FormatError& e) {
      // rfind with start 0 matches at the beginning only, so this checks the message's prefix and
      // leaves its ending free.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("TilePos parse from ") + bad + " failed! ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Applies the same random sets, erases and lookups to both maps, so a wrong answer shows at the
// operation where they first differ.
TEST(TileIndexMapTest, AgreesWithAStandardMap) {
  std::mt19937 rng(3);
  TileIndexMap map;
  std::unordered_map<TilePos, std::int32_t> reference;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20000; ++i) {
      // Coordinates run from -100 to 99, few enough that cells repeat and get overwritten, erased
      // and set again.
      TilePos p(int(rng() % 200) - 100, int(rng() % 200) - 100);  // negative cells too
      if (i % 10 == 0) p = TilePos(int(rng()), int(rng()));     // far apart
      int op = int(rng() % 3);
      if (op == 0) {
        map.Set(p, i);
        reference[p] = i;
      } else if (op == 1) {
        EXPECT_EQ(map.Erase(p), reference.erase(p) == 1);
      } else {
        auto it = reference.find(p);
        ASSERT_EQ(map.Find(p), it == reference.end() ? TileIndexMap::kNone : it->second);
      }
    }
    EXPECT_EQ(map.size(), reference.size());
    // The next round reuses the cleared table, so entries that survived Clear would show up as
    // differences.
    map.Clear();
    reference.clear();
    EXPECT_EQ(map.Find({0, 0}), TileIndexMap::kNone);
  }
}

}  // namespace
}  // namespace ostrel
