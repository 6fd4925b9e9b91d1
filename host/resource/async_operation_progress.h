#pragma once
// Progress objects over an engine asynchronous operation.
#include <memory>

#include "engine/base/life.h"
#include "engine/runtime/async_operation.h"
#include "host/resource/action_progress.h"
#include "host/resource/progress.h"

namespace ostrel {

// A Progress whose value is the operation's own progress; done, and
// completion raised, when the operation's completed event arrives.
class AsyncOperationProgress : public Progress {
 public:
  explicit AsyncOperationProgress(std::shared_ptr<engine::AsyncOperation> op);
  float value() const override { return op_ ? op_->progress() : 0.0f; }
  const std::shared_ptr<engine::AsyncOperation>& operation() const { return op_; }

 private:
  void OnCompleted(engine::AsyncOperation& op);

  std::shared_ptr<engine::AsyncOperation> op_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

// The load handle over any engine asynchronous operation: one task that
// completes with the operation.
class AsyncOpActionProgress : public IActionProgress {
 public:
  explicit AsyncOpActionProgress(std::shared_ptr<engine::AsyncOperation> operation);
  bool isDone() const override { return request_ && request_->isDone(); }
  int totalTask() const override { return 1; }
  int completeTask() const override { return complete_task_; }
  float progress() const override { return request_ ? request_->progress() : 0.0f; }
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }
  const std::shared_ptr<engine::AsyncOperation>& request() const { return request_; }

 protected:
  void OnCompleted(engine::AsyncOperation& op);

  std::shared_ptr<engine::AsyncOperation> request_;
  int complete_task_ = 0;
  CompletedListeners completed_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

// The load handle of one engine asset request: one task that completes with
// the request. Request is an engine::AsyncOperation.
template <class Request>
class RequestLoadProgress : public IAssetLoadProgress {
 public:
  explicit RequestLoadProgress(std::shared_ptr<Request> request) : request_(std::move(request)) {
    if (request_)
      request_->completed.Add(engine::AsyncOperation::Handler::Keyed(this, [this](engine::AsyncOperation&) {
                                complete_task_ = 1;
                                completed_.Fire(this);
                              }).TiedTo(life_));
  }
  bool isDone() const override { return request_ && request_->isDone(); }
  int totalTask() const override { return 1; }
  int completeTask() const override { return complete_task_; }
  float progress() const override { return request_ ? request_->progress() : 0.0f; }
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }
  const std::shared_ptr<Request>& request() const { return request_; }

 protected:
  std::shared_ptr<Request> request_;

 private:
  int complete_task_ = 0;
  CompletedListeners completed_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

}  // namespace ostrel
