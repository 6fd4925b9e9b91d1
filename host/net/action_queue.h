#pragma once
// Hands work from any thread to the main thread: a thin layer over the
// frame's delivery step (engine::Delivery) that accepts actions only while
// started. Producers on any thread Add; the actions run on the main thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/life.h"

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

  // Main thread. Starts accepting, on the current application's delivery step.
  void Start();
  // Main thread. Stops accepting; what is queued still runs.
  void Stop();
  // Any thread. Runs the action in the next frame's delivery step (after
  // what was queued before it), unless it is null or the queue is not
  // started: the check and the hand-off are one step under the queue's lock,
  // so an action added as the queue stops is either queued before the stop or
  // dropped, never run after a later restart. An action that throws is
  // logged and the others still run.
  void Add(std::unique_ptr<IActionAgent> action);
  void Add(std::function<void()> action) { Add(std::make_unique<SimpleAction>(std::move(action))); }

  bool isStarted() const;
  // Actions queued and not yet run.
  std::size_t pendingCount() const { return pending_->load(std::memory_order_acquire); }
  engine::WeakLife Life() const { return life_; }

 private:
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
  const engine::WeakLife weak_life_ = life_;
  mutable std::mutex mutex_;
  std::shared_ptr<engine::Delivery> delivery_;  // guarded by mutex_; set while started
  const std::shared_ptr<std::atomic<std::size_t>> pending_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace ostrel
