/*
 * Holds back the request's results until it is done: before that, or without a request, both
 * getters answer null.
 */
#include "host/resource/asset_bundle_progress.h"

namespace ostrel {

std::shared_ptr<engine::Object> AssetBundleProgress::asset() const {
  return request_ && request_->isDone() ? request_->asset() : nullptr;
}

const IAssetLoadProgress::Assets* AssetBundleProgress::allAssets() const {
  if (!request_ || !request_->isDone()) return nullptr;
  return &request_->allAssets();
}

}  // namespace ostrel
