#include "engine/anim/anim_components.h"

#include "engine/anim/animation.h"
#include "engine/assets/component_registry.h"
#include "lua/lua.h"

namespace engine {

void RegisterAnimComponents() { ComponentRegistry::Register<Animation>("Animation"); }

namespace {
struct MathfFunctions {};
}  // namespace

}  // namespace engine

OSTREL_SCRIPT_CLASSES(animation) {
  using namespace engine;
  using ostrel::lua::Class;
  ostrel::lua::Enum<WrapMode>("engine", "WrapMode");
  ostrel::lua::Enum<AnimatorUpdateMode>("engine", "AnimatorUpdateMode");

  Class<Keyframe>("engine", "Keyframe")
      .Constructor([] { return std::make_shared<Keyframe>(); })
      .Constructor([](float t, float v) { return std::make_shared<Keyframe>(t, v); })
      .Constructor([](float t, float v, float in, float out) { return std::make_shared<Keyframe>(t, v, in, out); });
  Class<AnimationCurve>("engine", "AnimationCurve")
      .Constructor([] { return std::make_shared<AnimationCurve>(); })
      .Constructor([](std::vector<Keyframe> keys) { return std::make_shared<AnimationCurve>(std::move(keys)); })
      .Method("Evaluate", &AnimationCurve::Evaluate)
      .Method("AddKey", [](AnimationCurve& c, float t, float v) { return c.AddKey(t, v); })
      .Method("AddKey", [](AnimationCurve& c, const Keyframe& k) { return c.AddKey(k); })
      .Method("MoveKey", &AnimationCurve::MoveKey)
      .Method("RemoveKey", &AnimationCurve::RemoveKey)
      .Method("SmoothTangents", &AnimationCurve::SmoothTangents)
      .Property("keys", [](const AnimationCurve& c) { return c.keys(); },
                [](AnimationCurve& c, std::vector<Keyframe> k) { c.SetKeys(std::move(k)); })
      .Property("length", &AnimationCurve::length)
      .Property("preWrapMode", [](const AnimationCurve& c) { return c.preWrapMode; },
                [](AnimationCurve& c, WrapMode m) { c.preWrapMode = m; })
      .Property("postWrapMode", [](const AnimationCurve& c) { return c.postWrapMode; },
                [](AnimationCurve& c, WrapMode m) { c.postWrapMode = m; })
      .Static("Constant", [](float t0, float t1, float v) { return std::make_shared<AnimationCurve>(AnimationCurve::Constant(t0, t1, v)); })
      .Static("Linear", [](float t0, float v0, float t1, float v1) {
        return std::make_shared<AnimationCurve>(AnimationCurve::Linear(t0, v0, t1, v1));
      })
      .Static("EaseInOut", [](float t0, float v0, float t1, float v1) {
        return std::make_shared<AnimationCurve>(AnimationCurve::EaseInOut(t0, v0, t1, v1));
      });

  Class<AnimationState>("engine", "AnimationState")
      .Base<Object>()
      .Property("clip", &AnimationState::clip)
      .Property("length", &AnimationState::length)
      .Property("time", &AnimationState::time, &AnimationState::SetTime)
      .Property("normalizedTime", &AnimationState::normalizedTime, &AnimationState::SetNormalizedTime)
      .Property("speed", &AnimationState::speed, &AnimationState::SetSpeed)
      .Property("wrapMode", &AnimationState::wrapMode, &AnimationState::SetWrapMode)
      .Property("isPlaying", &AnimationState::isPlaying);

  Class<Animation>("engine", "Animation")
      .Base<Component>()
      .Method("Play", [](Animation& a) { return a.Play(); })
      .Method("Play", [](Animation& a, std::string_view name) { return a.Play(name); })
      .Method("Stop", [](Animation& a) { a.Stop(); })
      .Method("Stop", [](Animation& a, std::string_view name) { a.Stop(name); })
      .Method("Rewind", [](Animation& a) { a.Rewind(); })
      .Method("Rewind", [](Animation& a, std::string_view name) { a.Rewind(name); })
      .Method("Sample", &Animation::Sample)
      .Method("JumpToEnd", &Animation::JumpToEnd)
      .Method("IsPlaying", &Animation::IsPlaying)
      .Method("AddClip", &Animation::AddClip)
      .Method("RemoveClip", &Animation::RemoveClip)
      .Method("GetClipCount", &Animation::GetClipCount)
      .Method("GetState", &Animation::GetState)
      .Method("Advance", &Animation::Advance)
      .Property("isPlaying", &Animation::isPlaying)
      .Property("currentState", &Animation::currentState);

  Class<AnimationEvent>("engine", "AnimationEvent")
      .Constructor([] { return std::make_shared<AnimationEvent>(); })
      .Field("time", &AnimationEvent::time)
      .Field("functionName", &AnimationEvent::functionName)
      .Field("stringParameter", &AnimationEvent::parameter)
      .Field("intParameter", &AnimationEvent::intParameter)
      .Field("floatParameter", &AnimationEvent::floatParameter);

  Class<MathfFunctions>("engine", "Mathf").Static("PerlinNoise", &PerlinNoise);
}
