#pragma once
// The main-thread runner: callbacks handed over from any thread run in the
// next frame's delivery step (engine::Delivery, the one hand-off), and
// services start their frame routines on it. Lives for the whole run in the
// first scene (or is created by Init).
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include <boost/describe/class.hpp>

#include "engine/base/life.h"
#include "engine/core/component.h"

namespace engine {
class Delivery;
}

namespace ostrel {

class MainThread : public engine::Component {
 public:
  MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // The first MainThread created; null before that or once it was destroyed.
  // Any thread; the runner lives for the whole run, so a worker may hand
  // callbacks to what this answers.
  static MainThread* instance();
  // Creates a scene object "MainThread" with the component unless one exists.
  static MainThread* Init();

  // Any thread. Runs `action` in the next frame's delivery step, in the order
  // handed over, together with every other post; dropped when the runner is
  // destroyed first. Null callbacks are ignored. One that throws is logged
  // and the others still run, each exactly once.
  void ExecuteAction(std::function<void()> action);

  void Awake() override;
  void OnDestroy() override;

  // Callbacks handed over and not yet run.
  std::size_t pendingCount() const { return pending_->load(std::memory_order_acquire); }

  BOOST_DESCRIBE_CLASS(MainThread, (), (), (), ())

 private:
  // Set on the main thread at construction and never changed, so other
  // threads read them without a lock.
  const std::shared_ptr<engine::Delivery> delivery_;
  const engine::WeakLife life_;
  const std::shared_ptr<std::atomic<std::size_t>> pending_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace ostrel
