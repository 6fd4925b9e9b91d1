#pragma once
// A rectangular grid of walkable and blocked cells for the path finder:
// 4-connected (step 1, Manhattan estimate) or 8-connected (diagonal step
// sqrt(2), octile estimate, no cutting past a blocked corner). Neighbours
// come in the order east, south, west, north, then south-east, south-west,
// north-west, north-east (y grows southwards).
#include <string_view>
#include <vector>

#include "host/gameplay/path_finder.h"

namespace ostrel {

class GridTileMap : public ITileMap {
 public:
  static constexpr float kDiagonal = 1.41421356f;

  GridTileMap(int width, int height, bool diagonal);
  // Rows separated by line feeds; '#' is blocked, anything else walkable.
  static GridTileMap FromText(std::string_view rows, bool diagonal);

  int width() const { return width_; }
  int height() const { return height_; }
  bool diagonal() const { return diagonal_; }
  void SetWalkable(int x, int y, bool walkable);

  bool CanPass(const TilePos& pos) const override {
    return pos.x >= 0 && pos.y >= 0 && pos.x < width_ && pos.y < height_ && walkable_[Index(pos.x, pos.y)];
  }
  using ITileMap::GetWalkableNeighbor;
  void GetWalkableNeighbor(const TilePos& pos, std::vector<TilePos>& out) const override;
  float GetTileDistance(const TilePos& from, const TilePos& to) const override {
    return from.x != to.x && from.y != to.y ? kDiagonal : 1.0f;
  }
  float PredictCast(const TilePos& from, const TilePos& to) const override;

 private:
  std::size_t Index(int x, int y) const { return std::size_t(y) * width_ + x; }

  int width_;
  int height_;
  bool diagonal_;
  std::vector<char> walkable_;
};

}  // namespace ostrel
