/*
 * Gives a remembered hold back to ABRefManager. Clean and the destructor both go through Unbind,
 * which clears the bound state and copies the names out under the lock, so only one of two
 * competing releases succeeds. Clean releases on the calling thread, while the destructor hands
 * the work to the main thread.
 */
#include "host/resource/asset_refer.h"

#include "engine/core/threads.h"
#include "engine/runtime/delivery.h"
#include "host/core/instances.h"
#include "host/net/main_thread.h"
#include "host/resource/ab_ref_manager.h"

namespace ostrel {

bool AssetRefer::Unbind(std::string& ab, std::optional<std::string>& asset) {
  std::lock_guard lock(lock_obj_);
  if (is_cleaned_) return false;
  is_cleaned_ = true;
  ab = ab_name_;
  asset = asset_name_;
  return true;
}

AssetRefer::~AssetRefer() {
  std::string ab;
  std::optional<std::string> asset;
  if (!Unbind(ab, asset)) return;
  // The names are captured by value because this object is gone when the action runs.
  auto release = [ab, asset] {
    // During shutdown the counts may be gone already: nothing to give back.
    if (InstanceSlot<ABRefManager>::Peek()) ReleaseHold(ab, asset);
  };
  if (MainThread* runner = MainThread::instance()) {
    runner->ExecuteAction(std::move(release));
  } else {
    engine::PostToMainThread(std::move(release));
  }
}

void AssetRefer::Bind(const std::string& abName, std::optional<std::string> assetName) {
  // Must come before the lock: Clean takes the same mutex, which is not recursive.
  if (IsBind()) Clean();
  std::lock_guard lock(lock_obj_);
  ab_name_ = abName;
  asset_name_ = std::move(assetName);
  is_cleaned_ = false;
}

bool AssetRefer::IsBind() const {
  std::lock_guard lock(lock_obj_);
  return !is_cleaned_;
}

void AssetRefer::Clean() {
  std::string ab;
  std::optional<std::string> asset;
  if (Unbind(ab, asset)) ReleaseHold(ab, asset);
}

void AssetRefer::ReleaseHold(const std::string& ab, const std::optional<std::string>& asset) {
  // Presence decides, not content: an empty asset name still counts as an asset hold.
  if (asset)
    ABRefManager::instance().DecAssetRef(ab, *asset);
  else
    ABRefManager::instance().DecABRef(ab);
}

}  // namespace ostrel
