#pragma once
// A map from TilePos to a non-negative int32 with open addressing (linear
// probing, deletion by backward shift): no allocation per entry, which the
// path finder's containers need on grids of millions of cells.
#include <cstdint>
#include <vector>

#include "host/gameplay/tile_pos.h"

namespace ostrel {

class TileIndexMap {
 public:
  static constexpr std::int32_t kNone = -1;

  std::int32_t Find(const TilePos& key) const {
    if (size_ == 0) return kNone;
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      const Entry& e = table_[i];
      if (e.value == kNone) return kNone;
      if (e.key == key) return e.value;
    }
  }

  // Inserts or replaces.
  void Set(const TilePos& key, std::int32_t value) {
    if ((size_ + 1) * 4 > table_.size() * 3) Grow();
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      Entry& e = table_[i];
      if (e.value == kNone) {
        e = {key, value};
        ++size_;
        return;
      }
      if (e.key == key) {
        e.value = value;
        return;
      }
    }
  }

  bool Erase(const TilePos& key) {
    if (size_ == 0) return false;
    std::size_t i = Home(key);
    for (;; i = (i + 1) & mask_) {
      if (table_[i].value == kNone) return false;
      if (table_[i].key == key) break;
    }
    // Shift later entries of the same probe run back into the hole.
    for (std::size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (table_[j].value == kNone) break;
      std::size_t home = Home(table_[j].key);
      bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
      if (movable) {
        table_[i] = table_[j];
        i = j;
      }
    }
    table_[i].value = kNone;
    --size_;
    return true;
  }

  void Clear() {
    if (size_ == 0) return;
    for (auto& e : table_) e.value = kNone;
    size_ = 0;
  }

  std::size_t size() const { return size_; }

 private:
  struct Entry {
    TilePos key;
    std::int32_t value = kNone;
  };

  std::size_t Home(const TilePos& key) const { return std::hash<TilePos>{}(key) & mask_; }

  void Grow() {
    std::vector<Entry> old = std::move(table_);
    table_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
    mask_ = table_.size() - 1;
    size_ = 0;
    for (const auto& e : old)
      if (e.value != kNone) Set(e.key, e.value);
  }

  std::vector<Entry> table_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace ostrel
