/*
 * Builds ready-made tweens for common properties and offers them to Lua scripts. Each property
 * function checks its object, then passes a getter, a setter, the end value and the object to To.
 * The getter runs when the tween starts, not when it is made, so a move appended to a sequence
 * begins where the one before it left off. The script bindings wrap the same functions, with
 * setters that return the tween for chaining.
 */
#include "engine/tween/tweens.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/base/errors.h"
#include "engine/core/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"
#include "lua/lua.h"

namespace engine::Tweens {

namespace {
// Passes the pointer through, so a null fails in the call that makes the tween rather than in a
// later frame.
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

// The getter answers a fixed start, so with SetRelative, from 2 and to 3 end at 5. No object is
// passed on; a setter that uses one needs SetTarget to stop with it.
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

// Tweens an angle from 0 to degrees, not the rotation itself, so 720 gives two full turns. Each
// step turns the captured start by the whole angle so far, which keeps rounding errors from adding
// up: 90 degrees at an eased half sets the start turned by 45. As the start angle is 0,
// SetRelative changes nothing.
std::shared_ptr<Tweener<float>> RotateLocalAxisAdd(Transform* t, glm::vec3 axis, float degrees, float duration) {
  Ref<Transform> r(Need(t));
  // A zero axis cannot be normalized, so it falls back to z.
  const glm::vec3 unit = glm::length(axis) > 0 ? glm::normalize(axis) : glm::vec3(0, 0, 1);
  // The rotation at the start, captured when the getter runs (at start-up).
  auto start = std::make_shared<glm::quat>(1, 0, 0, 0);
  // Both lambdas share one quaternion through the pointer. Startup calls the getter before the
  // first Seek, so the setter never sees the initial identity.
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

// Registered while still empty: with no delay, an update at that point would find length 0,
// complete the sequence and kill it. Add its items before the next update.
std::shared_ptr<Sequence> NewSequence() {
  auto s = std::make_shared<Sequence>();
  TweenManager::current().Add(s);
  return s;
}

int Kill(const Object* target, bool complete) { return TweenManager::current().Kill(target, complete); }

}  // namespace engine::Tweens

OSTREL_SCRIPT_CLASSES(tweens) {
  using namespace engine;
  using TweenPtr = std::shared_ptr<Tween>;
  // Setters answer the tween, so scripts chain them: t:SetEase(...):SetDelay(0.1).
  auto self = [](Tween& t) { return t.shared_from_this(); };
  // The comma operator runs the setter, then returns a shared_ptr to the same tween.
  // shared_from_this throws for a tween that no shared_ptr owns.
  ostrel::lua::Class<Tween>("engine", "Tween")
      .Method("SetEase", [self](Tween& t, int e) { return (t.SetEase(static_cast<Ease>(e)), self(t)); })
      .Method("SetEase", [self](Tween& t, std::string name) { return (t.SetEase(name), self(t)); })
      .Method("SetDelay", [self](Tween& t, float s) { return (t.SetDelay(s), self(t)); })
      .Method("SetLoops", [self](Tween& t, int n) { return (t.SetLoops(n), self(t)); })
      .Method("SetLoops", [self](Tween& t, int n, int type) { return (t.SetLoops(n, static_cast<LoopType>(type)), self(t)); })
      .Method("SetRelative", [self](Tween& t, bool r) { return (t.SetRelative(r), self(t)); })
      .Method("SetUpdate", [self](Tween& t, bool unscaled) { return (t.SetUpdate(unscaled), self(t)); })
      .Method("SetTarget", [self](Tween& t, Object* target) { return (t.SetTarget(target), self(t)); })
      .Method("OnUpdate", [self](Tween& t, std::function<void()> fn) { return (t.OnUpdate(std::move(fn)), self(t)); })
      .Method("OnComplete", [self](Tween& t, std::function<void()> fn) { return (t.OnComplete(std::move(fn)), self(t)); })
      .Method("OnKill", [self](Tween& t, std::function<void()> fn) { return (t.OnKill(std::move(fn)), self(t)); })
      .Method("Kill", [](Tween& t) { t.Kill(); })
      .Method("Kill", [](Tween& t, bool complete) { t.Kill(complete); })
      .Method("Complete", &Tween::Complete)
      .Method("Pause", &Tween::Pause)
      .Method("Play", &Tween::Play)
      .Method("IsActive", &Tween::IsActive)
      .Method("IsPlaying", &Tween::IsPlaying)
      .Method("IsComplete", &Tween::IsComplete)
      .Property("duration", [](const Tween& t) { return t.duration(); })
      .Property("elapsed", &Tween::elapsed);
  // The factories return these types, so each is registered: float for Value, rotation and fades,
  // vec2 for AnchorPos, vec3 for moves and Scale.
  ostrel::lua::Class<Tweener<float>>("engine", "FloatTween").Base<Tween>();
  ostrel::lua::Class<Tweener<glm::vec2>>("engine", "Vector2Tween").Base<Tween>();
  ostrel::lua::Class<Tweener<glm::vec3>>("engine", "Vector3Tween").Base<Tween>();
  // shared_from_this gives a pointer to Tween; the cast back shares the same ownership and lets a
  // chain go on with Append or Join.
  auto seq = [](Sequence& s) { return std::static_pointer_cast<Sequence>(s.shared_from_this()); };
  ostrel::lua::Class<Sequence>("engine", "Sequence")
      .Base<Tween>()
      .Method("Append", [seq](Sequence& s, TweenPtr t) { return (s.Append(t), seq(s)); })
      .Method("Join", [seq](Sequence& s, TweenPtr t) { return (s.Join(t), seq(s)); })
      .Method("Insert", [seq](Sequence& s, float at, TweenPtr t) { return (s.Insert(at, t), seq(s)); })
      .Method("AppendInterval", [seq](Sequence& s, float d) { return (s.AppendInterval(d), seq(s)); })
      .Method("AppendCallback", [seq](Sequence& s, std::function<void()> fn) { return (s.AppendCallback(std::move(fn)), seq(s)); })
      .Method("InsertCallback",
              [seq](Sequence& s, float at, std::function<void()> fn) { return (s.InsertCallback(at, std::move(fn)), seq(s)); });
  // An empty type to hang the static functions on, since a namespace cannot be a template
  // argument. Value is wrapped because it is overloaded, Kill because a function pointer loses the
  // default argument.
  struct TweensHolder {};
  ostrel::lua::Class<TweensHolder>("engine", "Tweens")
      .Static("Value", [](float from, float to, float d, std::function<void(float)> fn) {
        return Tweens::Value(from, to, d, std::move(fn));
      })
      .Static("MoveWorld", &Tweens::MoveWorld)
      .Static("MoveLocal", &Tweens::MoveLocal)
      .Static("AnchorPos", &Tweens::AnchorPos)
      .Static("Scale", &Tweens::Scale)
      .Static("RotateLocalAxisAdd", &Tweens::RotateLocalAxisAdd)
      .Static("FadeGraphic", &Tweens::FadeGraphic)
      .Static("FadeGroup", &Tweens::FadeGroup)
      .Static("Sequence", &Tweens::NewSequence)
      .Static("Kill", [](Object* target) { return Tweens::Kill(target); })
      .Static("Kill", [](Object* target, bool complete) { return Tweens::Kill(target, complete); });
  // SetEase and SetLoops take these as plain integers and cast them.
  ostrel::lua::Enum<Ease>("engine", "Ease");
  ostrel::lua::Enum<LoopType>("engine", "LoopType");
}
