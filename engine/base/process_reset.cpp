/*
 * Keeps two mutex-guarded lists of reset functions, one for slots that hold something now and one
 * for permanent hooks, and runs each from the newest back. The functions are called with the mutex
 * released, because they may call Track or Untrack themselves.
 */
#include "engine/base/process_reset.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace engine {

namespace {
struct Entry {
  const void* key;
  ProcessReset::Fn reset;
};

struct Lists {
  std::mutex mutex;
  std::vector<Entry> live;
  std::vector<Entry> hooks;
};

Lists& Get() {
  static Lists lists;
  return lists;
}
}  // namespace

void ProcessReset::Track(const void* key, Fn reset) {
  Lists& l = Get();
  std::lock_guard lock(l.mutex);
  std::erase_if(l.live, [key](const Entry& e) { return e.key == key; });
  l.live.push_back({key, reset});
}

void ProcessReset::Untrack(const void* key) {
  Lists& l = Get();
  std::lock_guard lock(l.mutex);
  std::erase_if(l.live, [key](const Entry& e) { return e.key == key; });
}

void ProcessReset::AddHook(const void* key, Fn reset) {
  Lists& l = Get();
  std::lock_guard lock(l.mutex);
  for (const Entry& e : l.hooks)
    if (e.key == key) return;
  l.hooks.push_back({key, reset});
}

void ProcessReset::ResetSlots() {
  Lists& l = Get();
  // Bounded, so two destructors that keep re-creating each other cannot hang a test run.
  for (int guard = 0; guard < 10000; ++guard) {
    Entry e;
    {
      std::lock_guard lock(l.mutex);
      if (l.live.empty()) break;
      // The entry leaves the list before its reset runs, so a slot refilled meanwhile is tracked
      // anew. With A and B live, B goes first; if that tracks C, C is emptied before A.
      e = l.live.back();
      l.live.pop_back();
    }
    e.reset();
  }
}

void ProcessReset::ResetAll() {
  ResetSlots();
  Lists& l = Get();
  std::vector<Entry> hooks;
  {
    std::lock_guard lock(l.mutex);
    // Iterating over a copy lets a hook add another, which first runs on the next reset.
    hooks = l.hooks;
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->reset();
}

std::size_t ProcessReset::LiveCount() {
  Lists& l = Get();
  std::lock_guard lock(l.mutex);
  return l.live.size();
}

}  // namespace engine
