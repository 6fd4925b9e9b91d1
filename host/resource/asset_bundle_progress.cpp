#include "host/resource/asset_bundle_progress.h"

namespace ostrel {

AssetBundleProgress::AssetBundleProgress(std::shared_ptr<engine::AssetBundleRequest> request)
    : request_(std::move(request)) {
  if (request_)
    request_->completed.Add(engine::AsyncOperation::Handler::Keyed(this, [this](engine::AsyncOperation&) {
                              complete_task_ = 1;
                              completed_.Fire(this);
                            }).TiedTo(life_));
}

std::shared_ptr<engine::Object> AssetBundleProgress::asset() const {
  return request_ && request_->isDone() ? request_->asset() : nullptr;
}

const IAssetLoadProgress::Assets* AssetBundleProgress::allAssets() const {
  if (!request_ || !request_->isDone()) return nullptr;
  return &request_->allAssets();
}

}  // namespace ostrel
