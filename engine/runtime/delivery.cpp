#include "engine/runtime/delivery.h"

#include "engine/base/log.h"
#include "engine/runtime/application.h"

namespace engine {

void Delivery::Post(std::function<void()> fn) {
  if (!fn) return;
  std::lock_guard lock(mutex_);
  queue_.push_back(Item{std::move(fn), {}, false});
  posted_.store(true, std::memory_order_release);
}

void Delivery::Post(WeakLife owner, std::function<void()> fn) {
  if (!fn) return;
  std::lock_guard lock(mutex_);
  queue_.push_back(Item{std::move(fn), std::move(owner), true});
  posted_.store(true, std::memory_order_release);
}

std::size_t Delivery::Drain() {
  // Most frames have nothing posted: no lock then, so a frame loop running
  // flat out does not take the lock from the threads posting.
  if (!posted_.load(std::memory_order_acquire)) return 0;
  {
    std::lock_guard lock(mutex_);
    if (!running_.empty()) return 0;  // called from inside a delivered callback
    std::swap(queue_, running_);
    posted_.store(false, std::memory_order_relaxed);
  }
  const std::size_t n = running_.size();
  std::size_t ran = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Item& item = running_[i];
    if (item.owned && item.owner.expired()) continue;
    ++ran;
    try {
      item.fn();
    } catch (...) {
      Log::Exception(std::current_exception());
    }
    item.fn = nullptr;  // what it holds goes now, not at the next post
  }
  running_.clear();  // only Drain touches running_; its buffer is reused
  return ran;
}

std::size_t Delivery::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Delivery::Clear() {
  std::vector<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
    posted_.store(false, std::memory_order_relaxed);
  }
}

bool PostToMainThread(std::function<void()> fn) {
  Application* app = Application::current();
  if (!app) return false;
  app->delivery().Post(std::move(fn));
  return true;
}

bool PostToMainThread(WeakLife owner, std::function<void()> fn) {
  Application* app = Application::current();
  if (!app) return false;
  app->delivery().Post(std::move(owner), std::move(fn));
  return true;
}

}  // namespace engine
