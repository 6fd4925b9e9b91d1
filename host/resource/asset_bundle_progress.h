#pragma once
// The load handle of an asset request on an already open bundle.
#include <memory>

#include "engine/assets/asset_bundle.h"
#include "engine/base/life.h"
#include "host/resource/action_progress.h"

namespace ostrel {

class AssetBundleProgress : public IAssetLoadProgress {
 public:
  explicit AssetBundleProgress(std::shared_ptr<engine::AssetBundleRequest> request);
  bool isDone() const override { return request_ && request_->isDone(); }
  int totalTask() const override { return 1; }
  int completeTask() const override { return complete_task_; }
  float progress() const override { return request_ ? request_->progress() : 0.0f; }
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }
  // The request's single asset, or null; valid once done.
  std::shared_ptr<engine::Object> asset() const override;
  // Every asset of a load-all request; null while not done.
  const Assets* allAssets() const override;
  const std::shared_ptr<engine::AssetBundleRequest>& request() const { return request_; }

 private:
  std::shared_ptr<engine::AssetBundleRequest> request_;
  int complete_task_ = 0;
  CompletedListeners completed_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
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
