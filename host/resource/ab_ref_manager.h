#pragma once
// Holds on bundles: per bundle, the holds on the bundle itself, on each asset
// loaded from it, and those other held bundles take on it as a dependency.
// When a bundle's total reaches zero, ABUnloadManager applies its unload
// policy. A release with no hold left to give back is refused with an error
// (counts never go below zero). Main thread only.
#include <boost/describe/enum.hpp>

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/life.h"
#include "engine/runtime/timers.h"

namespace engine {
class GameObject;
}

namespace ostrel {

struct AssetRefInfo {
  std::string assetName;
  int refCount = 0;
};

struct ABRefInfo {
  std::string abName;
  int totalRefCount = 0;
  int refCount = 0;
  int dependCount = 0;
  // In the order first held.
  std::list<AssetRefInfo> assetRefs;
  std::vector<std::string> depends;

  // Holds on the bundle itself (refCount less the asset holds).
  int bundleRefCount() const { return refCount - asset_hold_total_; }
  const AssetRefInfo* FindAsset(const std::string& assetName) const;

 private:
  friend class ABRefManager;
  std::unordered_map<std::string, std::list<AssetRefInfo>::iterator> asset_index_;
  int asset_hold_total_ = 0;
};

class ABRefManager {
 public:
  static ABRefManager& instance();

  void AddABRef(const std::string& abName);
  void AddABAssetRef(const std::string& abName, const std::string& assetName);
  void DecABRef(const std::string& abName);
  void DecAssetRef(const std::string& abName, const std::string& assetName);
  void RemoveABRef(const std::string& abName);
  // Attaches the instance holder bound to (bundle, asset). False, with an
  // error, when the object already carries one.
  bool AddSceneObjectRefer(engine::GameObject* instance, const std::string& abName, const std::string& assetName);

  // The records in creation order.
  const std::vector<ABRefInfo*>& GetAllABRefInfo() const { return ref_list_; }
  const ABRefInfo* Find(const std::string& abName) const;

 private:
  ABRefInfo& GetOrCreate(const std::string& abName);
  void ZeroCheck(ABRefInfo& info);

  std::unordered_map<std::string, std::unique_ptr<ABRefInfo>> ref_map_;
  std::vector<ABRefInfo*> ref_list_;
};

enum class EnumABUnloadMode { UNLOAD_IMMEDIATELY = 0, UNLOAD_DELAY = 1, DONNOT_UNLOAD = 2 };
BOOST_DESCRIBE_ENUM(EnumABUnloadMode, UNLOAD_IMMEDIATELY, UNLOAD_DELAY, DONNOT_UNLOAD)

struct ABUnloadSetting {
  EnumABUnloadMode unloadMode = EnumABUnloadMode::UNLOAD_IMMEDIATELY;
  float delay = 0;
  void SetMode(EnumABUnloadMode mode, float d) {
    unloadMode = mode;
    delay = d;
  }
};

class ABUnloadManager {
 public:
  static ABUnloadManager& instance();
  ~ABUnloadManager();

  EnumABUnloadMode defaultUnloadMode() const { return default_unload_mode_; }
  void set_defaultUnloadMode(EnumABUnloadMode m) { default_unload_mode_ = m; }
  float defaultDelay() const { return default_delay_; }
  void set_defaultDelay(float d) { default_delay_ = d; }

  void SetABUnloadMode(const std::string& abName, EnumABUnloadMode mode, float delay);
  const ABUnloadSetting* GetABUnloadSetting(const std::string& abName) const;
  // Once per prefix; registering a prefix again logs an error and keeps the
  // first rule.
  void SetByPrefixRule(const std::string& prefix, EnumABUnloadMode mode, float delay);
  // The setting that applies to the bundle.
  ABUnloadSetting SettingFor(const std::string& abName) const;
  void UnloadAB(const std::string& abName);
  void CancelUnload(const std::string& abName);
  bool IsUnloadPending(const std::string& abName) const { return delay_unloaders_.count(abName) != 0; }

 private:
  void UnloadNow(const std::string& abName);

  EnumABUnloadMode default_unload_mode_ = EnumABUnloadMode::UNLOAD_IMMEDIATELY;
  float default_delay_ = 0;
  std::unordered_map<std::string, ABUnloadSetting> unload_setting_map_;
  std::vector<std::pair<std::string, ABUnloadSetting>> prefix_rule_setting_;
  std::unordered_map<std::string, engine::TimerHandle> delay_unloaders_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

}  // namespace ostrel
