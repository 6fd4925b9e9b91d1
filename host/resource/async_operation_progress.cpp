/*
 * Subscribes progress handles to an engine operation's completed event and passes it on to their
 * own listeners. The handlers capture the raw handle, so they are tied to its life token.
 */
#include "host/resource/async_operation_progress.h"

namespace ostrel {

AsyncOperationProgress::AsyncOperationProgress(std::shared_ptr<engine::AsyncOperation> op) : op_(std::move(op)) {
  set_value(0.0f);
  set_isDone(false);
  if (op_)
    op_->completed.Add(engine::AsyncOperation::Handler::Keyed(
                           this, [this](engine::AsyncOperation& o) { OnCompleted(o); })
                           .TiedTo(life_));
}

void AsyncOperationProgress::OnCompleted(engine::AsyncOperation&) {
  // Set before the event is raised, so listeners already see the handle as done.
  set_isDone(true);
  InvokeCompletedEvent();
}

AsyncOpActionProgress::AsyncOpActionProgress(std::shared_ptr<engine::AsyncOperation> operation)
    : request_(std::move(operation)) {
  // Without an operation no event arrives: isDone stays false and progress 0.
  if (request_)
    request_->completed.Add(engine::AsyncOperation::Handler::Keyed(
                                this, [this](engine::AsyncOperation& o) { OnCompleted(o); })
                                .TiedTo(life_));
}

void AsyncOpActionProgress::OnCompleted(engine::AsyncOperation&) {
  complete_task_ = 1;
  completed_.Fire(this);
}

}  // namespace ostrel
