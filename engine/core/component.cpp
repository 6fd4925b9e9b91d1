/*
 * Holds the part of a component's life that does not depend on its concrete type: copying its
 * state, switching it on and off, ending its routines and destroying it. Frame-loop work is passed
 * to the scene manager and routine work to the attached host. Destruction can be re-entered from
 * user callbacks, so DestroyNow guards itself with a flag and a life token.
 */
#include "engine/core/component.h"

#include <utility>

#include "engine/base/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_manager.h"
#include "engine/core/threads.h"

namespace engine {

Component::Component() = default;

// The owner, manager, routine host and life-cycle flags keep their defaults, so a copy starts
// unattached and not yet awoken.
Component::Component(const Component& other) : Object(other), type_(other.type_), enabled_(other.enabled_) {}

namespace detail {
void CopyComponentState(Component& to, const Component& from) {
  to.type_ = from.type_;
  to.enabled_ = from.enabled_;
}
}  // namespace detail

Component::~Component() {
  EndRoutines();
  if (manager_) manager_->Unregister(this);
}

void Component::EndRoutines() {
  // The pointer is cleared before the call, so the destructor's EndRoutines does nothing after
  // DestroyNow has already ended them.
  if (RoutineHost* host = std::exchange(routine_host_, nullptr)) host->EndRoutinesOf(*this);
}

void Component::StopRoutine(const RoutineHandle& handle) {
  if (routine_host_) routine_host_->StopRoutine(handle);
}

void Component::StopAllRoutines() {
  if (routine_host_) routine_host_->EndRoutinesOf(*this);
}

Transform* Component::transform() const { return game_object_ ? game_object_->transform() : nullptr; }

const ComponentType& Component::componentType() const {
  static const ComponentType unknown;
  return type_ ? *type_ : unknown;
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && game_object_ && game_object_->activeInHierarchy() && !destroying_;
}

void Component::SetEnabled(bool value) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (enabled_ == value) return;
  enabled_ = value;
  GameObject* g = game_object_;
  // In these cases only the flag changes and the manager is not told.
  if (!g || destroying_ || g->isDetached() || !awoken_ || !g->activeInHierarchy()) return;
  SceneManager* manager = g->scene()->manager();
  if (value)
    manager->Enable(*this);
  else
    manager->Disable(*this);
}

std::unique_ptr<Component> Component::Clone() const {
  if (type_ && type_->clone) return type_->clone(*this);
  return nullptr;
}

void Component::DestroyNow() {
  if (destroying_) return;
  GameObject* g = game_object_;
  if (!g) {
    MarkDestroyed();
    return;
  }
  if (this == g->transform_) {
    Log::Error("Can't destroy Transform component of '" + g->name() +
               "'. If you want to destroy the game object, please call 'Destroy' on the game object instead.");
    return;
  }
  if (g->destroying_) return;  // goes with its object
  destroying_ = true;
  if (!g->isDetached()) {
    SceneManager* manager = g->scene()->manager();
    // OnDisable and OnDestroy may delete this component. The token on the stack shows whether
    // members may still be touched after each call.
    WeakLife life = Life();
    manager->Disable(*this);
    if (life.expired()) return;  // OnDisable destroyed the object, and this with it
    // A component that never got Awake gets no OnDestroy either.
    if (awoken_) {
      try {
        OnDestroy();
      } catch (...) {
        Log::Exception(std::current_exception());
      }
    }
    if (life.expired()) return;
  }
  EndRoutines();
  MarkDestroyed();
  for (auto it = g->components_.begin(); it != g->components_.end(); ++it) {
    if (it->get() == this) {
      // Erasing ends this object and invalidates the iterator, so the return must follow at once.
      g->components_.erase(it);  // deletes this
      return;
    }
  }
}

}  // namespace engine
