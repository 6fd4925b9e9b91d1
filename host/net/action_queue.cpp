/*
 * Forwards actions to the application's delivery queue for as long as delivery_ is held: Start
 * obtains it, Stop releases it, and posted actions stay tied to life_ instead.
 */
#include "host/net/action_queue.h"

#include "engine/runtime/application.h"
#include "engine/runtime/delivery.h"
#include "host/core/log_system.h"

namespace ostrel {

ActionQueue::ActionQueue() { life_->object = this; }

ActionQueue::~ActionQueue() {
  {
    std::lock_guard lock(mutex_);
    delivery_.reset();
  }
  life_.reset();  // what is still queued is dropped uncalled
}

void ActionQueue::Start() {
  std::lock_guard lock(mutex_);
  if (delivery_) return;
  engine::Application* app = engine::Application::current();
  if (!app) {
    LogSystem::Error("ActionQueue.Start needs a running application; actions are dropped");
    return;
  }
  delivery_ = app->deliveryQueue();
}

void ActionQueue::Stop() {
  std::lock_guard lock(mutex_);
  delivery_.reset();
}

bool ActionQueue::isStarted() const {
  std::lock_guard lock(mutex_);
  return delivery_ != nullptr;
}

void ActionQueue::Add(std::unique_ptr<IActionAgent> action) {
  if (!action) return;
  std::lock_guard lock(mutex_);
  if (!delivery_) return;
  // Counted before posting, so an action that runs at once cannot take the counter below zero.
  pending_->fetch_add(1, std::memory_order_acq_rel);
  delivery_->Post(weak_life_, [pending = pending_, a = std::shared_ptr<IActionAgent>(std::move(action))] {
    // Lowered before Execute, so a throwing action is not left counted as pending.
    pending->fetch_sub(1, std::memory_order_acq_rel);
    a->Execute();
  });
}

}  // namespace ostrel
