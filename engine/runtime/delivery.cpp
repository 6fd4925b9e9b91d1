#include "engine/runtime/delivery.h"

#include "engine/base/log.h"
#include "engine/runtime/application.h"

namespace engine {

void Delivery::Post(std::function<void()> fn) {
  if (!fn) return;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
}

std::size_t Delivery::Drain() {
  {
    std::lock_guard lock(mutex_);
    if (!running_.empty()) return 0;  // called from inside a delivered callback
    std::swap(queue_, running_);
  }
  const std::size_t n = running_.size();
  for (std::size_t i = 0; i < n; ++i) {
    try {
      running_[i]();
    } catch (...) {
      Log::Exception(std::current_exception());
    }
  }
  running_.clear();  // only Drain touches running_; its buffer is reused
  return n;
}

std::size_t Delivery::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Delivery::Clear() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
}

bool PostToMainThread(std::function<void()> fn) {
  Application* app = Application::current();
  if (!app) return false;
  app->delivery().Post(std::move(fn));
  return true;
}

}  // namespace engine
