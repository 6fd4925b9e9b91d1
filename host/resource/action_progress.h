#pragma once
// The handle of one asynchronous load. Completion listeners are called once,
// in the order added, with the handle, and then dropped: a listener added
// after completion is never called, so callers test isDone first.
#include <memory>
#include <vector>

#include "engine/base/delegate.h"
#include "engine/core/object.h"

namespace ostrel {

class IActionProgress {
 public:
  using CompletedHandler = engine::Delegate<void(IActionProgress*)>;

  virtual ~IActionProgress() = default;
  virtual bool isDone() const = 0;
  virtual int totalTask() const = 0;
  virtual int completeTask() const = 0;
  virtual float progress() const = 0;
  virtual void AddCompleted(CompletedHandler h) = 0;
  virtual void RemoveCompleted(const CompletedHandler& h) = 0;
};

// The handle of one asset load.
class IAssetLoadProgress : public IActionProgress {
 public:
  using Assets = std::vector<std::shared_ptr<engine::Object>>;
  // The loaded asset, or null.
  virtual std::shared_ptr<engine::Object> asset() const = 0;
  // Every loaded asset, or null.
  virtual const Assets* allAssets() const = 0;
};

// The one-shot listener list every IActionProgress implementation shares.
// Listeners often keep their handle (or the task waiting on it) alive until
// it completes; when the application ends, what they wait for never arrives,
// so the lists still waiting then are emptied, which frees those handles.
// Main thread only.
class CompletedListeners {
 public:
  CompletedListeners() = default;
  CompletedListeners(const CompletedListeners&) = delete;
  CompletedListeners& operator=(const CompletedListeners&) = delete;
  ~CompletedListeners();

  void Add(IActionProgress::CompletedHandler h);
  // Removes the first equal listener.
  void Remove(const IActionProgress::CompletedHandler& h);
  // Calls every listener once with `self` and empties the list; one that
  // throws is logged and the rest still run. Listeners added meanwhile wait
  // for the next Fire.
  void Fire(IActionProgress* self);
  bool empty() const { return handlers_.empty(); }
  std::size_t size() const { return handlers_.size(); }

  // Drops the listeners of every list still waiting, without calling them.
  static void AbandonAll();

 private:
  std::vector<IActionProgress::CompletedHandler> handlers_;
};

// Owner-driven; every field is settable.
class ActionProgress : public IActionProgress {
 public:
  bool isDone() const override { return is_done_; }
  int totalTask() const override { return total_task_; }
  int completeTask() const override { return complete_task_; }
  float progress() const override { return progress_; }
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }

  void set_isDone(bool v) { is_done_ = v; }
  void set_totalTask(int v) { total_task_ = v; }
  void set_completeTask(int v) { complete_task_ = v; }
  void set_progress(float v) { progress_ = v; }

  // Not done, no task complete, progress 0; totalTask and listeners stay.
  void Reset();
  // All tasks complete, progress 1, done; then the listeners run once.
  void Done();

 private:
  bool is_done_ = false;
  int total_task_ = 1;
  int complete_task_ = 0;
  float progress_ = 0.0f;
  CompletedListeners completed_;
};

}  // namespace ostrel
