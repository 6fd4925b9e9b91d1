/*
 * Routes bundle and asset loads through one LoadABTask per bundle name, created on first use and
 * kept in a map until it is unloaded or forgotten. Awake publishes the instance, and Init then
 * loads the manifest through the same task map. Until that has succeeded, dependency queries
 * answer empty. Synchronous asset loads also go through the shared SpriteAtlasCache, which Init
 * sets up and Release lets go.
 */
#include "host/resource/asset_bundle_manager.h"

#include "engine/assets/resources.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "host/core/log_system.h"
#include "host/resource/sprite_atlas_cache.h"

namespace ostrel {

namespace {
engine::Ref<AssetBundleManager> g_instance;
}

void CheckABName(const std::string& abName) {
  for (char c : abName) {
    // Only ASCII capitals count, and the return keeps it to one warning per call: "UI/Main" warns
    // once, not three times.
    if (c >= 'A' && c <= 'Z') {
      LogSystem::Warn("asset bundle name '{0}' has upper char, it should be lower case ", abName);
      return;
    }
  }
}

AssetBundleManager* AssetBundleManager::instance() { return g_instance.get(); }

void AssetBundleManager::Awake() {
  if (g_instance) {
    // A second component logs the error and stays unregistered; a repeated Awake on the registered
    // one does nothing.
    if (g_instance.get() != this) LogSystem::Error("AssetBundleManager should not have more than one instance!");
    return;
  }
  g_instance = engine::Ref<AssetBundleManager>(this);
  if (enableABLoaderView) {
    ABLoaderView* view = gameObject()->GetComponent<ABLoaderView>();
    if (!view) view = gameObject()->AddComponent<ABLoaderView>();
    ABLoader::RegisterView(view);
  }
}

void AssetBundleManager::OnDestroy() {
  // A rejected duplicate also gets here, and its end must not clear the registered instance.
  if (g_instance.get() == this) g_instance.reset();
}

void AssetBundleManager::Init(const std::string& manifestName, const std::string& atlasPrefix) {
  auto task = GetOrCreateTask(manifestName);
  auto bundle = task->Load();
  // A bundle that failed to open and one without the manifest asset both end as null, so one check
  // covers them.
  manifest_ = bundle ? bundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest") : nullptr;
  if (!manifest_)
    LogSystem::Error("the bundle manifest '{0}' has no AssetBundleManifest: bundles load without their dependencies",
                     manifestName);
  SpriteAtlasCache::instance().Init(atlasPrefix);
}

std::vector<std::string> AssetBundleManager::GetAllDependencies(const std::string& abName) const {
  if (!manifest_) return {};
  return manifest_->GetAllDependencies(abName);
}

std::string AssetBundleManager::DependencyProblem(const std::string& abName) const {
  if (!manifest_) return {};
  return manifest_->Problem(abName);
}

std::shared_ptr<LoadABTask> AssetBundleManager::GetTask(const std::string& abName) const {
  auto it = ab_load_dict_.find(abName);
  return it == ab_load_dict_.end() ? nullptr : it->second;
}

std::shared_ptr<LoadABTask> AssetBundleManager::GetOrCreateTask(const std::string& abName) {
  // The lookup inserts a null entry for a new name, which is filled at once, so later requests
  // share that task.
  auto& slot = ab_load_dict_[abName];
  if (!slot) slot = std::make_shared<LoadABTask>(abName, this);
  return slot;
}

void AssetBundleManager::ForgetTask(const std::string& abName, const LoadABTask* task) {
  auto it = ab_load_dict_.find(abName);
  // The pointer is compared because the name may have been unloaded and loaded again: an old task
  // must not remove its successor.
  if (it != ab_load_dict_.end() && it->second.get() == task) ab_load_dict_.erase(it);
}

std::shared_ptr<engine::AssetBundle> AssetBundleManager::LoadAB(const std::string& abName) {
  CheckABName(abName);
  return GetOrCreateTask(abName)->Load();
}

std::shared_ptr<IActionProgress> AssetBundleManager::LoadABAsync(const std::string& ab) {
  CheckABName(ab);
  return GetOrCreateTask(ab)->LoadAsync();
}

std::shared_ptr<IAssetLoadProgress> AssetBundleManager::LoadAssetAsync(const std::string& ab, const std::string& asset,
                                                                       const engine::AssetType& type) {
  CheckABName(ab);
  auto task = GetOrCreateTask(ab);
  // Starts opening the bundle before the asset is requested from the task. The bundle's own handle
  // is dropped; the caller gets the asset's.
  task->LoadAsync();
  return task->LoadAssetAsync(asset, type);
}

std::shared_ptr<IAssetLoadProgress> AssetBundleManager::LoadAllAssetAsync(const std::string& ab) {
  CheckABName(ab);
  auto task = GetOrCreateTask(ab);
  task->LoadAsync();
  return task->LoadAllAssetAsync();
}

std::shared_ptr<engine::Object> AssetBundleManager::LoadAsset(const std::string& abname, const std::string& asset,
                                                              const engine::AssetType& type) {
  CheckABName(abname);
  // Comes before the asset load, so the atlases the bundle depends on are requested first.
  SpriteAtlasCache::instance().LoadDependAtlas(abname);
  auto result = GetOrCreateTask(abname)->LoadAsset(asset, type);
  // An asset of another type is answered as null, as the loader interface promises.
  return type.Is(result.get()) ? result : nullptr;
}

void AssetBundleManager::UnloadAB(const std::string& ab) {
  // The loader is told even when no task is registered. Erasing drops only the map's reference, so
  // a task held elsewhere lives on.
  ABLoader::Unload(ab);
  auto it = ab_load_dict_.find(ab);
  if (it != ab_load_dict_.end()) ab_load_dict_.erase(it);
}

void AssetBundleManager::UnloadUnusedAsset() { engine::Resources::UnloadUnusedAssets(); }

void AssetBundleManager::Release() { SpriteAtlasCache::instance().Release(); }

}  // namespace ostrel
