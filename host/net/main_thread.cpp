/*
 * Keeps one MainThread component reachable from any thread through an atomic slot and forwards
 * actions to the engine's delivery queue. Awake claims the slot and OnDestroy releases it.
 */
#include "host/net/main_thread.h"

#include <atomic>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/runtime/delivery.h"
#include "host/core/instances.h"

namespace ostrel {

namespace {
std::atomic<MainThread*> g_instance{nullptr};
int g_reset_key;
void ResetSlot() { g_instance.store(nullptr, std::memory_order_release); }

std::shared_ptr<engine::Delivery> CurrentDelivery() {
  // Without an application the queue is null, and ExecuteAction then drops what it is given.
  engine::Application* app = engine::Application::current();
  return app ? app->deliveryQueue() : nullptr;
}
}  // namespace

MainThread::MainThread() : delivery_(CurrentDelivery()), life_(Life()) {}

MainThread* MainThread::instance() { return g_instance.load(std::memory_order_acquire); }

MainThread* MainThread::Init() {
  if (MainThread* m = instance()) return m;
  auto* go = engine::GameObject::Create("MainThread");
  engine::Object::DontDestroyOnLoad(go);
  go->AddComponent<MainThread>();
  return instance();
}

void MainThread::Awake() {
  MainThread* none = nullptr;
  if (!g_instance.compare_exchange_strong(none, this, std::memory_order_acq_rel)) return;  // the first stays
  Instances::Track(&g_reset_key, &ResetSlot);
  engine::Object::DontDestroyOnLoad(gameObject());
}

void MainThread::OnDestroy() {
  MainThread* self = this;
  // Clears the slot only if it holds this object, so destroying a duplicate leaves the first
  // registered.
  g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void MainThread::ExecuteAction(std::function<void()> action) {
  if (!action || !delivery_) return;
  // Counted before posting; otherwise the action could run first and wrap the unsigned count below
  // zero.
  pending_->fetch_add(1, std::memory_order_acq_rel);
  delivery_->Post(life_, [pending = pending_, action = std::move(action)] {
    // Lowered before the action, so one that throws is not left counted.
    pending->fetch_sub(1, std::memory_order_acq_rel);
    action();
  });
}

}  // namespace ostrel
