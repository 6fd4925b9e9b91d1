#pragma once
// The load handle of an asset request on an already open bundle.
#include <memory>

#include "engine/assets/asset_bundle.h"
#include "host/resource/async_operation_progress.h"

namespace ostrel {

class AssetBundleProgress : public RequestLoadProgress<engine::AssetBundleRequest> {
 public:
  using RequestLoadProgress::RequestLoadProgress;
  // The request's single asset, or null; valid once done.
  std::shared_ptr<engine::Object> asset() const override;
  // Every asset of a load-all request; null while not done.
  const Assets* allAssets() const override;
};

}  // namespace ostrel

namespace ostrel {

// A load that could not start: done from the start, with no asset.
class EmptyLoadProgress : public IAssetLoadProgress {
 public:
  bool isDone() const override { return true; }
  int totalTask() const override { return 1; }
  int completeTask() const override { return 1; }
  float progress() const override { return 1.0f; }
  // Never called: the handle is done before anyone could listen.
  void AddCompleted(CompletedHandler) override {}
  void RemoveCompleted(const CompletedHandler&) override {}
  std::shared_ptr<engine::Object> asset() const override { return nullptr; }
  const Assets* allAssets() const override { return nullptr; }
};

}  // namespace ostrel
