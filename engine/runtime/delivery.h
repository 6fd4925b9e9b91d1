#pragma once
// Hand-off to the main thread: callbacks posted from any thread run in the
// delivery step of the next frame, in the order they were posted.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class Delivery {
 public:
  // Any thread.
  void Post(std::function<void()> fn);
  // Main thread: runs what was posted before the call; callbacks posted while
  // it runs wait for the next call. Exceptions are logged. Returns the count.
  std::size_t Drain();
  std::size_t pending() const;
  // Drops everything still queued.
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  std::vector<std::function<void()>> running_;
};

// Posts to the current application's delivery queue. Threads that may outlive
// the application keep Application::deliveryQueue() instead. Returns false
// (and drops fn) when there is no application.
bool PostToMainThread(std::function<void()> fn);

}  // namespace engine
