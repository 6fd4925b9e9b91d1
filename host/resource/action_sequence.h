#pragma once
// A tiny tick-driven runner of asynchronous steps, waits and callbacks.
// Every node lasts at least until the first Tick after it started.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace ostrel {

// Receives a "done" callback that it must call once when it has finished
// (it may call it before returning).
using AsyncAction = std::function<void(std::function<void()> done)>;

class ActionNode {
 public:
  explicit ActionNode(AsyncAction action);
  explicit ActionNode(std::function<void()> callback);
  explicit ActionNode(float interval);

  // Empty actions are left out: they could never call back, so the node would never end.
  void AddAction(AsyncAction action) { if (action) action_list_.push_back(std::move(action)); }
  void AddCallback(std::function<void()> callback) { if (callback) callback_list_.push_back(std::move(callback)); }
  // Only ever lengthens the wait.
  void SetInterval(float t) { if (t > interval_) interval_ = t; }
  // Callbacks first, then the actions, then the wait starts.
  void Start();
  bool IsOver() const;
  void Tick(float dt) { if (interval_ > 0.0f) time_passed_ += dt; }

  float interval() const { return interval_; }
  float timePassed() const { return time_passed_; }
  int actionCompleteCount() const { return *action_complete_count_; }

 private:
  std::vector<AsyncAction> action_list_;
  std::vector<std::function<void()>> callback_list_;
  float interval_ = 0.0f;
  float time_passed_ = 0.0f;
  // Fresh on every start, so a "done" that arrives after a restart or after
  // the node is gone counts nowhere.
  std::shared_ptr<int> action_complete_count_ = std::make_shared<int>(0);
};

class ActionSequence {
 public:
  ActionSequence& Append(AsyncAction action);
  ActionSequence& AppendInterval(float time);
  ActionSequence& AppendCallback(std::function<void()> callback);
  // Runs beside the last node's content; on an empty sequence, a new node.
  ActionSequence& Join(AsyncAction action);
  void Start();
  void Tick(float dt);
  // Removes every node; the running position is left as it is.
  void Clear() { node_list_.clear(); }

  bool IsAutoClear() const { return is_auto_clear_; }
  void SetIsAutoClear(bool v) { is_auto_clear_ = v; }
  std::size_t count() const { return node_list_.size(); }
  std::size_t index() const { return index_; }
  bool isFinished() const { return index_ >= node_list_.size(); }

 private:
  std::vector<std::shared_ptr<ActionNode>> node_list_;
  std::size_t index_ = 0;
  bool is_auto_clear_ = true;
};

}  // namespace ostrel
