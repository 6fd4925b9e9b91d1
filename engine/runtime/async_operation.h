#pragma once
// An asynchronous operation: isDone and progress readable from any thread,
// a completed event raised on the main thread. Completion may be signalled
// from any thread; the event is raised in the delivery step of a later frame,
// never inside the call that started the operation. The result is readable as
// soon as isDone is true. A handler added after the event was raised is called
// in the next delivery step. Handlers run once and are then dropped.
// Operations live in a shared_ptr (make_shared): the delivery keeps them alive
// until their event was raised.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/base/delegate.h"

namespace engine {

class Delivery;

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  using Handler = Delegate<void(AsyncOperation&)>;

  class CompletedEvent {
   public:
    void Add(Handler handler);
    bool Remove(const Handler& handler);
    CompletedEvent& operator+=(Handler handler) { Add(std::move(handler)); return *this; }
    CompletedEvent& operator-=(const Handler& handler) { Remove(handler); return *this; }
    std::size_t size() const { return handlers_.size(); }

   private:
    friend class AsyncOperation;
    explicit CompletedEvent(AsyncOperation* op) : op_(op) {}
    AsyncOperation* op_;
    std::vector<Handler> handlers_;
  };

  // Binds to the current application's delivery queue (none: no event).
  AsyncOperation();
  virtual ~AsyncOperation();
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;

  bool isDone() const { return done_.load(std::memory_order_acquire); }
  float progress() const { return progress_.load(std::memory_order_acquire); }
  // Main thread: the completed event has been raised.
  bool isDelivered() const { return delivered_; }

  // Main thread only.
  CompletedEvent completed{this};

  // Any thread. Clamped to [0, 1]; ignored once done (MarkDone sets 1).
  void SetProgress(float value);
  // Any thread; the first call wins. Write the result before calling it.
  void MarkDone();

 protected:
  // Main thread, once, just before the first handlers run.
  virtual void OnDelivered() {}

 private:
  void Deliver();
  void ScheduleDelivery();

  std::atomic<bool> done_{false};
  std::atomic<float> progress_{0.0f};
  bool delivered_ = false;
  bool delivery_scheduled_ = false;  // main thread, after the first delivery
  std::weak_ptr<Delivery> delivery_;
};

// An operation that is done from the start (its event still comes in the
// next delivery step).
std::shared_ptr<AsyncOperation> CompletedOperation();

}  // namespace engine
