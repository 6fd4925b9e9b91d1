#pragma once
// The animation step of the frame (after routines and timers): timelines,
// then animators, then clip players advance and sample, then the clip events
// they crossed are delivered, in player order and event order. Nothing a
// script or a receiver does runs while players sample.
#include <string>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/core/ref.h"
#include "engine/runtime/application.h"

namespace engine {

class Animation;
class Animator;
class PlayableDirector;
class Component;
class GameObject;
class MotionEventSource;

class MotionSystem : public FrameSystem {
 public:
  // The current application's system (created on first use); null without
  // an application.
  static MotionSystem* current();

  void AfterTimers() override;

  // Players of each kind, in the order they were enabled.
  void Add(Animation* a);
  void Remove(Animation* a);
  void Add(Animator* a);
  void Remove(Animator* a);
  void Add(PlayableDirector* d);
  void Remove(PlayableDirector* d);

  // Queues `event` for the object of `source`, delivered when the step ends
  // (at once when no step runs, as for a player advanced by hand).
  // To `receiver`'s components when given, else to the source's object.
  void QueueEvent(Component* source, const MotionEventSource* generationOf, const AnimationEvent& event,
                  GameObject* receiver = nullptr);
  void Deliver();

  bool isStepping() const { return stepping_; }

 private:
  template <class T>
  static void AddTo(std::vector<T*>& list, T* item);
  template <class T>
  void RemoveFrom(std::vector<T*>& list, T* item);
  template <class T>
  static void Compact(std::vector<T*>& list);

  struct Queued {
    Ref<Component> source;
    Ref<GameObject> receiver;
    bool toReceiver = false;
    const MotionEventSource* generationOf = nullptr;
    unsigned generation = 0;
    AnimationEvent event;
  };

  std::vector<Animation*> animations_;
  std::vector<Animator*> animators_;
  std::vector<PlayableDirector*> directors_;
  std::vector<Queued> queue_;
  std::size_t queued_ = 0;
  std::vector<Queued> delivering_;
  std::vector<Ref<Component>> notice_targets_;
  bool holes_ = false;
  bool stepping_ = false;
  bool delivering_now_ = false;
};

}  // namespace engine
