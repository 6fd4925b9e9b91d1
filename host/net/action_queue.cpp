#include "host/net/action_queue.h"

#include "host/core/instances.h"

namespace ostrel {

ActionQueue::ActionQueue() { life_->object = this; }

ActionQueue::~ActionQueue() {
  is_start_ = false;
  if (is_tick_registered_) {
    // The tick manager may already be gone when the process state is reset.
    if (TickManager* tm = InstanceSlot<TickManager>::Peek()) tm->Remove(MakeTicker());
  }
}

Ticker ActionQueue::MakeTicker() { return Ticker::Of<&ActionQueue::Tick>(this); }

void ActionQueue::Start() {
  if (is_start_.exchange(true, std::memory_order_acq_rel)) return;
  if (!is_tick_registered_) {
    is_tick_registered_ = true;
    TickManager::instance().Add(MakeTicker());
  }
}

void ActionQueue::Stop() {
  is_start_.store(false, std::memory_order_release);
  UnregisterIfIdle();
}

void ActionQueue::UnregisterIfIdle() {
  bool unregister = false;
  {
    std::lock_guard lock(mutex_);
    if (is_tick_registered_ && BothEmptyLocked()) {
      is_tick_registered_ = false;
      unregister = true;
    }
  }
  if (unregister) TickManager::instance().Remove(MakeTicker());
}

void ActionQueue::Add(std::unique_ptr<IActionAgent> action) {
  if (!action || !is_start_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  action_queue_.push_back(std::move(action));
}

void ActionQueue::Tick() {
  {
    std::lock_guard lock(mutex_);
    if (sync_head_ == sync_queue_.size()) {
      sync_queue_.clear();
      sync_head_ = 0;
    }
    for (auto& a : action_queue_) sync_queue_.push_back(std::move(a));
    action_queue_.clear();
  }
  // Only this thread touches sync_queue_, so the actions run outside the lock
  // and may Add without deadlock. An action may also destroy the queue (a
  // handler dropping its client): then nothing of it may be touched again.
  const engine::WeakLife alive = life_;
  while (sync_head_ < sync_queue_.size()) {
    std::unique_ptr<IActionAgent> a = std::move(sync_queue_[sync_head_++]);
    a->Execute();
    if (alive.expired()) return;
  }
  if (!is_start_.load(std::memory_order_acquire)) UnregisterIfIdle();
}

std::size_t ActionQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return action_queue_.size() + (sync_queue_.size() - sync_head_);
}

}  // namespace ostrel
