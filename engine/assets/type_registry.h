#pragma once
// Entries by registered name and by C++ type, the part the component and the
// settings registries share. Entries stay where they are (a deque), so the
// pointers handed out remain valid; registering a name again replaces its
// entry in place. Thread-safe; registration is usually done once at start.
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/reflect/reflect.h"

namespace engine::assets_detail {

// Entry has `std::string name` and `const std::type_info* type`.
template <class Entry>
class TypeRegistry {
 public:
  void Add(Entry entry) {
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_) {
      if (e.name == entry.name) {
        e = std::move(entry);
        return;
      }
    }
    entries_.push_back(std::move(entry));
  }

  // Exact name first, then one differing only in letter case.
  const Entry* Find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.name == name) return &e;
    }
    for (const Entry& e : entries_) {
      if (EqualsIgnoreCase(e.name, name)) return &e;
    }
    return nullptr;
  }

  const Entry* FindByType(const std::type_info& type) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (*e.type == type) return &e;
    }
    return nullptr;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  std::vector<std::string> Names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.name);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

}  // namespace engine::assets_detail
