#include "host/net/main_thread.h"

#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"

namespace ostrel {

namespace {
engine::Ref<MainThread>& Slot() {
  static engine::Ref<MainThread> ref;
  return ref;
}
void ResetSlot() { Slot().reset(); }
}  // namespace

MainThread* MainThread::instance() { return Slot().get(); }

MainThread* MainThread::Init() {
  if (MainThread* m = instance()) return m;
  auto* go = engine::GameObject::Create("MainThread");
  engine::Object::DontDestroyOnLoad(go);
  go->AddComponent<MainThread>();
  return instance();
}

void MainThread::Awake() {
  if (instance()) return;  // a second runner does not replace the first
  Slot() = engine::Ref<MainThread>(this);
  Instances::Track(&Slot(), &ResetSlot);
  engine::Object::DontDestroyOnLoad(gameObject());
}

void MainThread::OnDestroy() {
  if (Slot().get() == this) Slot().reset();
}

void MainThread::ExecuteAction(std::function<void()> action) {
  if (!action) return;
  std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
  has_action_.store(true, std::memory_order_release);
}

void MainThread::Update() {
  if (!has_action_.load(std::memory_order_acquire)) return;
  {
    std::lock_guard lock(mutex_);
    for (auto& a : actions_) copy_actions_.push_back(std::move(a));
    actions_.clear();
    has_action_.store(false, std::memory_order_relaxed);
  }
  // A callback may destroy this runner at once; nothing of it is touched after that.
  const engine::WeakLife alive = Life();
  const std::size_t n = copy_actions_.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::function<void()> action = std::move(copy_actions_[i]);
    try {
      action();
    } catch (...) {
      LogSystem::Error("MainThread action error: {0}", DescribeError(std::current_exception()));
    }
    if (alive.expired()) return;
  }
  copy_actions_.clear();
}

std::size_t MainThread::pendingCount() const {
  std::lock_guard lock(mutex_);
  return actions_.size();
}

}  // namespace ostrel
