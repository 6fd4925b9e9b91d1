#pragma once
// The one hand-off to the main thread: callbacks posted from any thread run
// in the delivery step of the next frame, in the order they were posted. A
// post may name an owner (its life token): it is dropped, uncalled, when the
// owner is gone by then. A callback that throws is logged and the others of
// the step still run. MainThread::ExecuteAction and ActionQueue post here.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/base/life.h"

namespace engine {

class Delivery {
 public:
  // Any thread.
  void Post(std::function<void()> fn);
  // Any thread. Read the owner's token on the thread that owns it (the main
  // thread for engine objects) and pass it here.
  void Post(WeakLife owner, std::function<void()> fn);
  // Main thread: runs what was posted before the call; callbacks posted while
  // it runs wait for the next call. Returns the count run.
  std::size_t Drain();
  std::size_t pending() const;
  // Drops everything still queued.
  void Clear();

 private:
  struct Item {
    std::function<void()> fn;
    WeakLife owner;
    bool owned = false;
  };

  mutable std::mutex mutex_;
  std::atomic<bool> posted_{false};  // queue_ is not empty
  std::vector<Item> queue_;
  std::vector<Item> running_;
};

// Posts to the current application's delivery queue. Threads that may outlive
// the application keep Application::deliveryQueue() instead. Returns false
// (and drops fn) when there is no application.
bool PostToMainThread(std::function<void()> fn);
bool PostToMainThread(WeakLife owner, std::function<void()> fn);

}  // namespace engine
