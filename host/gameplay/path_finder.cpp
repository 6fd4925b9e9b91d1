/*
 * Runs A* over an ITileMap and exposes it to Lua. FindPath seeds the open list with the start;
 * Search moves the cheapest open node to the closed list and passes it to CheckOpenNode, which
 * creates or improves the nodes around it, and the path is read back along the parent links. The
 * containers hold bare pointers to nodes that live in the finder's chunks, so Reset empties both
 * containers before those nodes are handed out again. A node's costs must be written before Add or
 * Update, because the heap keeps its own copy of the total.
 */
#include "host/gameplay/path_finder.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/base/errors.h"
#include "host/core/log_system.h"
#include "host/gameplay/grid_tile_map.h"
#include "lua/lua.h"

namespace ostrel {

namespace {
constexpr std::size_t kChunk = 4096;
}

// ---- slots ----

std::int32_t SlotNodeContainer::Place(PathNode* node) {
  // A null node and a cell already held both give kNone, so an Add of either changes nothing.
  if (!node) return TileIndexMap::kNone;
  if (index_.Find(node->cell) != TileIndexMap::kNone) {
    LogSystem::Error("node container already holds the cell " + node->cell.ToString());
    return TileIndexMap::kNone;
  }
  std::int32_t slot;
  // The last freed slot goes first. Both containers take their slots here, so equal sequences of
  // adds and pops number the nodes alike, which the final tie on slot order relies on.
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    slots_[slot] = node;
  } else {
    slot = std::int32_t(slots_.size());
    slots_.push_back(node);
  }
  index_.Set(node->cell, slot);
  ++count_;
  return slot;
}

// The slot must be occupied: its node supplies the cell to erase from the index, so the erase
// comes before the pointer is dropped.
void SlotNodeContainer::Free(std::int32_t slot) {
  index_.Erase(slots_[slot]->cell);
  slots_[slot] = nullptr;
  free_.push_back(slot);
  --count_;
}

// The strict comparison keeps the lowest slot on ties. FindPath asks this of the closed list, from
// which nothing is popped during a search, so there the earliest expanded cell wins.
PathNode* SlotNodeContainer::GetMinPredictCastNode() const {
  std::int32_t best = ScanMin([](const PathNode& a, const PathNode& b) { return a.predict_cast < b.predict_cast; });
  return best == TileIndexMap::kNone ? nullptr : slots_[best];
}

void SlotNodeContainer::Clear() {
  slots_.clear();
  free_.clear();
  index_.Clear();
  count_ = 0;
}

// With totals 10 and 10 and costs so far 4 and 6, the second node is popped.
PathNode* DictNodeContainer::PopMinTotalCastNode() {
  std::int32_t best = ScanMin([](const PathNode& a, const PathNode& b) {
    if (a.total_cast != b.total_cast) return a.total_cast < b.total_cast;
    return a.from_start_cast > b.from_start_cast;
  });
  if (best == TileIndexMap::kNone) return nullptr;
  PathNode* node = At(best);
  Free(best);
  return node;
}

// ---- heap ----

void HeapNodeContainer::SiftUp(std::size_t i) {
  // The entry is held aside while parents move down into the gap, then written once. Put records
  // every move in heap_pos_, which Update needs to find a node. From index 5 the gap goes to 2,
  // then 0.
  Entry e = heap_[i];
  while (i > 0) {
    std::size_t parent = (i - 1) / 2;
    if (!Before(e, heap_[parent])) break;
    Put(i, heap_[parent]);
    i = parent;
  }
  Put(i, e);
}

void HeapNodeContainer::SiftDown(std::size_t i) {
  Entry e = heap_[i];
  std::size_t n = heap_.size();
  for (;;) {
    std::size_t child = 2 * i + 1;
    if (child >= n) break;
    // Picks the child that comes first; the bound check covers a last parent with a single child.
    if (child + 1 < n && Before(heap_[child + 1], heap_[child])) ++child;
    if (!Before(heap_[child], e)) break;
    Put(i, heap_[child]);
    i = child;
  }
  Put(i, e);
}

void HeapNodeContainer::Add(PathNode* node) {
  std::int32_t slot = Place(node);
  if (slot == TileIndexMap::kNone) return;
  // A reused slot already has its place here; only a slot new at the end makes the vector grow.
  if (heap_pos_.size() <= std::size_t(slot)) heap_pos_.resize(slot + 1);
  heap_.push_back({node->total_cast, slot});
  heap_pos_[slot] = std::int32_t(heap_.size() - 1);
  SiftUp(heap_.size() - 1);
}

// Refreshes the copied total, then restores the order in either direction. SiftDown starts from
// heap_pos_[slot] because SiftUp may have moved the entry; at most one of the two moves it.
void HeapNodeContainer::Update(PathNode* node) {
  if (!node) return;
  std::int32_t slot = SlotOf(node->cell);
  if (slot == TileIndexMap::kNone) return;
  std::size_t i = heap_pos_[slot];
  heap_[i].total = node->total_cast;
  SiftUp(i);
  SiftDown(heap_pos_[slot]);
}

PathNode* HeapNodeContainer::PopMinTotalCastNode() {
  if (heap_.empty()) return nullptr;
  std::int32_t slot = heap_[0].slot;
  PathNode* node = At(slot);
  Entry last = heap_.back();
  heap_.pop_back();
  // When the popped entry was the only one, last is that same entry and must not be put back.
  if (!heap_.empty()) {
    Put(0, last);
    SiftDown(0);
  }
  Free(slot);
  return node;
}

void HeapNodeContainer::Clear() {
  SlotNodeContainer::Clear();
  heap_.clear();
  heap_pos_.clear();
}

// ---- finder ----

AStarPathFinder::AStarPathFinder(std::shared_ptr<ITileMap> tile_map)
    : owned_map_(std::move(tile_map)),
      owned_open_(std::make_unique<HeapNodeContainer>()),
      owned_closed_(std::make_unique<DictNodeContainer>()),
      tile_map_(owned_map_.get()),
      open_nodes_container_(owned_open_.get()),
      close_nodes_container_(owned_closed_.get()) {
  if (!tile_map_) throw engine::ArgumentError("a path finder needs a tile map");
}

// Nodes come from arrays of kChunk that never move, so parent links and container pointers survive
// growth. With used_ at 5000 the node is number 904 of chunk 1. A recycled node is reset first,
// which drops the parent of an earlier search.
PathNode* AStarPathFinder::NewNode(const TilePos& cell) {
  std::size_t chunk = used_ / kChunk;
  if (chunk == chunks_.size()) chunks_.push_back(std::make_unique<PathNode[]>(kChunk));
  PathNode* node = &chunks_[chunk][used_ % kChunk];
  ++used_;
  *node = PathNode{};
  node->cell = cell;
  return node;
}

// Keeps the chunks for reuse, but every node pointer from before is stale once NewNode runs again.
void AStarPathFinder::Reset() {
  open_nodes_container_->Clear();
  close_nodes_container_->Clear();
  used_ = 0;
}

const char* PathResultText(PathResult r) {
  switch (r) {
    case PathResult::Found: return "found";
    case PathResult::Unreachable: return "unreachable";
    case PathResult::BudgetReached: return "search budget reached";
    case PathResult::BadStart: return "start is not walkable";
  }
  return "";
}

std::vector<TilePos> AStarPathFinder::FindPath(const TilePos& start, const TilePos& end,
                                               const std::vector<TilePos>* range) {
  // Cleared first too: a tile map that threw in the last search left its
  // nodes behind.
  Reset();
  expansions_ = 0;
  // A start off the map or on a wall would give a path that begins there.
  if (!tile_map_->CanPass(start)) {
    result_ = PathResult::BadStart;
    return {};
  }
  // Search changes this only when the budget runs out, so Found without the goal means the open
  // list ran dry.
  result_ = PathResult::Found;
  end_ = end;
  range_ = range;
  range_set_.Clear();
  // The set needs only the keys; 0 is any value other than kNone, and duplicates do no harm. An
  // empty range is not the same as none: it admits no cell beyond the start.
  if (range)
    for (const auto& p : *range) range_set_.Set(p, 0);

  start_node_ = NewNode(start);
  start_node_->predict_cast = tile_map_->PredictCast(start, end);
  start_node_->total_cast = start_node_->predict_cast;
  open_nodes_container_->Add(start_node_);

  PathNode* cur = nullptr;
  try {
    Search(cur);
  } catch (const std::bad_alloc&) {
    // Said, not an abort with nothing printed; what the search held goes.
    Reset();
    chunks_.clear();
    range_ = nullptr;
    throw engine::Error("path search ran out of memory after " + std::to_string(expansions_) +
                        " expansions (lower maxExpansions)");
  }
  if (!cur || !IsEndNode(cur)) {
    if (result_ == PathResult::Found) result_ = PathResult::Unreachable;
    // The start is expanded first, so the closed list holds at least that node. With maxExpansions
    // at 1 and a different goal, the path is the start alone.
    cur = close_nodes_container_->GetMinPredictCastNode();
  }

  std::vector<TilePos> path;
  // The start has no parent, which ends the walk. The cells are copied out before Reset recycles
  // the nodes.
  for (PathNode* n = cur; n; n = n->parent) path.push_back(n->cell);
  std::reverse(path.begin(), path.end());
  Reset();
  // The nodes of one huge search are not kept for the small ones after it.
  constexpr std::size_t kKeptChunks = 16;
  // Keeps at most 16 * 4096 = 65536 nodes.
  if (chunks_.size() > kKeptChunks) chunks_.resize(kKeptChunks);
  range_ = nullptr;
  return path;
}

void AStarPathFinder::Search(PathNode*& cur) {
  while (!open_nodes_container_->IsEmpty()) {
    cur = open_nodes_container_->PopMinTotalCastNode();
    if (!cur) break;
    ++expansions_;
    close_nodes_container_->Add(cur);
    // Tested before the budget, so a goal taken on the last permitted expansion still counts as
    // found.
    if (IsEndNode(cur)) break;
    if (max_expansions_ > 0 && expansions_ >= max_expansions_) {
      result_ = PathResult::BudgetReached;
      break;
    }
    CheckOpenNode(cur);
  }
}

// Closed cells are not reopened, so the path is sure to be cheapest only if the estimate never
// falls by more than the step cost between neighbours.
void AStarPathFinder::CheckOpenNode(PathNode* cur_node) {
  // The map appends to this reused vector, so the previous cell's neighbours must go first.
  neighbours_.clear();
  tile_map_->GetWalkableNeighbor(cur_node->cell, neighbours_);
  for (const TilePos& cell : neighbours_) {
    if (!IsInRange(cell) || close_nodes_container_->Get(cell)) continue;
    // A cell known at cost 4 and now reached from cost 2 by a diagonal of 1.414 drops to 3.414 and
    // takes the current node as its parent.
    float g = tile_map_->GetTileDistance(cur_node->cell, cell) + cur_node->from_start_cast;
    PathNode* node = open_nodes_container_->Get(cell);
    bool is_new = node == nullptr;
    if (is_new) {
      node = NewNode(cell);
    } else if (!(g < node->from_start_cast)) {
      continue;  // an equal cost keeps the first route found
    }
    node->from_start_cast = g;
    node->predict_cast = tile_map_->PredictCast(cell, end_);
    node->total_cast = node->predict_cast + g;
    node->parent = cur_node;
    if (is_new) {
      open_nodes_container_->Add(node);
    } else {
      open_nodes_container_->Update(node);
    }
  }
}

}  // namespace ostrel

namespace ostrel {
namespace {

// A tile map a script defines: a table with CanPass(self, pos) and
// GetWalkableNeighbor(self, pos) -> {TilePos...}, and optionally
// GetTileDistance(self, a, b) and PredictCast(self, a, b) (the tile distance
// when absent). A script error ends the search with that error.
class LuaTileMap : public ITileMap {
 public:
  // t_ is declared before the two flags, so they are read from the table already moved in.
  // Optional functions are looked up once here; one added to the table later is not used.
  explicit LuaTileMap(lua::LuaTable t)
      : t_(std::move(t)), distance_(t_.HasFunction("GetTileDistance")), predict_(t_.HasFunction("PredictCast")) {
    for (const char* name : {"CanPass", "GetWalkableNeighbor"})
      if (!t_.HasFunction(name))
        throw engine::ArgumentError(std::string("a script tile map needs the function ") + name);
  }
  bool CanPass(const TilePos& pos) const override { return t_.CallMethod<bool>("CanPass", pos); }
  void GetWalkableNeighbor(const TilePos& pos, std::vector<TilePos>& out) const override {
    for (const TilePos& p : t_.CallMethod<std::vector<TilePos>>("GetWalkableNeighbor", pos)) out.push_back(p);
  }
  float GetTileDistance(const TilePos& from, const TilePos& to) const override {
    return distance_ ? t_.CallMethod<float>("GetTileDistance", from, to) : static_cast<float>(TilePos::Distance(from, to));
  }
  // The fallback ignores a script's own GetTileDistance. Both values are summed into total_cast,
  // so a script with differently scaled step costs should define PredictCast on the same scale.
  float PredictCast(const TilePos& from, const TilePos& to) const override {
    return predict_ ? t_.CallMethod<float>("PredictCast", from, to) : static_cast<float>(TilePos::Distance(from, to));
  }

 private:
  lua::LuaTable t_;
  bool distance_;
  bool predict_;
};

}  // namespace
}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(path_finder) {
  using namespace ostrel;
  lua::Enum<PathResult>("ostrel", "PathResult");
  lua::Class<TilePos>("ostrel", "TilePos")
      .Constructor<>()
      .Constructor<std::int32_t, std::int32_t>()
      .Field("x", &TilePos::x)
      .Field("y", &TilePos::y)
      .Method("Clone", &TilePos::Clone)
      .Method("ToString", &TilePos::ToString)
      .Method("Equals", [](TilePos& a, const TilePos& b) { return a == b; })
      .Static("Distance", &TilePos::Distance)
      .Static("Parse", [](const std::string& text) { return TilePos::Parse(text); });
  lua::Class<GridTileMap>("ostrel", "GridTileMap")
      .Constructor<int, int, bool>()
      .Method("SetWalkable", &GridTileMap::SetWalkable)
      .Method("CanPass", [](GridTileMap& m, const TilePos& p) { return m.CanPass(p); })
      .Property("width", &GridTileMap::width)
      .Property("height", &GridTileMap::height);
  // A GridTileMap is used directly and a plain table is wrapped in LuaTileMap; either way the
  // finder shares ownership of its map. FindPath is overloaded, so lambdas select the form, and
  // the range is borrowed only for the call.
  lua::Class<AStarPathFinder>("ostrel", "AStarPathFinder")
      .Constructor([](std::shared_ptr<GridTileMap> map) { return std::make_shared<AStarPathFinder>(std::move(map)); })
      .Constructor([](lua::LuaTable map) {
        return std::make_shared<AStarPathFinder>(std::make_shared<LuaTileMap>(std::move(map)));
      })
      .Method("FindPath", [](AStarPathFinder& f, const TilePos& from, const TilePos& to) { return f.FindPath(from, to); })
      .Method("FindPath", [](AStarPathFinder& f, const TilePos& from, const TilePos& to,
                             const std::vector<TilePos>& range) { return f.FindPath(from, to, &range); })
      .Property("lastExpansions", &AStarPathFinder::lastExpansions)
      .Property("lastResult", &AStarPathFinder::lastResult)
      .Property("maxExpansions", &AStarPathFinder::maxExpansions, &AStarPathFinder::set_maxExpansions);
}
