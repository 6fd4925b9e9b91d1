/*
 * Gives each object its id and life token, and implements the ways of ending its life. Resetting
 * the token is what turns every Ref null; freeing the memory is a separate step left to the owner.
 * Destroy goes through the current scene manager's queue, DestroyImmediate goes straight to the
 * virtual DestroyNow, and DestroyAsset only resets tokens down a tree.
 */
#include "engine/core/object.h"

#include <atomic>

#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "engine/core/threads.h"

namespace engine {

namespace {
std::atomic<std::int64_t> g_next_instance_id{1};
}

Object::Object() : Object(std::string()) {}

Object::Object(std::string name)
    : name_(std::move(name)),
      instance_id_(g_next_instance_id.fetch_add(1, std::memory_order_relaxed)),
      life_(std::make_shared<LifeBlock>()) {
  life_->object = this;
}

Object::Object(const Object& other) : Object(other.name_) {}

Object::~Object() = default;

void Object::DestroyNow() { MarkDestroyed(); }

void Object::MarkDestroyed() {
  // A second call finds no token and does nothing.
  if (!life_) return;
  life_->object = nullptr;
  life_.reset();
}

void Object::Destroy(Object* obj, float delaySeconds) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!obj || !obj->IsAlive()) return;
  if (SceneManager* manager = SceneManager::current())
    manager->ScheduleDestroy(obj, delaySeconds);
  else
    obj->DestroyNow();
}

void Object::DestroyImmediate(Object* obj) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (obj && obj->IsAlive()) obj->DestroyNow();
}

void Object::DestroyAsset(Object* obj) {
  if (!obj || !obj->IsAlive()) return;
  if (auto* go = dynamic_cast<GameObject*>(obj)) {
    // Only tokens are reset and nothing leaves the lists, so the indices stay valid during both
    // walks.
    for (int i = 0; i < go->childCount(); ++i) DestroyAsset(go->GetChildObject(i));
    for (int i = 0; i < go->componentCount(); ++i) {
      if (Object* c = go->GetComponentAt(i)) c->MarkDestroyed();
    }
  }
  obj->MarkDestroyed();
}

void Object::DontDestroyOnLoad(Object* obj) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!obj || !obj->IsAlive()) return;
  GameObject* g = dynamic_cast<GameObject*>(obj);
  if (!g)
    if (auto* c = dynamic_cast<Component*>(obj)) g = c->gameObject();
  // Detached objects have no scene, so g->scene() below is not null.
  if (!g || g->isDetached()) return;
  if (g->parentObject()) {
    Log::Warning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
    return;
  }
  SceneManager* manager = g->scene()->manager();
  manager->MoveGameObjectToScene(g, manager->dontDestroyOnLoadScene());
}

}  // namespace engine
