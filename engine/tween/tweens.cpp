#include "engine/tween/tweens.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/base/errors.h"
#include "engine/core/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"

namespace engine::Tweens {

namespace {
template <class T>
T* Need(T* p) {
  if (!p) throw NullReferenceError("a tween needs a target");
  return p;
}
}  // namespace

std::shared_ptr<Tweener<float>> Value(std::function<float()> getter, std::function<void(const float&)> setter,
                                      float end, float duration) {
  return To<float>(std::move(getter), std::move(setter), end, duration);
}

std::shared_ptr<Tweener<float>> Value(float from, float to, float duration, std::function<void(float)> setter) {
  return To<float>([from] { return from; }, [s = std::move(setter)](const float& v) { s(v); }, to, duration);
}

std::shared_ptr<Tweener<glm::vec3>> MoveWorld(Transform* t, glm::vec3 end, float duration) {
  Ref<Transform> r(Need(t));
  return To<glm::vec3>([r] { return r->position(); }, [r](const glm::vec3& v) { r->SetPosition(v); }, end, duration, t);
}

std::shared_ptr<Tweener<glm::vec3>> MoveLocal(Transform* t, glm::vec3 end, float duration) {
  Ref<Transform> r(Need(t));
  return To<glm::vec3>([r] { return r->localPosition(); }, [r](const glm::vec3& v) { r->SetLocalPosition(v); }, end,
                       duration, t);
}

std::shared_ptr<Tweener<glm::vec2>> AnchorPos(UIRect* rect, glm::vec2 end, float duration) {
  Ref<UIRect> r(Need(rect));
  return To<glm::vec2>([r] { return r->anchoredPosition(); }, [r](const glm::vec2& v) { r->SetAnchoredPosition(v); },
                       end, duration, rect);
}

std::shared_ptr<Tweener<glm::vec3>> Scale(Transform* t, glm::vec3 end, float duration) {
  Ref<Transform> r(Need(t));
  return To<glm::vec3>([r] { return r->localScale(); }, [r](const glm::vec3& v) { r->SetLocalScale(v); }, end,
                       duration, t);
}

std::shared_ptr<Tweener<float>> RotateLocalAxisAdd(Transform* t, glm::vec3 axis, float degrees, float duration) {
  Ref<Transform> r(Need(t));
  const glm::vec3 unit = glm::length(axis) > 0 ? glm::normalize(axis) : glm::vec3(0, 0, 1);
  // The rotation at the start, captured when the getter runs (at start-up).
  auto start = std::make_shared<glm::quat>(1, 0, 0, 0);
  return To<float>(
      [r, start] {
        *start = r->localRotation();
        return 0.0f;
      },
      [r, start, unit](const float& angle) { r->SetLocalRotation(*start * glm::angleAxis(glm::radians(angle), unit)); },
      degrees, duration, t);
}

std::shared_ptr<Tweener<float>> FadeGraphic(Graphic* g, float alpha, float duration) {
  Ref<Graphic> r(Need(g));
  return To<float>([r] { return r->alpha(); }, [r](const float& a) { r->SetAlpha(a); }, alpha, duration, g);
}

std::shared_ptr<Tweener<float>> FadeGroup(CanvasGroup* g, float alpha, float duration) {
  Ref<CanvasGroup> r(Need(g));
  return To<float>([r] { return r->alpha; }, [r](const float& a) { r->alpha = a; }, alpha, duration, g);
}

std::shared_ptr<Sequence> NewSequence() {
  auto s = std::make_shared<Sequence>();
  TweenManager::current().Add(s);
  return s;
}

int Kill(const Object* target, bool complete) { return TweenManager::current().Kill(target, complete); }

}  // namespace engine::Tweens
