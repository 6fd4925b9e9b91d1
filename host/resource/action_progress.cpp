/*
 * Runs a load handle's completion listeners and moves an owner-driven handle between its reset and
 * finished states. Done sets the final state, then passes the handle to the listener list.
 */
#include "host/resource/action_progress.h"

#include <algorithm>
#include <exception>

#include "host/core/log_system.h"

namespace ostrel {

void CompletedListeners::Remove(const IActionProgress::CompletedHandler& h) {
  auto it = std::find(handlers_.begin(), handlers_.end(), h);
  if (it != handlers_.end()) handlers_.erase(it);
}

void CompletedListeners::Fire(IActionProgress* self) {
  std::vector<IActionProgress::CompletedHandler> batch;
  // Emptying the member first lets a listener add others without disturbing this loop; removing
  // one already in the batch no longer stops it.
  batch.swap(handlers_);
  for (const auto& h : batch) {
    if (!h || !h.IsAlive()) continue;
    try {
      h(self);
    } catch (...) {
      LogSystem::Error("load completed listener failed: {0}", DescribeError(std::current_exception()));
    }
  }
}

void ActionProgress::Reset() {
  is_done_ = false;
  complete_task_ = 0;
  progress_ = 0.0f;
}

void ActionProgress::Done() {
  complete_task_ = total_task_;
  progress_ = 1.0f;
  is_done_ = true;
  completed_.Fire(this);
}

}  // namespace ostrel
