#pragma once
// A resource loader over assets kept in memory, for tests: synchronous loads
// answer at once, asynchronous ones wait until the test completes them. With
// the resource manager's holds (ABRefManager), tests check that every hold
// taken is given back.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/resource/ab_ref_manager.h"
#include "host/resource/action_progress.h"
#include "host/resource/i_resource_loader.h"
#include "host/resource/resource_manager.h"

namespace ostrel::testing {

class PendingLoad : public IAssetLoadProgress {
 public:
  bool isDone() const override { return done_; }
  int totalTask() const override { return 1; }
  int completeTask() const override { return done_ ? 1 : 0; }
  float progress() const override { return done_ ? 1.0f : 0.0f; }
  void AddCompleted(CompletedHandler h) override { listeners_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { listeners_.Remove(h); }
  std::shared_ptr<engine::Object> asset() const override { return asset_; }
  const Assets* allAssets() const override { return nullptr; }
  void Complete(std::shared_ptr<engine::Object> asset) {
    asset_ = std::move(asset);
    done_ = true;
    listeners_.Fire(this);
  }
  std::string name;

 private:
  bool done_ = false;
  std::shared_ptr<engine::Object> asset_;
  CompletedListeners listeners_;
};

class MemoryLoader : public IResourceLoader {
 public:
  std::map<std::pair<std::string, std::string>, std::shared_ptr<engine::Object>> assets;
  std::vector<std::shared_ptr<PendingLoad>> pending;

  void Put(const std::string& ab, const std::string& name, std::shared_ptr<engine::Object> o) {
    assets[{ab, name}] = std::move(o);
  }
  void Release() override {}
  std::shared_ptr<engine::Object> LoadAsset(const std::string& ab, const std::string& asset,
                                            const engine::AssetType& type) override {
    auto it = assets.find({ab, asset});
    if (it == assets.end() || !type.Is(it->second.get())) return nullptr;
    return it->second;
  }
  std::shared_ptr<IActionProgress> LoadABAsync(const std::string&) override { return nullptr; }
  void UnloadAB(const std::string&) override {}
  std::shared_ptr<IAssetLoadProgress> LoadAssetAsync(const std::string& ab, const std::string& asset,
                                                     const engine::AssetType&) override {
    auto p = std::make_shared<PendingLoad>();
    p->name = ab + "*" + asset;
    pending.push_back(p);
    return p;
  }
  std::shared_ptr<IAssetLoadProgress> LoadAllAssetAsync(const std::string&) override { return nullptr; }
  void UnloadUnusedAsset() override {}

  // Completes the waiting loads in request order with what memory holds.
  void CompleteAll() {
    auto list = std::move(pending);
    pending.clear();
    for (auto& p : list) {
      auto star = p->name.find('*');
      auto it = assets.find({p->name.substr(0, star), p->name.substr(star + 1)});
      p->Complete(it == assets.end() ? nullptr : it->second);
    }
  }
};

// Installs a memory loader into the resource manager and answers it.
inline std::shared_ptr<MemoryLoader> InstallMemoryLoader() {
  auto loader = std::make_shared<MemoryLoader>();
  ResourceManager::instance().set_loader(loader);
  return loader;
}

// Every hold the resource manager counts, bundles and assets.
inline int TotalHolds() {
  int n = 0;
  for (const ABRefInfo* info : ABRefManager::instance().GetAllABRefInfo()) n += info->refCount;
  return n;
}

}  // namespace ostrel::testing
