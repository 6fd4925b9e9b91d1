#pragma once
// Hands work from any thread to the main thread. Producers Add; the main
// thread drains once per frame through the tick manager, on which the queue
// is registered only while it is started or still holds work.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/life.h"
#include "host/core/tick_manager.h"

namespace ostrel {

class IActionAgent {
 public:
  virtual ~IActionAgent() = default;
  virtual void Execute() = 0;
};

class SimpleAction : public IActionAgent {
 public:
  explicit SimpleAction(std::function<void()> action) : action_(std::move(action)) {}
  void Execute() override { if (action_) action_(); }

 private:
  std::function<void()> action_;
};

class ConnectErrorAction : public IActionAgent {
 public:
  using Callback = std::function<void(std::int32_t, const std::string&)>;
  ConnectErrorAction(Callback action, std::int32_t code, std::string msg)
      : action_(std::move(action)), code_(code), msg_(std::move(msg)) {}
  void Execute() override { if (action_) action_(code_, msg_); }

 private:
  Callback action_;
  std::int32_t code_;
  std::string msg_;
};

class RecvMessageAction : public IActionAgent {
 public:
  using Callback = std::function<void(std::uint16_t, const std::vector<std::uint8_t>&)>;
  RecvMessageAction(Callback action, std::uint16_t msgId, std::vector<std::uint8_t> content)
      : action_(std::move(action)), msg_id_(msgId), content_(std::move(content)) {}
  void Execute() override { if (action_) action_(msg_id_, content_); }

 private:
  Callback action_;
  std::uint16_t msg_id_;
  std::vector<std::uint8_t> content_;
};

class ActionQueue {
 public:
  ActionQueue();
  ~ActionQueue();
  ActionQueue(const ActionQueue&) = delete;
  ActionQueue& operator=(const ActionQueue&) = delete;

  // Main thread. Starts accepting and registers the drain.
  void Start();
  // Main thread. Stops accepting; what is queued still runs, then the drain unregisters.
  void Stop();
  // Any thread. Dropped when null or when the queue is not started.
  void Add(std::unique_ptr<IActionAgent> action);
  void Add(std::function<void()> action) { Add(std::make_unique<SimpleAction>(std::move(action))); }
  // Main thread, called by the tick manager. Runs the actions queued before
  // the call; actions added meanwhile (also by the running actions) wait for
  // the next tick. An action that throws ends the tick: the error goes to the
  // tick manager and the rest runs first in the next tick.
  void Tick();

  bool isStarted() const { return is_start_.load(std::memory_order_acquire); }
  bool isTickRegistered() const { return is_tick_registered_; }
  std::size_t pendingCount() const;
  engine::WeakLife Life() const { return life_; }

 private:
  bool BothEmptyLocked() const { return action_queue_.empty() && sync_head_ == sync_queue_.size(); }
  Ticker MakeTicker();
  // Leaves the tick manager once stopped and drained.
  void UnregisterIfIdle();

  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<IActionAgent>> action_queue_;  // producer side, guarded by mutex_
  std::vector<std::unique_ptr<IActionAgent>> sync_queue_;    // main-thread side
  std::size_t sync_head_ = 0;
  std::atomic<bool> is_start_{false};
  bool is_tick_registered_ = false;
};

}  // namespace ostrel
