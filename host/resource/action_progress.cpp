#include "host/resource/action_progress.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "engine/runtime/application.h"
#include "host/core/log_system.h"

namespace ostrel {

namespace {

// The lists with listeners. Never destroyed: handles die in static
// destructors too.
std::unordered_set<CompletedListeners*>& Waiting() {
  static auto* waiting = new std::unordered_set<CompletedListeners*>;
  return *waiting;
}
bool g_abandoning = false;

// Empties the waiting lists as the application ends (its systems go after
// its scenes, before its workers and deliveries are dropped).
struct AbandonAtAppEnd : engine::FrameSystem {
  ~AbandonAtAppEnd() override { CompletedListeners::AbandonAll(); }
};

}  // namespace

CompletedListeners::~CompletedListeners() {
  if (!handlers_.empty()) Waiting().erase(this);
}

void CompletedListeners::Add(IActionProgress::CompletedHandler h) {
  if (handlers_.empty()) {
    Waiting().insert(this);
    if (!g_abandoning)
      if (engine::Application* app = engine::Application::current()) app->system<AbandonAtAppEnd>();
  }
  handlers_.push_back(std::move(h));
}

void CompletedListeners::Remove(const IActionProgress::CompletedHandler& h) {
  auto it = std::find(handlers_.begin(), handlers_.end(), h);
  if (it == handlers_.end()) return;
  handlers_.erase(it);
  if (handlers_.empty()) Waiting().erase(this);
}

void CompletedListeners::AbandonAll() {
  g_abandoning = true;
  auto& waiting = Waiting();
  while (!waiting.empty()) {
    std::vector<std::vector<IActionProgress::CompletedHandler>> dropped;
    for (CompletedListeners* l : waiting) dropped.push_back(std::exchange(l->handlers_, {}));
    waiting.clear();
    dropped.clear();  // frees the handles the listeners kept, and maybe lists of theirs
  }
  g_abandoning = false;
}

void CompletedListeners::Fire(IActionProgress* self) {
  std::vector<IActionProgress::CompletedHandler> batch;
  batch.swap(handlers_);
  if (!batch.empty()) Waiting().erase(this);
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
