/*
 * Carries a completion from the signalling thread to handlers run by the delivery queue. MarkDone
 * publishes the done state and posts Deliver, which runs the hook and then the handlers collected
 * so far. Handlers added after that go through ScheduleDelivery, which posts Deliver again.
 */
#include "engine/runtime/async_operation.h"

#include <algorithm>

#include "engine/base/log.h"
#include "engine/runtime/application.h"

namespace engine {

AsyncOperation::AsyncOperation() {
  if (Application* app = Application::current()) delivery_ = app->deliveryQueue();
}

AsyncOperation::~AsyncOperation() = default;

void AsyncOperation::SetProgress(float value) {
  if (isDone()) return;
  progress_.store(std::clamp(value, 0.0f, 1.0f), std::memory_order_release);
}

void AsyncOperation::MarkDone() {
  if (done_.load(std::memory_order_acquire)) return;
  progress_.store(1.0f, std::memory_order_release);
  // The exchange picks one winner when two threads pass the check above together, so the first
  // delivery is posted once.
  if (done_.exchange(true, std::memory_order_acq_rel)) return;
  std::shared_ptr<AsyncOperation> self = weak_from_this().lock();
  if (!self) return;  // not shared: nobody can wait for its event
  if (std::shared_ptr<Delivery> d = delivery_.lock()) d->Post([self] { self->Deliver(); });
}

void AsyncOperation::ScheduleDelivery() {
  // Several handlers added between two deliveries share one post.
  if (delivery_scheduled_) return;
  std::shared_ptr<AsyncOperation> self = weak_from_this().lock();
  std::shared_ptr<Delivery> d = delivery_.lock();
  if (!self || !d) return;
  delivery_scheduled_ = true;
  d->Post([self] { self->Deliver(); });
}

void AsyncOperation::Deliver() {
  // Reset before the handlers run, so a handler that adds another can post a further delivery.
  delivery_scheduled_ = false;
  if (!delivered_) {
    delivered_ = true;
    try {
      OnDelivered();
    } catch (...) {
      Log::Exception(std::current_exception());
    }
  }
  std::vector<Handler> handlers;
  // Taken out first: a handler that adds to the event fills the emptied list, not the vector being
  // looped over.
  handlers.swap(completed.handlers_);
  for (const Handler& h : handlers) {
    if (!h.IsAlive()) continue;
    try {
      h(*this);
    } catch (...) {
      Log::Exception(std::current_exception());
    }
  }
}

void AsyncOperation::CompletedEvent::Add(Handler handler) {
  if (!handler) return;
  handlers_.push_back(std::move(handler));
  if (op_->delivered_) op_->ScheduleDelivery();
}

bool AsyncOperation::CompletedEvent::Remove(const Handler& handler) {
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
    if (*it == handler) {
      // The base of the next reverse position is the found element itself: removing A from A, B, A
      // leaves A, B.
      handlers_.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

std::shared_ptr<AsyncOperation> CompletedOperation() {
  auto op = std::make_shared<AsyncOperation>();
  op->MarkDone();
  return op;
}

}  // namespace engine
