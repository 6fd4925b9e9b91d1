#include "host/net/action_queue.h"

#include "engine/runtime/delivery.h"
#include "host/core/instances.h"

namespace ostrel {

ActionQueue::ActionQueue() : delivery_(std::make_shared<engine::Delivery>()) { life_->object = this; }

ActionQueue::~ActionQueue() {
  life_.reset();  // what is still queued is dropped uncalled
  if (is_tick_registered_) {
    // The tick manager may already be gone when the process state is reset.
    if (TickManager* tm = InstanceSlot<TickManager>::Peek()) tm->Remove(MakeTicker());
  }
}

Ticker ActionQueue::MakeTicker() { return Ticker::Of<&ActionQueue::Tick>(this); }

void ActionQueue::Start() {
  {
    std::lock_guard lock(mutex_);
    if (is_start_) return;
    is_start_ = true;
  }
  if (!is_tick_registered_) {
    is_tick_registered_ = true;
    TickManager::instance().Add(MakeTicker());
  }
}

void ActionQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    is_start_ = false;
  }
  UnregisterIfIdle();
}

bool ActionQueue::isStarted() const {
  std::lock_guard lock(mutex_);
  return is_start_;
}

void ActionQueue::UnregisterIfIdle() {
  if (!is_tick_registered_ || pendingCount() != 0 || isStarted()) return;
  is_tick_registered_ = false;
  TickManager::instance().Remove(MakeTicker());
}

void ActionQueue::Add(std::unique_ptr<IActionAgent> action) {
  if (!action) return;
  std::lock_guard lock(mutex_);
  if (!is_start_) return;
  pending_->fetch_add(1, std::memory_order_acq_rel);
  delivery_->Post(weak_life_, [pending = pending_, a = std::shared_ptr<IActionAgent>(std::move(action))] {
    pending->fetch_sub(1, std::memory_order_acq_rel);
    a->Execute();
  });
}

void ActionQueue::Tick() {
  const std::shared_ptr<engine::Delivery> delivery = delivery_;
  const engine::WeakLife alive = weak_life_;
  delivery->Drain();
  if (alive.expired()) return;  // an action destroyed the queue
  UnregisterIfIdle();
}

}  // namespace ostrel
