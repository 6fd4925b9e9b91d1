#pragma once
// A map from TilePos to a non-negative int32 for the path finder. Cells are
// kept in blocks of 8 x 8, found through an open-addressing table of block
// keys: neighbouring cells share a block, so a search's look-ups stay in
// cache, and nothing is allocated per entry (blocks are reused after Clear).
#include <cstdint>
#include <vector>

#include "host/gameplay/tile_pos.h"

namespace ostrel {

class TileIndexMap {
 public:
  static constexpr std::int32_t kNone = -1;

  std::int32_t Find(const TilePos& key) const {
    std::int32_t b = FindBlock(BlockKey(key));
    return b == kNone ? kNone : blocks_[b].values[Cell(key)];
  }

  // Inserts or replaces.
  void Set(const TilePos& key, std::int32_t value) {
    std::int32_t& v = blocks_[FindOrAddBlock(BlockKey(key))].values[Cell(key)];
    if (v == kNone) ++size_;
    v = value;
  }

  bool Erase(const TilePos& key) {
    std::int32_t b = FindBlock(BlockKey(key));
    if (b == kNone) return false;
    std::int32_t& v = blocks_[b].values[Cell(key)];
    if (v == kNone) return false;
    v = kNone;
    --size_;
    return true;
  }

  // Costs the blocks in use, never the table's size: the table keeps the
  // size of the largest search so far, and a small search after a large one
  // must not pay for it.
  void Clear() {
    if (used_ == 0) return;
    for (std::size_t i = 0; i < used_; ++i) table_[blocks_[i].slot].block = kNone;
    used_ = 0;
    size_ = 0;
    last_block_ = kNone;
  }

  std::size_t size() const { return size_; }

 private:
  static constexpr int kShift = 3;
  static constexpr int kSide = 1 << kShift;

  struct Block {
    std::int32_t values[kSide * kSide];
    std::size_t slot;  // where the table holds this block's key
  };
  struct Slot {
    TilePos key;
    std::int32_t block = kNone;
  };

  static TilePos BlockKey(const TilePos& p) { return {p.x >> kShift, p.y >> kShift}; }
  static int Cell(const TilePos& p) { return (p.y & (kSide - 1)) * kSide + (p.x & (kSide - 1)); }

  std::int32_t FindBlock(const TilePos& bk) const {
    if (last_block_ != kNone && last_key_ == bk) return last_block_;
    if (used_ == 0) return kNone;
    for (std::size_t i = std::hash<TilePos>{}(bk) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = table_[i];
      if (s.block == kNone) return kNone;
      if (s.key == bk) {
        last_key_ = bk;
        last_block_ = s.block;
        return s.block;
      }
    }
  }

  std::int32_t FindOrAddBlock(const TilePos& bk) {
    std::int32_t b = FindBlock(bk);
    if (b != kNone) return b;
    if ((used_ + 1) * 2 > table_.size()) Grow();
    b = std::int32_t(used_++);
    if (blocks_.size() < used_) blocks_.emplace_back();
    for (auto& v : blocks_[b].values) v = kNone;
    Insert(bk, b);
    last_key_ = bk;
    last_block_ = b;
    return b;
  }

  void Insert(const TilePos& bk, std::int32_t b) {
    for (std::size_t i = std::hash<TilePos>{}(bk) & mask_;; i = (i + 1) & mask_) {
      if (table_[i].block == kNone) {
        table_[i] = {bk, b};
        blocks_[std::size_t(b)].slot = i;
        return;
      }
    }
  }

  void Grow() {
    std::vector<Slot> old = std::move(table_);
    table_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = table_.size() - 1;
    for (const auto& s : old)
      if (s.block != kNone) Insert(s.key, s.block);
  }

  std::vector<Slot> table_;
  std::vector<Block> blocks_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;  // blocks in use
  std::size_t size_ = 0;  // entries
  mutable TilePos last_key_;
  mutable std::int32_t last_block_ = kNone;
};

}  // namespace ostrel
