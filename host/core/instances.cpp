#include "host/core/instances.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/errors.h"

namespace ostrel {

namespace {
struct Entry {
  const void* key;
  Instances::ResetFn reset;
};

std::mutex& Mutex() {
  static std::mutex m;
  return m;
}
std::vector<Entry>& Live() {
  static std::vector<Entry> live;
  return live;
}
}  // namespace

void Instances::Track(const void* key, ResetFn reset) {
  std::lock_guard lock(Mutex());
  auto& live = Live();
  std::erase_if(live, [key](const Entry& e) { return e.key == key; });
  live.push_back({key, reset});
}

void Instances::Untrack(const void* key) {
  std::lock_guard lock(Mutex());
  std::erase_if(Live(), [key](const Entry& e) { return e.key == key; });
}

void Instances::ResetAll() {
  // Bounded, so two destructors that keep re-creating each other cannot hang a test run.
  for (int guard = 0; guard < 10000; ++guard) {
    Entry e;
    {
      std::lock_guard lock(Mutex());
      auto& live = Live();
      if (live.empty()) return;
      e = live.back();
      live.pop_back();
    }
    e.reset();
  }
}

std::size_t Instances::LiveCount() {
  std::lock_guard lock(Mutex());
  return Live().size();
}

void ThrowRecursiveInstance(const char* type_name) {
  throw engine::InvalidOperationError(std::string("instance of ") + type_name +
                                      " requested while it is being created");
}

}  // namespace ostrel
