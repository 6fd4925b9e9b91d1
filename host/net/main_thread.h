#pragma once
// The main-thread runner: callbacks handed over from any thread run in the
// next frame, and services start their frame routines on it. Lives for the
// whole run in the first scene (or is created by Init).
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/core/component.h"

namespace ostrel {

class MainThread : public engine::Component {
 public:
  // The first MainThread created; null before that or once it was destroyed.
  static MainThread* instance();
  // Creates a scene object "MainThread" with the component unless one exists.
  static MainThread* Init();

  // Any thread. Null callbacks are ignored.
  void ExecuteAction(std::function<void()> action);

  void Awake() override;
  void OnDestroy() override;
  // Runs the callbacks handed over since the last frame, each exactly once;
  // one that throws is logged and the others still run.
  void Update() override;

  std::size_t pendingCount() const;

  BOOST_DESCRIBE_CLASS(MainThread, (), (), (), ())

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> actions_;       // guarded by mutex_
  std::atomic<bool> has_action_{false};
  std::vector<std::function<void()>> copy_actions_;  // main thread
};

}  // namespace ostrel
