#pragma once
// Factories registered by name (state-machine behaviours, timeline clip
// behaviours), for asset files that name them. Thread-safe.
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace engine {

template <class Factory>
class NamedFactories {
 public:
  void Set(std::string name, Factory factory) {
    std::lock_guard lock(mutex_);
    by_name_[std::move(name)] = factory;
  }
  // Null for a name nobody registered.
  Factory Get(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = by_name_.find(name);
    return it == by_name_.end() ? Factory{} : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory, std::less<>> by_name_;
};

}  // namespace engine
