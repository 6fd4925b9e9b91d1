/*
 * A grid of walkable flags that gives a path search its neighbour cells and a distance estimate.
 * The grid is built by size, all walkable, or from text rows through SetWalkable, which rejects
 * cells outside it. The diagonal setting chosen at construction governs both the neighbours
 * offered and the estimate, so the two agree on which moves exist.
 */
#include "host/gameplay/grid_tile_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/base/errors.h"

namespace ostrel {

GridTileMap::GridTileMap(int width, int height, bool diagonal)
    : width_(width), height_(height), diagonal_(diagonal) {
  if (width < 0 || height < 0) throw engine::ArgumentError("grid size must not be negative");
  // Sizes come from scripts; far past any map, they would only exhaust memory.
  constexpr std::int64_t kMostCells = std::int64_t(1) << 26;
  // Multiplied in 64 bits, since 65536 x 65536 would overflow an int before the comparison.
  if (std::int64_t(width) * height > kMostCells)
    throw engine::ArgumentError("grid of " + std::to_string(width) + " x " + std::to_string(height) + " is larger than " +
                                std::to_string(kMostCells) + " cells");
  walkable_.assign(std::size_t(width) * height, 1);
}

GridTileMap GridTileMap::FromText(std::string_view rows, bool diagonal) {
  std::vector<std::string_view> lines;
  while (!rows.empty()) {
    auto nl = rows.find('\n');
    std::string_view line = rows.substr(0, nl);
    // Blank lines add no row, so later rows move up.
    if (!line.empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rows.remove_prefix(nl + 1);
  }
  std::size_t width = 0;
  for (auto l : lines) width = std::max(width, l.size());
  GridTileMap map(int(width), int(lines.size()), diagonal);
  // Rows shorter than the widest are filled with blocked cells: "..#" above "." leaves the second
  // row's last two cells blocked.
  for (std::size_t y = 0; y < lines.size(); ++y)
    for (std::size_t x = 0; x < width; ++x) map.SetWalkable(int(x), int(y), x < lines[y].size() && lines[y][x] != '#');
  return map;
}

void GridTileMap::SetWalkable(int x, int y, bool walkable) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw engine::ArgumentError("cell outside the grid");
  walkable_[Index(x, y)] = walkable;
}

// Appends to `out` without clearing it, straight steps before diagonal ones. The cell at `pos` is
// not itself tested.
void GridTileMap::GetWalkableNeighbor(const TilePos& pos, std::vector<TilePos>& out) const {
  static constexpr int kSteps[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  // A cell off the grid has no neighbours: stepping from INT_MAX would overflow.
  if (pos.x < -1 || pos.y < -1 || pos.x > width_ || pos.y > height_) return;
  bool open[4];
  for (int i = 0; i < 4; ++i) {
    TilePos n(pos.x + kSteps[i][0], pos.y + kSteps[i][1]);
    open[i] = CanPass(n);
    if (open[i]) out.push_back(n);
  }
  if (!diagonal_) return;
  // A diagonal needs both cells beside it: east/west and south/north.
  static constexpr int kBeside[4][2] = {{0, 1}, {2, 1}, {2, 3}, {0, 3}};
  for (int i = 0; i < 4; ++i) {
    TilePos n(pos.x + kSteps[4 + i][0], pos.y + kSteps[4 + i][1]);
    if (open[kBeside[i][0]] && open[kBeside[i][1]] && CanPass(n)) out.push_back(n);
  }
}

float GridTileMap::PredictCast(const TilePos& from, const TilePos& to) const {
  float dx = float(std::abs(std::int64_t(to.x) - from.x));
  float dy = float(std::abs(std::int64_t(to.y) - from.y));
  if (!diagonal_) return dx + dy;
  // The shorter distance is covered diagonally, the rest straight: 5 by 2 costs two diagonals plus
  // 3, against 7 without diagonals.
  return std::max(dx, dy) + (kDiagonal - 1.0f) * std::min(dx, dy);
}

}  // namespace ostrel
