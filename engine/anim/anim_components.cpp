/*
 * Makes the animation types reachable by name. One function enters three components in
 * ComponentRegistry, and the script block binds enums, curves, events, assets and those components
 * to Lua under "engine". The bindings hold no playback logic: they forward to the C++ classes and
 * adapt a signature only where overloads, default arguments or results returned by value call for
 * it. Two asset types can also be built from JSON text, through one helper that hands the text to
 * BuildAsset under a type name.
 */
#include "engine/anim/anim_components.h"

#include "engine/anim/animation.h"
#include "engine/anim/animator.h"
#include "engine/anim/playable_director.h"
#include "engine/assets/component_registry.h"
#include "lua/lua.h"

namespace engine {

// Each string is the name a component is registered under, separate from its C++ type name, so
// renaming a class leaves it alone. The script block below uses the same three strings for the
// same classes; change them together.
void RegisterAnimComponents() {
  ComponentRegistry::Register<Animation>("Animation");
  ComponentRegistry::Register<Animator>("Animator");
  ComponentRegistry::Register<PlayableDirector>("PlayableDirector");
}

namespace {
// Empty on purpose: Class needs a C++ type to bind, and the noise function is a free function
// without one. No object of it is made here.
struct MathfFunctions {};

// An asset read from the text of its file (what a bundle would hold).
template <class T>
std::shared_ptr<T> FromJson(const char* type, std::string_view name, std::string_view json) {
  // The cast is unchecked, so the type string must name the asset class that T is; a mismatch
  // would compile and give a pointer of the wrong type. The text is copied into a string of its
  // own first, so the caller's view only has to last for this call. The one name fills both of the
  // last two arguments.
  return std::static_pointer_cast<T>(
      BuildAsset(type, SharedBytes(std::string(json)), std::string(name), std::string(name)));
}
}  // namespace

}  // namespace engine

// Members with a single signature are bound by pointer. Overloaded ones go through lambdas,
// because the bare name of an overloaded member is ambiguous, and a pointer or lambda carries no
// default arguments. Hence a call with optional arguments appears once for each argument count
// that scripts may use.
OSTREL_SCRIPT_CLASSES(animation) {
  using namespace engine;
  using ostrel::lua::Class;
  // Only the type and its script name are passed; the enumerators of both enums are described
  // beside their declarations with BOOST_DESCRIBE_ENUM.
  ostrel::lua::Enum<WrapMode>("engine", "WrapMode");
  ostrel::lua::Enum<AnimatorUpdateMode>("engine", "AnimatorUpdateMode");

  // The two-number form leaves both slopes at 0, so Keyframe(1, 5) is flat on either side of time
  // 1. Use the four-number form for a sloped or stepped key.
  Class<Keyframe>("engine", "Keyframe")
      .Constructor([] { return std::make_shared<Keyframe>(); })
      .Constructor([](float t, float v) { return std::make_shared<Keyframe>(t, v); })
      .Constructor([](float t, float v, float in, float out) { return std::make_shared<Keyframe>(t, v, in, out); });
  // The keys getter returns a copy of the list. Changing that copy does not touch the curve; it
  // has to be assigned back, and SetKeys then sorts it and merges equal times. The two AddKey
  // forms differ as well: time and value get slopes smoothed from the neighbours, while a whole
  // Keyframe keeps the slopes it came with.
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
        // The factories return curves by value, so the result is moved into a shared object for
        // the script to hold. Equal times give a curve of one key, at the first value.
        return std::make_shared<AnimationCurve>(AnimationCurve::Linear(t0, v0, t1, v1));
      })
      .Static("EaseInOut", [](float t0, float v0, float t1, float v1) {
        return std::make_shared<AnimationCurve>(AnimationCurve::EaseInOut(t0, v0, t1, v1));
      });

  // No constructor is bound: states are made and owned by an Animation, and scripts reach them
  // through GetState or currentState. Writing time or normalizedTime is a seek and drops events
  // still queued, whereas writing speed or wrapMode leaves the queue alone.
  Class<AnimationState>("engine", "AnimationState")
      .Base<Object>()
      .Property("clip", &AnimationState::clip)
      .Property("length", &AnimationState::length)
      .Property("time", &AnimationState::time, &AnimationState::SetTime)
      .Property("normalizedTime", &AnimationState::normalizedTime, &AnimationState::SetNormalizedTime)
      .Property("speed", &AnimationState::speed, &AnimationState::SetSpeed)
      .Property("wrapMode", &AnimationState::wrapMode, &AnimationState::SetWrapMode)
      .Property("isPlaying", &AnimationState::isPlaying);

  // The states handed out by GetState and currentState belong to the component. RemoveClip
  // destroys the state of that name, and so does AddClip when it replaces one, so fetch the state
  // again afterwards. The clip list, wrapMode and the other public settings are not bound here;
  // they are in the class's BOOST_DESCRIBE_CLASS list.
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
      .Property("currentState", &Animation::currentState)
      .Event("onEvent", &Animation::onEvent);

  // The string argument is called parameter in C++ but stringParameter in scripts, in line with
  // the int and float ones.
  Class<AnimationEvent>("engine", "AnimationEvent")
      .Constructor([] { return std::make_shared<AnimationEvent>(); })
      .Field("time", &AnimationEvent::time)
      .Field("functionName", &AnimationEvent::functionName)
      .Field("stringParameter", &AnimationEvent::parameter)
      .Field("intParameter", &AnimationEvent::intParameter)
      .Field("floatParameter", &AnimationEvent::floatParameter);

  // PerlinNoise has one signature and no state, so its plain function pointer can be bound as a
  // static.
  Class<MathfFunctions>("engine", "Mathf").Static("PerlinNoise", &PerlinNoise);

  ostrel::lua::Enum<DirectorWrapMode>("engine", "DirectorWrapMode");
  ostrel::lua::Enum<DirectorUpdateMode>("engine", "DirectorUpdateMode");
  ostrel::lua::Enum<PlayState>("engine", "PlayState");

  // Bound as plain data plus two tests by name and tag; as no constructor is listed, scripts are
  // meant to receive these rather than build them.
  Class<AnimatorStateInfo>("engine", "AnimatorStateInfo")
      .Field("fullPathHash", &AnimatorStateInfo::fullPathHash)
      .Field("shortNameHash", &AnimatorStateInfo::shortNameHash)
      .Field("normalizedTime", &AnimatorStateInfo::normalizedTime)
      .Field("length", &AnimatorStateInfo::length)
      .Field("speed", &AnimatorStateInfo::speed)
      .Field("loop", &AnimatorStateInfo::loop)
      .Method("IsName", &AnimatorStateInfo::IsName)
      .Method("IsTag", &AnimatorStateInfo::IsTag);

  // The clip list has a getter only. FromJson lets a script build a controller from text it holds.
  Class<AnimatorController>("engine", "AnimatorController")
      .Base<Object>()
      .Property("animationClips", &AnimatorController::animationClips)
      .Static("FromJson", [](std::string_view name, std::string_view json) {
        // The template argument and the string must change together, since the helper casts
        // without checking.
        return FromJson<AnimatorController>("AnimatorController", name, json);
      });


  // Each parameter setter and getter is bound twice, once taking a string and once an int, so
  // scripts may pass either form. State calls are less even: Play takes a string with up to two
  // more arguments, but an int only by itself, and both CrossFade calls take strings only. A new
  // overload in Animator does not reach scripts until it is added here.
  Class<Animator>("engine", "Animator")
      .Base<Component>()
      .Static("StringToHash", &Animator::StringToHash)
      .Method("SetTrigger", [](Animator& a, std::string_view n) { a.SetTrigger(n); })
      .Method("SetTrigger", [](Animator& a, int h) { a.SetTrigger(h); })
      .Method("ResetTrigger", [](Animator& a, std::string_view n) { a.ResetTrigger(n); })
      .Method("ResetTrigger", [](Animator& a, int h) { a.ResetTrigger(h); })
      .Method("SetBool", [](Animator& a, std::string_view n, bool v) { a.SetBool(n, v); })
      .Method("SetBool", [](Animator& a, int h, bool v) { a.SetBool(h, v); })
      .Method("GetBool", [](const Animator& a, std::string_view n) { return a.GetBool(n); })
      .Method("GetBool", [](const Animator& a, int h) { return a.GetBool(h); })
      .Method("SetInteger", [](Animator& a, std::string_view n, int v) { a.SetInteger(n, v); })
      .Method("SetInteger", [](Animator& a, int h, int v) { a.SetInteger(h, v); })
      .Method("GetInteger", [](const Animator& a, std::string_view n) { return a.GetInteger(n); })
      .Method("GetInteger", [](const Animator& a, int h) { return a.GetInteger(h); })
      .Method("SetFloat", [](Animator& a, std::string_view n, float v) { a.SetFloat(n, v); })
      .Method("SetFloat", [](Animator& a, int h, float v) { a.SetFloat(h, v); })
      .Method("GetFloat", [](const Animator& a, std::string_view n) { return a.GetFloat(n); })
      .Method("GetFloat", [](const Animator& a, int h) { return a.GetFloat(h); })
      .Method("Play", [](Animator& a, std::string_view s) { a.Play(s); })
      .Method("Play", [](Animator& a, std::string_view s, int layer) { a.Play(s, layer); })
      .Method("Play", [](Animator& a, std::string_view s, int layer, float t) { a.Play(s, layer, t); })
      .Method("Play", [](Animator& a, int h) { a.Play(h); })
      .Method("CrossFade", [](Animator& a, std::string_view s, float d) { a.CrossFade(s, d); })
      .Method("CrossFade", [](Animator& a, std::string_view s, float d, int layer) { a.CrossFade(s, d, layer); })
      .Method("CrossFadeInFixedTime", [](Animator& a, std::string_view s, float d) { a.CrossFadeInFixedTime(s, d); })
      .Method("GetCurrentAnimatorStateInfo", &Animator::GetCurrentAnimatorStateInfo)
      .Method("GetNextAnimatorStateInfo", &Animator::GetNextAnimatorStateInfo)
      .Method("IsInTransition", &Animator::IsInTransition)
      .Method("GetLayerWeight", &Animator::GetLayerWeight)
      .Method("SetLayerWeight", &Animator::SetLayerWeight)
      .Method("GetLayerName", &Animator::GetLayerName)
      .Method("GetLayerIndex", &Animator::GetLayerIndex)
      .Method("Rebind", &Animator::Rebind)
      .Method("Advance", &Animator::Advance)
      .Property("layerCount", &Animator::layerCount)
      .Event("onStateEnter", &Animator::onStateEnter)
      .Event("onStateExit", &Animator::onStateExit)
      .Event("onEvent", &Animator::onEvent);

  // Same pattern as AnimatorController: a read-only property and a static that builds the asset
  // from text.
  Class<TimelineAsset>("engine", "TimelineAsset")
      .Base<Object>()
      .Property("duration", &TimelineAsset::duration)
      .Static("FromJson", [](std::string_view name, std::string_view json) {
        return FromJson<TimelineAsset>("TimelineAsset", name, json);
      });

  // Play comes with and without a timeline to play. Of the three properties only time has a
  // setter, which makes it the one way to seek from a script; duration and state can only be read.
  Class<PlayableDirector>("engine", "PlayableDirector")
      .Base<Component>()
      .Method("Play", [](PlayableDirector& d) { d.Play(); })
      .Method("Play", [](PlayableDirector& d, TimelineAsset* a) { d.Play(a); })
      .Method("Pause", &PlayableDirector::Pause)
      .Method("Resume", &PlayableDirector::Resume)
      .Method("Stop", &PlayableDirector::Stop)
      .Method("Evaluate", &PlayableDirector::Evaluate)
      .Method("Advance", &PlayableDirector::Advance)
      .Method("SetGenericBinding", &PlayableDirector::SetGenericBinding)
      .Method("GetGenericBinding", &PlayableDirector::GetGenericBinding)
      .Property("time", &PlayableDirector::time, &PlayableDirector::SetTime)
      .Property("duration", &PlayableDirector::duration)
      .Property("state", &PlayableDirector::state)
      .Event("played", &PlayableDirector::played)
      .Event("paused", &PlayableDirector::paused)
      .Event("stopped", &PlayableDirector::stopped)
      .Event("onEvent", &PlayableDirector::onEvent);
}
