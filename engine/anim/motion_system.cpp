#include "engine/anim/motion_system.h"

#include <algorithm>

#include "engine/anim/animation.h"
#include "engine/anim/animator.h"
#include "engine/anim/playable_director.h"
#include "engine/core/game_object.h"
#include "engine/core/messages.h"
#include "engine/runtime/time.h"

namespace engine {

MotionSystem* MotionSystem::current() {
  Application* app = Application::current();
  return app ? &app->system<MotionSystem>() : nullptr;
}

template <class T>
void MotionSystem::AddTo(std::vector<T*>& list, T* item) {
  if (item->system_index_ >= 0) return;
  item->system_index_ = static_cast<int>(list.size());
  list.push_back(item);
}

// Leaves a hole, closed before the next step: the order of the others is the
// order events are delivered in, and removing many (a scene unloading) stays
// linear.
template <class T>
void MotionSystem::RemoveFrom(std::vector<T*>& list, T* item) {
  int i = item->system_index_;
  if (i < 0) return;
  list[static_cast<std::size_t>(i)] = nullptr;
  item->system_index_ = -1;
  holes_ = true;
}

template <class T>
void MotionSystem::Compact(std::vector<T*>& list) {
  std::size_t n = 0;
  for (T* item : list)
    if (item) {
      item->system_index_ = static_cast<int>(n);
      list[n++] = item;
    }
  list.resize(n);
}

void MotionSystem::Add(Animation* a) { AddTo(animations_, a); }
void MotionSystem::Remove(Animation* a) { RemoveFrom(animations_, a); }
void MotionSystem::Add(Animator* a) { AddTo(animators_, a); }
void MotionSystem::Remove(Animator* a) { RemoveFrom(animators_, a); }
void MotionSystem::Add(PlayableDirector* d) { AddTo(directors_, d); }
void MotionSystem::Remove(PlayableDirector* d) { RemoveFrom(directors_, d); }

void MotionSystem::AfterTimers() {
  if (holes_) {
    Compact(directors_);
    Compact(animators_);
    Compact(animations_);
    holes_ = false;
  }
  stepping_ = true;
  float dt = Time::deltaTime(), udt = Time::unscaledDeltaTime();
  // By index, skipping holes: no outside code runs before delivery, but a
  // player may still be removed (its object destroyed by a sampled setter).
  for (std::size_t i = 0; i < directors_.size(); ++i)
    if (PlayableDirector* d = directors_[i]) d->Step(dt, udt);
  for (std::size_t i = 0; i < animators_.size(); ++i)
    if (Animator* a = animators_[i]) a->Step(a->updateMode == AnimatorUpdateMode::UnscaledTime ? udt : dt);
  for (std::size_t i = 0; i < animations_.size(); ++i)
    if (Animation* a = animations_[i]) a->Step(a->updateMode == AnimatorUpdateMode::UnscaledTime ? udt : dt);
  stepping_ = false;
  Deliver();
  // State notices and timeline callbacks, after the clip events; a receiver
  // may disable players, so walk copies by handle.
  notice_targets_.clear();
  for (Animator* a : animators_)
    if (a) notice_targets_.push_back(Ref<Component>(a));
  for (auto& r : notice_targets_)
    if (auto* a = static_cast<Animator*>(r.get())) a->FlushNotices();
  notice_targets_.clear();
  for (PlayableDirector* d : directors_)
    if (d) notice_targets_.push_back(Ref<Component>(d));
  for (auto& r : notice_targets_)
    if (auto* d = static_cast<PlayableDirector*>(r.get())) d->FlushNotices();
}

void MotionSystem::QueueEvent(Component* source, const MotionEventSource* generationOf, const AnimationEvent& event,
                              GameObject* receiver) {
  if (queued_ < queue_.size()) {
    Queued& q = queue_[queued_];
    q.source = Ref<Component>(source);
    q.receiver = Ref<GameObject>(receiver);
    q.toReceiver = receiver != nullptr;
    q.generationOf = generationOf;
    q.generation = generationOf->eventGeneration();
    q.event = event;  // reuses the strings' storage
  } else {
    queue_.push_back(
        Queued{Ref<Component>(source), Ref<GameObject>(receiver), receiver != nullptr, generationOf,
               generationOf->eventGeneration(), event});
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
      GameObject* go = q.toReceiver ? q.receiver.get() : source->gameObject();
      if (!go) continue;
      const AnimationEvent& e = q.event;
      SendMessage(*go, e.functionName, MessageArgument::Any(e.parameter, e.intParameter, e.floatParameter));
      if (q.source.get() && q.generationOf->eventGeneration() == q.generation) q.generationOf->EventDelivered(e);
    }
  }
  queued_ = 0;
  delivering_now_ = false;
}

}  // namespace engine
