#pragma once
// A* over a grid the caller describes (ITileMap), with the open and closed
// lists behind INodeContainer. Of nodes with the same total cost the one
// with the larger cost so far goes first (it is nearer the goal, so a
// search on open ground runs straight at it instead of flooding every cell
// of equal cost), then the lower slot: DictNodeContainer (a linear scan, for
// small grids) and HeapNodeContainer (a binary heap, for large ones) find
// the same path for every input. An unreachable goal gives the path to the explored cell
// estimated closest to it.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/describe/enum.hpp>

#include "host/gameplay/tile_index_map.h"
#include "host/gameplay/tile_pos.h"

namespace ostrel {

// How the last search ended.
enum class PathResult : std::int32_t {
  Found = 0,          // the path reaches the goal
  Unreachable = 1,    // the goal cannot be reached: the path ends at the closest explored cell
  BudgetReached = 2,  // the search stopped at maxExpansions: the path ends at the closest explored cell
  BadStart = 3,       // the start is no walkable cell: no path
};
BOOST_DESCRIBE_ENUM(PathResult, Found, Unreachable, BudgetReached, BadStart)

// "found", "unreachable", "search budget reached", "start is not walkable".
const char* PathResultText(PathResult r);

class PathNode {
 public:
  TilePos cell;
  PathNode* parent = nullptr;
  float total_cast = 0;       // from_start_cast + predict_cast
  float from_start_cast = 0;  // the best known route from the start
  float predict_cast = 0;     // the tile map's estimate to the goal
};

class ITileMap {
 public:
  virtual ~ITileMap() = default;
  virtual bool CanPass(const TilePos& pos) const = 0;
  // Appends the walkable neighbours of pos to out, in the order that
  // decides ties.
  virtual void GetWalkableNeighbor(const TilePos& pos, std::vector<TilePos>& out) const = 0;
  // The cost of a step between two neighbours.
  virtual float GetTileDistance(const TilePos& from, const TilePos& to) const = 0;
  // The estimate from `from` to `to`.
  virtual float PredictCast(const TilePos& from, const TilePos& to) const = 0;

  std::vector<TilePos> GetWalkableNeighbor(const TilePos& pos) const {
    std::vector<TilePos> out;
    GetWalkableNeighbor(pos, out);
    return out;
  }
};

class INodeContainer {
 public:
  virtual ~INodeContainer() = default;
  // A cell already present is the caller's error (logged, not added).
  virtual void Add(PathNode* node) = 0;
  virtual PathNode* Get(const TilePos& cell) const = 0;
  // The node's costs changed.
  virtual void Update(PathNode* node) = 0;
  // Removes and returns the node with the smallest total_cast (on ties the
  // larger from_start_cast, then the first in slot order); null when empty.
  virtual PathNode* PopMinTotalCastNode() = 0;
  // The node with the smallest predict_cast (the first in slot order on
  // ties), kept; null when empty.
  virtual PathNode* GetMinPredictCastNode() const = 0;
  virtual bool IsEmpty() const = 0;
  virtual void Clear() = 0;
};

// Nodes live in slots: a new node takes the most recently freed slot, else
// the next one at the end; slot order decides the last ties.
class SlotNodeContainer : public INodeContainer {
 public:
  PathNode* Get(const TilePos& cell) const override {
    std::int32_t slot = index_.Find(cell);
    return slot == TileIndexMap::kNone ? nullptr : slots_[slot];
  }
  PathNode* GetMinPredictCastNode() const override;
  bool IsEmpty() const override { return count_ == 0; }
  void Clear() override;
  std::size_t size() const { return count_; }

 protected:
  // The slot taken, or kNone when the cell was present.
  std::int32_t Place(PathNode* node);
  void Free(std::int32_t slot);
  std::int32_t SlotOf(const TilePos& cell) const { return index_.Find(cell); }
  PathNode* At(std::int32_t slot) const { return slots_[slot]; }

  template <class Less>
  std::int32_t ScanMin(Less less) const {
    std::int32_t best = TileIndexMap::kNone;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      PathNode* n = slots_[i];
      if (n && (best == TileIndexMap::kNone || less(*n, *slots_[best]))) best = std::int32_t(i);
    }
    return best;
  }

 private:
  std::vector<PathNode*> slots_;  // null: free
  std::vector<std::int32_t> free_;
  TileIndexMap index_;
  std::size_t count_ = 0;
};

// Finds the minimum by scanning every slot: simple, and fine for small grids.
class DictNodeContainer final : public SlotNodeContainer {
 public:
  void Add(PathNode* node) override { Place(node); }
  void Update(PathNode*) override {}
  PathNode* PopMinTotalCastNode() override;
};

// The same slots and tie rule with an indexed binary heap on
// (total_cast, -from_start_cast, slot): O(log n) per operation.
class HeapNodeContainer final : public SlotNodeContainer {
 public:
  void Add(PathNode* node) override;
  void Update(PathNode* node) override;
  PathNode* PopMinTotalCastNode() override;
  void Clear() override;

 private:
  struct Entry {
    float total;
    std::int32_t slot;
  };
  // Ties read the nodes, so an entry stays 8 bytes.
  bool Before(const Entry& a, const Entry& b) const {
    if (a.total != b.total) return a.total < b.total;
    const float ga = At(a.slot)->from_start_cast, gb = At(b.slot)->from_start_cast;
    if (ga != gb) return ga > gb;
    return a.slot < b.slot;
  }
  void SiftUp(std::size_t i);
  void SiftDown(std::size_t i);
  void Put(std::size_t i, const Entry& e) {
    heap_[i] = e;
    heap_pos_[e.slot] = std::int32_t(i);
  }

  std::vector<Entry> heap_;
  std::vector<std::int32_t> heap_pos_;  // by slot
};

class AStarPathFinder {
 public:
  // The caller owns the map and the containers; every search reuses them.
  AStarPathFinder(ITileMap& tile_map, INodeContainer& open_nodes, INodeContainer& close_nodes)
      : tile_map_(&tile_map), open_nodes_container_(&open_nodes), close_nodes_container_(&close_nodes) {}
  // Keeps the map alive and uses heap containers of its own (how scripts
  // make a finder).
  explicit AStarPathFinder(std::shared_ptr<ITileMap> tile_map);

  // A search expands at most this many cells (0: no limit), so one call on a
  // large open grid cannot take seconds and gigabytes.
  static constexpr std::size_t kDefaultMaxExpansions = std::size_t(1) << 20;

  // The cells from start to end, both included, or to the explored cell
  // with the smallest estimate when end cannot be reached or the budget ran
  // out (lastResult says which). A start the map cannot pass gives no path.
  // With a range, only its cells are entered (the start is not tested
  // against it).
  std::vector<TilePos> FindPath(const TilePos& start, const TilePos& end,
                                const std::vector<TilePos>* range = nullptr);
  std::vector<TilePos> FindPath(const TilePos& start, const TilePos& end, const std::vector<TilePos>& range) {
    return FindPath(start, end, &range);
  }

  // Nodes taken from the open list by the last search.
  std::size_t lastExpansions() const { return expansions_; }
  PathResult lastResult() const { return result_; }
  std::size_t maxExpansions() const { return max_expansions_; }
  void set_maxExpansions(std::size_t n) { max_expansions_ = n; }

 private:
  // The A* loop; leaves in cur the last node taken.
  void Search(PathNode*& cur);
  void CheckOpenNode(PathNode* cur_node);
  bool IsInRange(const TilePos& pos) const { return !range_ || range_set_.Find(pos) != TileIndexMap::kNone; }
  bool IsEndNode(const PathNode* node) const { return node->cell == end_; }
  PathNode* NewNode(const TilePos& cell);
  void Reset();

  std::shared_ptr<ITileMap> owned_map_;
  std::unique_ptr<INodeContainer> owned_open_, owned_closed_;
  ITileMap* tile_map_;
  INodeContainer* open_nodes_container_;
  INodeContainer* close_nodes_container_;
  PathNode* start_node_ = nullptr;
  TilePos end_;
  const std::vector<TilePos>* range_ = nullptr;
  TileIndexMap range_set_;
  std::vector<TilePos> neighbours_;
  std::vector<std::unique_ptr<PathNode[]>> chunks_;
  std::size_t used_ = 0;
  std::size_t expansions_ = 0;
  std::size_t max_expansions_ = kDefaultMaxExpansions;
  PathResult result_ = PathResult::Found;
};

}  // namespace ostrel
