#pragma once
// Creating tweens: a value through a getter and setter, the shortcuts for
// transforms, rectangles, graphics and canvas groups, and sequences. Each
// starts running in the current application's tween manager at once.
//
//   auto t = Tweens::MoveLocal(tr, {0, 100, 0}, 0.3f);
//   t->SetEase(Ease::OutBack).SetDelay(0.1f).OnComplete([] { ... });
#include <functional>
#include <memory>

#include <glm/glm.hpp>

#include "engine/tween/tween.h"

namespace engine {

class CanvasGroup;
class Graphic;
class Transform;
class UIRect;

namespace Tweens {

template <class T>
std::shared_ptr<Tweener<T>> To(std::function<T()> getter, std::function<void(const T&)> setter, T end, float duration,
                               const Object* target = nullptr) {
  auto t = std::make_shared<Tweener<T>>(std::move(getter), std::move(setter), end, duration);
  if (target) t->SetTarget(target);
  TweenManager::current().Add(t);
  return t;
}

std::shared_ptr<Tweener<float>> Value(std::function<float()> getter, std::function<void(const float&)> setter,
                                      float end, float duration);
// From `from` to `to`, handing each value to `setter`.
std::shared_ptr<Tweener<float>> Value(float from, float to, float duration, std::function<void(float)> setter);

std::shared_ptr<Tweener<glm::vec3>> MoveWorld(Transform* t, glm::vec3 end, float duration);
std::shared_ptr<Tweener<glm::vec3>> MoveLocal(Transform* t, glm::vec3 end, float duration);
std::shared_ptr<Tweener<glm::vec2>> AnchorPos(UIRect* rect, glm::vec2 end, float duration);
std::shared_ptr<Tweener<glm::vec3>> Scale(Transform* t, glm::vec3 end, float duration);
// Turns the local rotation by `degrees` about the local `axis`, whatever
// the orientation was (an added angle, not a blend of orientations).
std::shared_ptr<Tweener<float>> RotateLocalAxisAdd(Transform* t, glm::vec3 axis, float degrees, float duration);
std::shared_ptr<Tweener<float>> FadeGraphic(Graphic* g, float alpha, float duration);
std::shared_ptr<Tweener<float>> FadeGroup(CanvasGroup* g, float alpha, float duration);

std::shared_ptr<Sequence> NewSequence();

// Kills the tweens bound to a target; returns how many.
int Kill(const Object* target, bool complete = false);

}  // namespace Tweens

}  // namespace engine
