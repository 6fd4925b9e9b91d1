/*
 * Ties an asset hold to the life of one object. An original gets its address and bound handle from
 * SetRefer, while a copy inherits only the address and takes its own hold in Awake. OnDestroy then
 * gives the hold back and resets the component.
 */
#include "host/resource/scene_object_refer.h"

#include "host/core/log_system.h"
#include "host/resource/ab_ref_manager.h"

namespace ostrel {

// refer_ is left out of the list on purpose: its unbound state is how Awake recognises a copy.
SceneObjectRefer::SceneObjectRefer(const SceneObjectRefer& other)
    : engine::Component(other), is_inited_(other.is_inited_), ab_name_(other.ab_name_), asset_name_(other.asset_name_) {}

void SceneObjectRefer::SetRefer(const std::string& abName, const std::string& assetName) {
  if (is_inited_) {
    LogSystem::Error("SceneObjectRefer ({0}, {1}) is already initialised", ab_name_, asset_name_);
    return;
  }
  is_inited_ = true;
  ab_name_ = abName;
  asset_name_ = assetName;
  refer_.Bind(abName, assetName);
}

void SceneObjectRefer::Awake() {
  // An object set up by SetRefer is already bound and must not be counted a second time.
  if (is_inited_ && !refer_.IsBind()) {
    ABRefManager::instance().AddABAssetRef(ab_name_, asset_name_);
    refer_.Bind(ab_name_, asset_name_);
  }
}

void SceneObjectRefer::OnDestroy() {
  if (!is_inited_) return;
  if (refer_.IsBind())
    refer_.Clean();
  else
    ABRefManager::instance().DecAssetRef(ab_name_, asset_name_);
  // With the flag down, a repeated OnDestroy returns early and cannot give the hold back twice.
  is_inited_ = false;
  ab_name_.clear();
  asset_name_.clear();
}

}  // namespace ostrel
