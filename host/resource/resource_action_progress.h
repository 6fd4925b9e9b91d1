#pragma once
// The load handle of one built-in resource request.
#include <memory>

#include "engine/assets/resources.h"
#include "host/resource/async_operation_progress.h"

namespace ostrel {

class ResourceActionProgress : public IAssetLoadProgress {
 public:
  explicit ResourceActionProgress(std::shared_ptr<engine::ResourceRequest> request);
  bool isDone() const override { return request_ && request_->isDone(); }
  int totalTask() const override { return 1; }
  int completeTask() const override { return complete_task_; }
  float progress() const override { return request_ ? request_->progress() : 0.0f; }
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }
  // Valid once done.
  std::shared_ptr<engine::Object> asset() const override;
  // Always null: a resource request loads one asset.
  const Assets* allAssets() const override { return nullptr; }

 private:
  std::shared_ptr<engine::ResourceRequest> request_;
  int complete_task_ = 0;
  CompletedListeners completed_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

}  // namespace ostrel
