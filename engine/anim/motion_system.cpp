#include "engine/anim/motion_system.h"

#include <algorithm>

#include "engine/anim/animation.h"
#include "engine/core/game_object.h"
#include "engine/core/messages.h"
#include "engine/runtime/time.h"

namespace engine {

MotionSystem* MotionSystem::current() {
  Application* app = Application::current();
  return app ? &app->system<MotionSystem>() : nullptr;
}

void MotionSystem::Add(Animation* a) {
  if (a->system_index_ >= 0) return;
  a->system_index_ = static_cast<int>(animations_.size());
  animations_.push_back(a);
}

void MotionSystem::Remove(Animation* a) {
  int i = a->system_index_;
  if (i < 0) return;
  // Keep the order of the others: it is the order events are delivered in.
  animations_.erase(animations_.begin() + i);
  for (std::size_t k = static_cast<std::size_t>(i); k < animations_.size(); ++k)
    animations_[k]->system_index_ = static_cast<int>(k);
  a->system_index_ = -1;
}

void MotionSystem::AfterTimers() {
  stepping_ = true;
  float dt = Time::deltaTime(), udt = Time::unscaledDeltaTime();
  // Indexing: a player is never added or removed while players step, since
  // no outside code runs before delivery.
  for (std::size_t i = 0; i < animations_.size(); ++i) {
    Animation* a = animations_[i];
    a->Step(a->updateMode == AnimatorUpdateMode::UnscaledTime ? udt : dt);
  }
  stepping_ = false;
  Deliver();
}

void MotionSystem::QueueEvent(Component* source, const MotionEventSource* generationOf, const AnimationEvent& event) {
  if (queued_ < queue_.size()) {
    Queued& q = queue_[queued_];
    q.source = Ref<Component>(source);
    q.generationOf = generationOf;
    q.generation = generationOf->eventGeneration();
    q.event = event;  // reuses the strings' storage
  } else {
    queue_.push_back(Queued{Ref<Component>(source), generationOf, generationOf->eventGeneration(), event});
  }
  ++queued_;
}

void MotionSystem::Deliver() {
  if (delivering_now_ || stepping_) return;
  delivering_now_ = true;
  // Receivers may queue more (a player advanced by hand); those are
  // delivered in a further round, a bounded number of them.
  for (int round = 0; round < 8 && queued_ > 0; ++round) {
    std::swap(queue_, delivering_);
    std::size_t n = queued_;
    queued_ = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Queued& q = delivering_[i];
      Component* source = q.source.get();
      if (!source || q.generationOf->eventGeneration() != q.generation) continue;
      GameObject* go = source->gameObject();
      if (!go) continue;
      const AnimationEvent& e = q.event;
      SendMessage(*go, e.functionName, MessageArgument::Any(e.parameter, e.intParameter, e.floatParameter));
    }
  }
  queued_ = 0;
  delivering_now_ = false;
}

}  // namespace engine
