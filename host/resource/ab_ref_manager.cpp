/*
 * Counts the holds on each bundle and starts its unload when none are left. The first hold on a
 * bundle creates its record and puts one hold on each of its dependencies; those stay until the
 * record is removed, not merely until its own count reaches zero. At zero the unload manager picks
 * a setting and unloads at once, after a delay, or not at all. An actual unload goes through the
 * resource manager and then RemoveABRef, which gives back the dependency holds and may start the
 * same path for them.
 */
#include "host/resource/ab_ref_manager.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/resource_manager.h"
#include "host/resource/scene_object_refer.h"

namespace ostrel {

namespace {

std::vector<std::string> DependenciesOf(const std::string& abName) {
  AssetBundleManager* m = AssetBundleManager::instance();
  // A bundle in a dependency cycle never loads; counting its dependencies
  // would hold the cycle's records for good.
  if (!m || !m->DependencyProblem(abName).empty()) return {};
  return m->GetAllDependencies(abName);
}

}  // namespace

// The pointer is valid only until the last hold on that asset is released, which erases the entry.
const AssetRefInfo* ABRefInfo::FindAsset(const std::string& assetName) const {
  auto it = asset_index_.find(assetName);
  return it == asset_index_.end() ? nullptr : &*it->second;
}

ABRefManager& ABRefManager::instance() { return InstanceSlot<ABRefManager>::Get(); }

const ABRefInfo* ABRefManager::Find(const std::string& abName) const {
  auto it = ref_map_.find(abName);
  return it == ref_map_.end() ? nullptr : it->second.get();
}

ABRefInfo& ABRefManager::GetOrCreate(const std::string& abName) {
  auto it = ref_map_.find(abName);
  // A record can outlive its last hold while a delay runs or when its mode forbids unloading. It
  // is then reused below, and its dependency holds are not taken a second time because they were
  // never given back.
  if (it != ref_map_.end() && it->second->totalRefCount > 0) return *it->second;
  ABRefInfo* info;
  if (it == ref_map_.end()) {
    auto fresh = std::make_unique<ABRefInfo>();
    fresh->abName = abName;
    info = fresh.get();
    // The record goes into the map before the recursion into its dependencies. The map owns it
    // through a pointer, so info stays valid while the recursion adds more records.
    ref_map_.emplace(abName, std::move(fresh));
    ref_list_.push_back(info);
    for (const auto& dep : DependenciesOf(abName)) {
      ABRefInfo& d = GetOrCreate(dep);
      d.totalRefCount += 1;
      d.dependCount += 1;
      // The list in depends names the bundles that hold this one, not the ones it needs.
      d.depends.push_back(abName);
    }
  } else {
    info = it->second.get();
  }
  // A bundle held again before its delay has passed must lose its timer, because the timer
  // callback does not look at the count.
  ABUnloadManager::instance().CancelUnload(abName);
  return *info;
}

void ABRefManager::AddABRef(const std::string& abName) {
  ABRefInfo& info = GetOrCreate(abName);
  info.refCount += 1;
  info.totalRefCount += 1;
}

void ABRefManager::AddABAssetRef(const std::string& abName, const std::string& assetName) {
  ABRefInfo& info = GetOrCreate(abName);
  info.refCount += 1;
  // An asset hold counts twice in the total, once through refCount and once for the asset, so the
  // total is refCount plus asset holds plus dependCount. One bundle hold, two asset holds and one
  // dependent give refCount 3 and a total of 3 + 2 + 1 = 6.
  info.totalRefCount += 2;
  auto it = info.asset_index_.find(assetName);
  if (it == info.asset_index_.end()) {
    info.assetRefs.push_back(AssetRefInfo{assetName, 0});
    it = info.asset_index_.emplace(assetName, std::prev(info.assetRefs.end())).first;
  }
  it->second->refCount += 1;
  info.asset_hold_total_ += 1;
}

void ABRefManager::DecABRef(const std::string& abName) {
  auto it = ref_map_.find(abName);
  if (it == ref_map_.end()) {
    LogSystem::Error("dec ab ref failed, not find ab " + abName);
    return;
  }
  ABRefInfo& info = *it->second;
  // Asset holds cannot be released through here: with refCount 2 made up of two asset holds,
  // bundleRefCount() is 0 and the call is refused.
  if (info.bundleRefCount() <= 0) {
    LogSystem::Error("dec ab ref failed, ab {0} has no bundle hold left to release", abName);
    return;
  }
  info.refCount -= 1;
  info.totalRefCount -= 1;
  ZeroCheck(info);
}

void ABRefManager::DecAssetRef(const std::string& abName, const std::string& assetName) {
  auto it = ref_map_.find(abName);
  if (it == ref_map_.end()) {
    LogSystem::Error("dec ab asset (ab:{0}, asset:{1}) ref failed, not find ab", abName, assetName);
    return;
  }
  ABRefInfo& info = *it->second;
  auto a = info.asset_index_.find(assetName);
  if (a == info.asset_index_.end()) {
    LogSystem::Error("not find asset ref info (ab:{0}, asset:{1}).", abName, assetName);
    // No count changes here, but a record already at zero is handed to the unload manager again.
    ZeroCheck(info);
    return;
  }
  info.refCount -= 1;
  info.totalRefCount -= 2;
  info.asset_hold_total_ -= 1;
  if (--a->second->refCount <= 0) {
    // The list entry goes first, while the index still has its iterator. Erasing from a std::list
    // leaves the iterators of the other assets valid.
    info.assetRefs.erase(a->second);
    info.asset_index_.erase(a);
  }
  ZeroCheck(info);
}

// Callers must not touch info after this call, since an immediate unload destroys it.
void ABRefManager::ZeroCheck(ABRefInfo& info) {
  // A copy: the unload may remove the record.
  if (info.totalRefCount <= 0) ABUnloadManager::instance().UnloadAB(std::string(info.abName));
}

void ABRefManager::RemoveABRef(const std::string& name) {
  const std::string abName = name;  // may be a record's own field
  auto it = ref_map_.find(abName);
  if (it == ref_map_.end()) return;
  ABRefInfo* gone = it->second.get();
  ref_list_.erase(std::find(ref_list_.begin(), ref_list_.end(), gone));
  ref_map_.erase(it);
  // This must give the same list as when the record was created, or the holds taken then and
  // released here do not balance.
  for (const auto& dep : DependenciesOf(abName)) {
    auto d = ref_map_.find(dep);
    if (d == ref_map_.end()) continue;
    ABRefInfo& info = *d->second;
    info.dependCount -= 1;
    info.totalRefCount -= 1;
    if (auto at = std::find(info.depends.begin(), info.depends.end(), abName); at != info.depends.end())
      info.depends.erase(at);
    // The dependency follows its own setting. If A needs B and only A is held, releasing A unloads
    // A, takes B from 1 to 0 and passes B on. That can remove further records, so each round looks
    // its dependency up anew.
    if (info.totalRefCount <= 0) ABUnloadManager::instance().UnloadAB(dep);
  }
}

bool ABRefManager::AddSceneObjectRefer(engine::GameObject* instance, const std::string& abName,
                                       const std::string& assetName) {
  if (!instance) return false;
  if (instance->GetComponent<SceneObjectRefer>()) {
    LogSystem::Error("game object {0}/{1} already has a refer.", abName, assetName);
    return false;
  }
  instance->AddComponent<SceneObjectRefer>()->SetRefer(abName, assetName);
  return true;
}

// ---- ABUnloadManager ----

ABUnloadManager& ABUnloadManager::instance() { return InstanceSlot<ABUnloadManager>::Get(); }

ABUnloadManager::~ABUnloadManager() {
  // The timer callbacks capture this manager, so they are cancelled while it still exists.
  if (auto* app = engine::Application::current())
    for (auto& [_, timer] : delay_unloaders_) app->timers().Cancel(timer);
}

void ABUnloadManager::SetABUnloadMode(const std::string& abName, EnumABUnloadMode mode, float delay) {
  auto it = unload_setting_map_.find(abName);
  if (it == unload_setting_map_.end())
    it = unload_setting_map_.emplace(abName, ABUnloadSetting{default_unload_mode_, default_delay_}).first;
  // A delay already running keeps its old length; the new setting counts from the next UnloadAB.
  it->second.SetMode(mode, delay);
}

const ABUnloadSetting* ABUnloadManager::GetABUnloadSetting(const std::string& abName) const {
  auto it = unload_setting_map_.find(abName);
  return it == unload_setting_map_.end() ? nullptr : &it->second;
}

void ABUnloadManager::SetByPrefixRule(const std::string& prefix, EnumABUnloadMode mode, float delay) {
  for (const auto& [p, _] : prefix_rule_setting_) {
    if (p == prefix) {
      LogSystem::Error("unload rule for prefix '{0}' is registered already; the first one stays", prefix);
      return;
    }
  }
  prefix_rule_setting_.emplace_back(prefix, ABUnloadSetting{mode, delay});
}

ABUnloadSetting ABUnloadManager::SettingFor(const std::string& abName) const {
  // A bundle's own setting wins, then the first registered prefix that matches, then the defaults.
  // With rules for "ui/" and then "ui/common/", the bundle "ui/common/a" gets the "ui/" rule, so
  // narrower prefixes must be registered first.
  if (const auto* own = GetABUnloadSetting(abName)) return *own;
  for (const auto& [prefix, setting] : prefix_rule_setting_)
    if (abName.rfind(prefix, 0) == 0) return setting;
  return ABUnloadSetting{default_unload_mode_, default_delay_};
}

void ABUnloadManager::UnloadNow(const std::string& abName) {
  // The bundle goes before its record, because RemoveABRef may unload its dependencies and they
  // must outlast it.
  ResourceManager::instance().UnloadAB(abName);
  ABRefManager::instance().RemoveABRef(abName);
}

void ABUnloadManager::UnloadAB(const std::string& name) {
  const std::string abName = name;  // may be a record's own field
  ABUnloadSetting setting = SettingFor(abName);
  switch (setting.unloadMode) {
    case EnumABUnloadMode::UNLOAD_IMMEDIATELY:
      CancelUnload(abName);
      UnloadNow(abName);
      break;
    case EnumABUnloadMode::UNLOAD_DELAY: {
      // A bundle has one timer at most, and a repeated call starts the delay over.
      CancelUnload(abName);
      auto* app = engine::Application::current();
      // Without a running application there are no timers, so the delay is skipped.
      if (!app) {
        UnloadNow(abName);
        break;
      }
      engine::WeakLife alive = life_;
      delay_unloaders_[abName] = app->timers().After(setting.delay, [this, alive, abName] {
        if (alive.expired()) return;
        // The entry goes first, so the bundle no longer counts as pending while it is being
        // unloaded.
        delay_unloaders_.erase(abName);
        UnloadNow(abName);
      });
      break;
    }
    case EnumABUnloadMode::DONNOT_UNLOAD:
      // The record stays at zero and keeps its dependency holds, so the bundles it needs stay held
      // too.
      break;
  }
}

void ABUnloadManager::CancelUnload(const std::string& abName) {
  auto it = delay_unloaders_.find(abName);
  if (it == delay_unloaders_.end()) return;
  if (auto* app = engine::Application::current()) app->timers().Cancel(it->second);
  delay_unloaders_.erase(it);
}

}  // namespace ostrel
