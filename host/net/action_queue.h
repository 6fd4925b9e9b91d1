#pragma once
// Hands work from any thread to the main thread: a thin layer over a
// delivery queue of its own (engine::Delivery, the same ordering and error
// rules as the frame's delivery step) that accepts actions only while started
// and is drained once per frame by the tick manager, on which the queue is
// registered only while it is started or still holds work.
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

namespace engine {
class Delivery;
}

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
  // Main thread. Actions still queued are dropped with the queue.
  ~ActionQueue();
  ActionQueue(const ActionQueue&) = delete;
  ActionQueue& operator=(const ActionQueue&) = delete;

  // Main thread. Starts accepting and registers the drain.
  void Start();
  // Main thread. Stops accepting; what is queued still runs, then the drain unregisters.
  void Stop();
  // Any thread. Dropped when null or when the queue is not started: the check
  // and the hand-off are one step under the queue's lock, so an action added
  // as the queue stops is either queued before the stop or dropped, never run
  // after a later restart.
  void Add(std::unique_ptr<IActionAgent> action);
  void Add(std::function<void()> action) { Add(std::make_unique<SimpleAction>(std::move(action))); }
  // Main thread, called by the tick manager: a delivery step of the queue's
  // own (engine::Delivery, with its rules). Runs the actions queued before the
  // call, in order; actions added meanwhile (also by the running actions) wait
  // for the next tick. One that throws is logged and the others still run. An
  // action that destroys the queue drops the rest.
  void Tick();

  bool isStarted() const;
  bool isTickRegistered() const { return is_tick_registered_; }
  // Actions queued and not yet run.
  std::size_t pendingCount() const { return pending_->load(std::memory_order_acquire); }
  engine::WeakLife Life() const { return life_; }

 private:
  Ticker MakeTicker();
  // Leaves the tick manager once stopped and drained.
  void UnregisterIfIdle();

  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
  const engine::WeakLife weak_life_ = life_;
  // Shared, so a drain outlives an action that destroys the queue.
  const std::shared_ptr<engine::Delivery> delivery_;
  mutable std::mutex mutex_;
  bool is_start_ = false;  // guarded by mutex_
  bool is_tick_registered_ = false;
  const std::shared_ptr<std::atomic<std::size_t>> pending_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace ostrel
