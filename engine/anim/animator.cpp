/*
 * Plays the state machine of an AnimatorController, with each layer running one state's clip, or
 * two during a cross-fade, and writing the blended result to the game object. Advance() drives a
 * frame: Step() moves the times, picks transitions and samples the clips, the MotionSystem
 * delivers clip events, and FlushNotices() then calls the behaviours and state events.
 * Transitions, Play() and the cross-fades queue enter and exit notices rather than calling out in
 * the middle of a change. Runtime data is built on demand by EnsureBuilt(), which starts over when
 * the controller differs from the one last built.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/clip_binding.h"
#include "engine/anim/clip_events.h"
#include "engine/anim/motion_system.h"
#include "engine/anim/named_factories.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"

namespace engine {

namespace {

// A function-local static is built on the first call, so a Register() made from another
// translation unit's static initializer finds the table ready.
NamedFactories<StateMachineBehaviour::Factory>& Behaviours() {
  static NamedFactories<StateMachineBehaviour::Factory> t;
  return t;
}

// The article is part of the string because FindParam() puts it straight into its error sentence,
// as in "is a float, not an int".
const char* TypeName(AnimatorControllerParameterType t) {
  switch (t) {
    case AnimatorControllerParameterType::Float:
      return "a float";
    case AnimatorControllerParameterType::Int:
      return "an int";
    case AnimatorControllerParameterType::Bool:
      return "a bool";
    case AnimatorControllerParameterType::Trigger:
      return "a trigger";
  }
  return "?";
}

}  // namespace

void StateMachineBehaviour::Register(std::string name, Factory factory) { Behaviours().Set(std::move(name), factory); }

// When the table yields no factory the result is null; EnsureBuilt() logs that and carries on
// without the behaviour.
std::unique_ptr<StateMachineBehaviour> StateMachineBehaviour::Create(std::string_view name) {
  Factory f = Behaviours().Get(name);
  return f ? f() : nullptr;
}

// Compares hashes rather than text, so either the short name or the full path matches.
bool AnimatorStateInfo::IsName(std::string_view name) const {
  int h = AnimatorStringToHash(name);
  return h == shortNameHash || h == fullPathHash;
}

bool AnimatorStateInfo::IsTag(std::string_view tag) const { return AnimatorStringToHash(tag) == tagHash; }

// The live value of one parameter. `def` points into the controller's own parameter list, so a
// Param must not outlive the controller it was built from. The type in `def` decides which value
// the accessors use; a trigger shares `b` with the bools.
struct Animator::Param {
  const AnimatorControllerParameter* def;
  float f = 0;
  int i = 0;
  bool b = false;
};

// Playback state of one layer. A fade is in progress exactly while next.state is not negative, so
// code that ends a fade has to reset `next`. The outer index of `behaviours` is the state's index
// in the controller's layer.
struct Animator::Layer {
  StateRun current;
  StateRun next;             // the destination while cross-fading
  double fadeDuration = 0;   // seconds
  double fadeElapsed = 0;
  float weight = 1;
  std::vector<std::vector<std::shared_ptr<StateMachineBehaviour>>> behaviours;  // per state
  bool inTransition() const { return next.state >= 0; }
};

int Animator::layerCount() const { return static_cast<int>(layers_.size()); }

Animator::Animator() = default;
// Copies the settings only. Parameter values, layer states, added behaviours and event subscribers
// are left out, so the copy builds fresh runtime data from the controller when first used.
Animator::Animator(const Animator& other)
    : Component(other),
      MotionEventSource(),
      runtimeAnimatorController(other.runtimeAnimatorController),
      speed(other.speed),
      updateMode(other.updateMode),
      fireEvents(other.fireEvents) {}
Animator::~Animator() = default;

void Animator::OnEnable() {
  if (MotionSystem* m = MotionSystem::current()) m->Add(this);
}

void Animator::OnDisable() {
  if (MotionSystem* m = MotionSystem::current()) m->Remove(this);
}

// With a controller set, forgetting the built one makes EnsureBuilt() see a difference and start
// over, although the controller has not changed.
void Animator::Rebind() {
  built_for_ = nullptr;
  EnsureBuilt();
}

// Brings the runtime data in line with runtimeAnimatorController, which callers may assign at any
// time. Only the pointer is compared, so the usual call costs next to nothing and entry points can
// make it freely. A rebuild drops parameter values, layer weights and behaviours added in code.
void Animator::EnsureBuilt() {
  const AnimatorController* c = runtimeAnimatorController.get();
  if (c == built_for_) return;
  built_for_ = c;
  // Params point into the old controller and notices index its states, so all of this has to go
  // before the new one is read.
  params_.clear();
  layers_.clear();
  notices_.clear();
  // Comes before the null check so that taking the controller away also drops events still queued
  // from the old playback.
  Bump();
  if (!c) return;
  for (const auto& p : c->parameters()) {
    Param v{&p};
    v.f = p.defaultFloat;
    v.i = p.defaultInt;
    v.b = p.defaultBool;
    params_.push_back(v);
  }
  layers_.resize(c->layers().size());
  for (std::size_t li = 0; li < layers_.size(); ++li) {
    const auto& def = c->layers()[li];
    Layer& l = layers_[li];
    // The base layer starts at full weight whatever its definition says.
    l.weight = li == 0 ? 1 : def.defaultWeight;
    l.behaviours.resize(def.states.size());
    for (std::size_t si = 0; si < def.states.size(); ++si)
      for (const auto& name : def.states[si].behaviours) {
        if (auto b = StateMachineBehaviour::Create(name))
          l.behaviours[si].push_back(std::move(b));
        else
          Log::Error("AnimatorController \"" + c->name() + "\": state \"" + def.states[si].name +
                     "\" names the behaviour \"" + name + "\", which is not registered");
      }
    // A layer without states stays at -1, which Step() skips. Otherwise the default state gets an
    // Enter notice like any other, delivered at the next flush.
    l.current.state = def.states.empty() ? -1 : def.defaultState;
    if (l.current.state >= 0)
      notices_.push_back(Notice{Notice::Enter, int(li), l.current.state, InfoOf(int(li), l.current)});
  }
}

// ---- parameters ----

const Animator::Param* Animator::FindParam(std::string_view name, int hash, const char* op,
                                           AnimatorControllerParameterType type) const {
  // Lets the const getters share the lookup, including the lazy build, which changes the animator.
  return const_cast<Animator*>(this)->FindParam(name, hash, op, type);
}

Animator::Param* Animator::FindParam(std::string_view name, int hash, const char* op,
                                     AnimatorControllerParameterType type) {
  // An empty name means the search is by hash. The returned pointer goes into params_, so it is
  // good only until the next rebuild; the accessors use it at once and let it go. A miss or a type
  // mismatch is logged and gives null, which setters ignore and getters turn into false or 0.
  EnsureBuilt();
  for (auto& p : params_) {
    if (name.empty() ? p.def->nameHash == hash : p.def->name == name) {
      if (p.def->type != type) {
        Log::Error(std::string("Animator.") + op + ": parameter \"" + p.def->name + "\" is " + TypeName(p.def->type) +
                   ", not " + TypeName(type));
        return nullptr;
      }
      return &p;
    }
  }
  Log::Error(std::string("Animator.") + op + ": no parameter " +
             (name.empty() ? "with hash " + std::to_string(hash) : "\"" + std::string(name) + "\"") +
             (runtimeAnimatorController ? " in \"" + runtimeAnimatorController->name() + "\"" : " (no controller)"));
  return nullptr;
}

using PT = AnimatorControllerParameterType;
void Animator::SetTrigger(std::string_view n) { if (auto* p = FindParam(n, 0, "SetTrigger", PT::Trigger)) p->b = true; }
void Animator::SetTrigger(int h) { if (auto* p = FindParam({}, h, "SetTrigger", PT::Trigger)) p->b = true; }
void Animator::ResetTrigger(std::string_view n) { if (auto* p = FindParam(n, 0, "ResetTrigger", PT::Trigger)) p->b = false; }
void Animator::ResetTrigger(int h) { if (auto* p = FindParam({}, h, "ResetTrigger", PT::Trigger)) p->b = false; }
void Animator::SetBool(std::string_view n, bool v) { if (auto* p = FindParam(n, 0, "SetBool", PT::Bool)) p->b = v; }
void Animator::SetBool(int h, bool v) { if (auto* p = FindParam({}, h, "SetBool", PT::Bool)) p->b = v; }
bool Animator::GetBool(std::string_view n) const { auto* p = FindParam(n, 0, "GetBool", PT::Bool); return p && p->b; }
bool Animator::GetBool(int h) const { auto* p = FindParam({}, h, "GetBool", PT::Bool); return p && p->b; }
void Animator::SetInteger(std::string_view n, int v) { if (auto* p = FindParam(n, 0, "SetInteger", PT::Int)) p->i = v; }
void Animator::SetInteger(int h, int v) { if (auto* p = FindParam({}, h, "SetInteger", PT::Int)) p->i = v; }
int Animator::GetInteger(std::string_view n) const { auto* p = FindParam(n, 0, "GetInteger", PT::Int); return p ? p->i : 0; }
int Animator::GetInteger(int h) const { auto* p = FindParam({}, h, "GetInteger", PT::Int); return p ? p->i : 0; }
// The lookup runs before the finite check, so a wrong name is still reported when the value is
// refused. A NaN or infinity leaves the old value in place.
void Animator::SetFloat(std::string_view n, float v) {
  if (auto* p = FindParam(n, 0, "SetFloat", PT::Float); p && std::isfinite(v)) p->f = v;
}
void Animator::SetFloat(int h, float v) {
  if (auto* p = FindParam({}, h, "SetFloat", PT::Float); p && std::isfinite(v)) p->f = v;
}
float Animator::GetFloat(std::string_view n) const { auto* p = FindParam(n, 0, "GetFloat", PT::Float); return p ? p->f : 0; }
float Animator::GetFloat(int h) const { auto* p = FindParam({}, h, "GetFloat", PT::Float); return p ? p->f : 0; }

// All conditions must hold, so a transition with none passes at once and depends on its exit time
// alone, if it has one. A condition on a parameter the controller lacks blocks the transition.
// Nothing is changed here; triggers are reset separately once the transition is taken.
bool Animator::Conditions(const AnimatorStateTransition& t) const {
  for (const auto& c : t.conditions) {
    const Param* p = nullptr;
    for (const auto& q : params_)
      if (q.def->name == c.parameter) p = &q;
    if (!p) return false;
    // Greater and Less read the float of a float parameter and the int of the other types.
    float v = p->def->type == PT::Float ? p->f : float(p->i);
    switch (c.mode) {
      case AnimatorConditionMode::If:
        if (!p->b) return false;
        break;
      case AnimatorConditionMode::IfNot:
        if (p->b) return false;
        break;
      case AnimatorConditionMode::Greater:
        if (!(v > c.threshold)) return false;
        break;
      case AnimatorConditionMode::Less:
        if (!(v < c.threshold)) return false;
        break;
      case AnimatorConditionMode::Equals:
        // The threshold is stored as a float and cut to an int here, so 2.9 compares as 2.
        if (p->i != int(c.threshold)) return false;
        break;
      case AnimatorConditionMode::NotEqual:
        if (p->i == int(c.threshold)) return false;
        break;
    }
  }
  return true;
}

// Called only for a transition that fires, so a trigger set too early stays set until some
// transition uses it. Parameters are shared by the layers, which run in index order: a trigger
// used up by layer 0 is already off when layer 1 looks.
void Animator::ConsumeTriggers(const AnimatorStateTransition& t) {
  for (const auto& c : t.conditions)
    for (auto& p : params_)
      if (p.def->name == c.parameter && p.def->type == PT::Trigger) p.b = false;
}

// ---- states ----

namespace {
// Null for a missing controller or an index out of range, including the -1 of an idle run, so
// callers can pass a run's state unchecked.
const AnimatorState* StateDef(const AnimatorController* c, int layer, int state) {
  if (!c || layer < 0 || layer >= int(c->layers().size())) return nullptr;
  const auto& states = c->layers()[std::size_t(layer)].states;
  return state >= 0 && state < int(states.size()) ? &states[std::size_t(state)] : nullptr;
}
// Zero stands for no clip; code that divides by the length must test for it.
double ClipLength(const AnimatorState* s) { return s && s->clip ? s->clip->length() : 0.0; }
bool Loops(const AnimatorState* s) { return s && s->clip && s->clip->isLooping(); }
}  // namespace

AnimatorStateInfo Animator::InfoOf(int layer, const StateRun& run) const {
  AnimatorStateInfo info;
  const AnimatorState* s = StateDef(built_for_, layer, run.state);
  if (!s) return info;
  info.fullPathHash = s->fullPathHash;
  info.shortNameHash = s->nameHash;
  info.tagHash = AnimatorStringToHash(s->tag);
  double l = ClipLength(s);
  // Time is kept in clip seconds and is not wrapped, so 5 s into a 2 s looping clip gives 2.5.
  // Without a clip the state counts as played through once.
  info.normalizedTime = l > 0 ? float(run.time / l) : 1.0f;
  // Playing backwards does not make the length negative. A 3 s clip at a combined speed of 1.5
  // reports 2 s; at speed 0 the plain clip length is given instead of dividing by zero.
  float sp = std::abs(s->speed * speed);
  info.length = sp > 0 ? float(l / sp) : float(l);
  info.speed = s->speed * speed;
  info.loop = Loops(s);
  return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  // The queries build lazily too, so asking before the first frame reports the default state.
  const_cast<Animator*>(this)->EnsureBuilt();
  if (layer < 0 || layer >= layerCount()) return {};
  return InfoOf(layer, layers_[std::size_t(layer)].current);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
  const_cast<Animator*>(this)->EnsureBuilt();
  // Outside a fade there is no next state, and the caller gets a default info with zero hashes.
  if (layer < 0 || layer >= layerCount() || !layers_[std::size_t(layer)].inTransition()) return {};
  return InfoOf(layer, layers_[std::size_t(layer)].next);
}

bool Animator::IsInTransition(int layer) const {
  const_cast<Animator*>(this)->EnsureBuilt();
  return layer >= 0 && layer < layerCount() && layers_[std::size_t(layer)].inTransition();
}

float Animator::GetLayerWeight(int layer) const {
  const_cast<Animator*>(this)->EnsureBuilt();
  return layer >= 0 && layer < layerCount() ? layers_[std::size_t(layer)].weight : 0.0f;
}

void Animator::SetLayerWeight(int layer, float weight) {
  EnsureBuilt();
  if (layer >= 0 && layer < layerCount() && std::isfinite(weight))
    layers_[std::size_t(layer)].weight = std::clamp(weight, 0.0f, 1.0f);
}

// Reads the controller directly, as names need no runtime data; an unknown index gives an empty
// string.
std::string Animator::GetLayerName(int layer) const {
  const AnimatorController* c = runtimeAnimatorController.get();
  return c && layer >= 0 && layer < int(c->layers().size()) ? c->layers()[std::size_t(layer)].name : std::string();
}

int Animator::GetLayerIndex(std::string_view name) const {
  const AnimatorController* c = runtimeAnimatorController.get();
  if (c)
    for (std::size_t i = 0; i < c->layers().size(); ++i)
      if (c->layers()[i].name == name) return int(i);
  return -1;
}

// The instance lives in the runtime lists and is lost when the controller is rebuilt. Notices look
// the lists up on delivery, so a behaviour added to the default state before the first flush still
// hears its Enter.
void Animator::AddBehaviour(std::string_view state, std::shared_ptr<StateMachineBehaviour> behaviour, int layer) {
  EnsureBuilt();
  if (!built_for_ || layer < 0 || layer >= layerCount() || !behaviour) return;
  int s = built_for_->layers()[std::size_t(layer)].FindState(state);
  if (s < 0) {
    Log::Error("Animator.AddBehaviour: no state \"" + std::string(state) + "\" in layer " + std::to_string(layer));
    return;
  }
  layers_[std::size_t(layer)].behaviours[std::size_t(s)].push_back(std::move(behaviour));
}

// A negative `layer` searches the layers in order and the first match wins; otherwise only that
// layer is tried. An empty name means the search is by hash. On failure both the result and
// stateIndex are -1.
int Animator::ResolveLayer(std::string_view state, int hash, int layer, int& stateIndex) const {
  stateIndex = -1;
  const AnimatorController* c = built_for_;
  if (!c) return -1;
  for (int li = 0; li < int(c->layers().size()); ++li) {
    if (layer >= 0 && li != layer) continue;
    const auto& l = c->layers()[std::size_t(li)];
    stateIndex = state.empty() ? l.FindStateByHash(hash) : l.FindState(state);
    if (stateIndex >= 0) return li;
  }
  return -1;
}

// Changes state at once, with no fade. Every Enter needs its Exit, so a jump out of a running fade
// sends two: one for the source, and one for the destination, which had its Enter when the fade
// began.
void Animator::Switch(int layer, int to, float normalizedTime) {
  Layer& l = layers_[std::size_t(layer)];
  if (l.inTransition()) {
    notices_.push_back(Notice{Notice::Exit, layer, l.current.state, InfoOf(layer, l.current)});
    l.current = std::move(l.next);
    // Moving a StateRun leaves its integer state as it was, so `next` must be reset or the layer
    // would still count as fading.
    l.next = StateRun{};
  }
  notices_.push_back(Notice{Notice::Exit, layer, l.current.state, InfoOf(layer, l.current)});
  // The binding is kept across the change; SampleRun() finds that it belongs to another clip and
  // binds again.
  l.current.state = to;
  // A normalized time of 0.5 in a 2 s clip starts at 1 s. A state without a clip starts at 0.
  l.current.time = normalizedTime * ClipLength(StateDef(built_for_, layer, to));
  l.current.fresh = true;
  notices_.push_back(Notice{Notice::Enter, layer, to, InfoOf(layer, l.current)});
}

void Animator::Play(std::string_view state, int layer, float normalizedTime) {
  EnsureBuilt();
  int s;
  int li = ResolveLayer(state, 0, layer, s);
  if (li < 0) {
    Log::Error("Animator.Play: no state \"" + std::string(state) + "\"" +
               (built_for_ ? " in \"" + built_for_->name() + "\"" : " (no controller)"));
    return;
  }
  Switch(li, s, std::isfinite(normalizedTime) ? normalizedTime : 0);
  Bump();  // events of the playback left behind are dropped
}

void Animator::Play(int hash, int layer, float normalizedTime) {
  EnsureBuilt();
  int s;
  int li = ResolveLayer({}, hash, layer, s);
  if (li < 0) {
    Log::Error("Animator.Play: no state with hash " + std::to_string(hash));
    return;
  }
  Switch(li, s, std::isfinite(normalizedTime) ? normalizedTime : 0);
  Bump();  // events of the playback left behind are dropped
}

void Animator::StartTransition(int layer, int to, float duration, bool fixed, float offset) {
  Layer& l = layers_[std::size_t(layer)];
  const AnimatorState* from = StateDef(built_for_, layer, l.current.state);
  // A duration that is not fixed counts in source lengths: 0.25 of a 2 s clip in a state of speed
  // 2 is 0.25 s when the animator's own speed is 1. The lower bound keeps a speed of 0 from
  // dividing by zero.
  double seconds = fixed ? duration : duration * ClipLength(from) / std::max(1e-6f, std::abs(from ? from->speed * speed : speed));
  if (l.inTransition()) {
    // A new fade starts from the state being faded into.
    notices_.push_back(Notice{Notice::Exit, layer, l.current.state, InfoOf(layer, l.current)});
    l.current = std::move(l.next);
    l.next = StateRun{};
  }
  // Written so that NaN lands here as well as zero. A source without a clip has length 0, so a
  // relative fade from it also becomes a plain switch. Past this point fadeDuration is above zero,
  // which the division in Step() relies on.
  if (!(seconds > 0)) {
    Switch(layer, to, offset);
    return;
  }
  l.next.state = to;
  l.next.time = offset * ClipLength(StateDef(built_for_, layer, to));
  l.next.fresh = true;
  l.fadeDuration = seconds;
  l.fadeElapsed = 0;
  // Only the Enter is sent now; the source keeps playing and gets its Exit when the fade ends.
  notices_.push_back(Notice{Notice::Enter, layer, to, InfoOf(layer, l.next)});
}

void Animator::CrossFade(std::string_view state, float normalizedDuration, int layer, float normalizedTime) {
  EnsureBuilt();
  int s;
  int li = ResolveLayer(state, 0, layer, s);
  if (li < 0) {
    Log::Error("Animator.CrossFade: no state \"" + std::string(state) + "\"");
    return;
  }
  // A negative duration becomes 0, which StartTransition() treats as an immediate switch.
  StartTransition(li, s, std::max(0.0f, normalizedDuration), false, normalizedTime);
}

void Animator::CrossFadeInFixedTime(std::string_view state, float seconds, int layer, float normalizedTime) {
  EnsureBuilt();
  int s;
  int li = ResolveLayer(state, 0, layer, s);
  if (li < 0) {
    Log::Error("Animator.CrossFadeInFixedTime: no state \"" + std::string(state) + "\"");
    return;
  }
  StartTransition(li, s, std::max(0.0f, seconds), true, normalizedTime);
}

// ---- the frame ----

void Animator::AdvanceRun(int layer, StateRun& run, double dt) {
  const AnimatorState* s = StateDef(built_for_, layer, run.state);
  if (!s) return;
  double from = run.time;
  // The state's speed and the animator's multiply: dt 0.1 at speeds 2 and 0.5 moves the clip by
  // 0.1 s. The time may pass the clip's length, which exit times above 1 and normalizedTime count
  // on.
  double to = from + dt * s->speed * speed;
  // A clip that does not loop stops at its start when played backwards; a looping one may go below
  // zero.
  if (!Loops(s)) to = std::max(to, 0.0);
  if (fireEvents && s->clip && !s->clip->events().empty()) {
    // Scratch storage shared by the animators on a thread; it must be cleared on each use, and
    // keeps its capacity so that most frames allocate nothing.
    static thread_local std::vector<int> crossed;
    crossed.clear();
    CollectClipEvents(s->clip->events(), s->clip->length(), Loops(s) ? WrapMode::Loop : WrapMode::ClampForever, from,
                      to, run.fresh, crossed, s->clip->name());
    if (MotionSystem* m = MotionSystem::current())
      for (int i : crossed) m->QueueEvent(this, this, s->clip->events()[std::size_t(i)]);
  }
  // Cleared only after the events were collected, since CollectClipEvents() is told whether this
  // is the run's first advance.
  run.fresh = false;
  run.time = to;
}

void Animator::SampleRun(StateRun& run, int layer, float weight) {
  const AnimatorState* s = StateDef(built_for_, layer, run.state);
  GameObject* go = gameObject();
  // A weight of zero writes nothing, so a fade's destination leaves no mark in the frame the fade
  // starts.
  if (!s || !s->clip || !go || s->clip->curves().empty() || weight <= 0) return;
  if (!run.binding) run.binding = std::make_unique<ClipBinding>();
  // Resolving paths and properties is done only when the clip, its curves or the object changed,
  // not on each frame.
  if (!run.binding->IsFor(*s->clip, *go)) run.binding->Bind(*go, *s->clip);
  double l = s->clip->length();
  run.binding->Apply(*s->clip, float(WrapTime(run.time, l, Loops(s) ? WrapMode::Loop : WrapMode::Once)), weight);
}

// Works in two sweeps: first times and transitions are settled for the layers, then the poses are
// written. Sampling thus sees the states as they stand at the end of the frame, and higher layers
// are applied over lower ones.
void Animator::Step(float dt) {
  EnsureBuilt();
  if (!built_for_) return;
  const AnimatorController* c = built_for_;
  for (int li = 0; li < layerCount(); ++li) {
    Layer& l = layers_[std::size_t(li)];
    const auto& def = c->layers()[std::size_t(li)];
    if (l.current.state < 0) continue;
    // Where the source state is before and after this frame, for exit times.
    const AnimatorState* cur = StateDef(c, li, l.current.state);
    double len = ClipLength(cur);
    // Must be read before AdvanceRun() moves the time, as the looping exit test needs both ends of
    // the frame. Without a clip both ends are 1, so exit times up to 1 count as reached.
    double before = len > 0 ? l.current.time / len : 1;
    AdvanceRun(li, l.current, dt);
    double after = len > 0 ? l.current.time / len : 1;
    if (l.inTransition()) {
      AdvanceRun(li, l.next, dt);
      l.fadeElapsed += double(dt) * speed;
    } else {
      // Any-state transitions first, then the current state's, in order.
      for (int pass = 0; pass < 2 && !l.inTransition(); ++pass) {
        for (const auto& t : def.transitions) {
          bool any = t.from == AnimatorStateTransition::kAnyState;
          // Pass 0 takes only the any-state transitions, pass 1 only those leaving the current
          // state.
          if (pass == 0 ? !any : (any || t.from != l.current.state)) continue;
          // Without this an any-state transition whose conditions stay true would restart its own
          // destination over and over.
          if (any && t.to == l.current.state && !t.canTransitionToSelf) continue;
          if (t.hasExitTime) {
            bool reached;
            if (t.exitTime < 1 && Loops(cur)) {
              // Once a pass, at the fraction.
              double k = std::floor(after - t.exitTime);
              reached = k >= 0 && before < t.exitTime + k && t.exitTime + k <= after;
            } else {
              // From 1 up, or for a clip that does not loop, the exit time is a total to reach. It
              // stays reached, so conditions that become true later can still fire the transition.
              reached = after >= t.exitTime;
            }
            if (!reached) continue;
          }
          if (!Conditions(t)) continue;
          ConsumeTriggers(t);
          int startedFrom = l.current.state;
          StartTransition(li, t.to, t.duration, t.hasFixedDuration, t.offset);
          (void)startedFrom;
          break;
        }
      }
    }
    if (l.inTransition() && l.fadeElapsed >= l.fadeDuration) {
      // The fade is over: the source gets the Exit held back since the start, and the destination,
      // already entered, becomes current without a second Enter.
      notices_.push_back(Notice{Notice::Exit, li, l.current.state, InfoOf(li, l.current)});
      l.current = std::move(l.next);
      l.next = StateRun{};
    }
  }
  // Sampling, layer by layer, weighted.
  for (int li = 0; li < layerCount(); ++li) {
    Layer& l = layers_[std::size_t(li)];
    // Layer 0 is the base the others blend over, so its stored weight is not used here.
    float w = li == 0 ? 1.0f : l.weight;
    // The order makes the blend: the source is written first and the destination is mixed over it.
    // With a source value of 10, a destination value of 20 and a quarter of the fade done on layer
    // 0, the result is 12.5.
    SampleRun(l.current, li, w);
    if (l.inTransition()) SampleRun(l.next, li, w * float(std::clamp(l.fadeElapsed / l.fadeDuration, 0.0, 1.0)));
  }
}

// Calls one kind of callback on the behaviours of a state, by index and
// re-checked each time: a callback may add behaviours, change the controller
// or destroy the animator. False once the animator is gone.
bool Animator::CallBehaviours(const Ref<Animator>& self, int kind, int layer, int state, const AnimatorStateInfo& info) {
  for (std::size_t i = 0;; ++i) {
    if (!self) return false;
    // A callback may have set a controller with fewer layers or states, so the indices are tested
    // on each round, and only after `self` shows that the animator still exists.
    if (layer >= layerCount()) return true;
    const auto& lists = layers_[std::size_t(layer)].behaviours;
    if (state < 0 || state >= int(lists.size()) || i >= lists[std::size_t(state)].size()) return true;
    // Holding a copy keeps the behaviour alive while it runs, even if its own callback rebuilds
    // the layers and empties the list.
    std::shared_ptr<StateMachineBehaviour> b = lists[std::size_t(state)][i];
    try {
      if (kind == Notice::Enter)
        b->OnStateEnter(*this, info, layer);
      else if (kind == Notice::Exit)
        b->OnStateExit(*this, info, layer);
      else
        b->OnStateUpdate(*this, info, layer);
    } catch (const std::exception& e) {
      // Logging here lets the remaining behaviours of the state still be called.
      Log::Exception(e);
    }
  }
}

void Animator::FlushNotices() {
  if (flushing_) return;  // a callback advancing the animator: the outer flush goes on
  flushing_ = true;
  Ref<Animator> self(this);
  // A callback may change state and queue more notices, which the next round picks up. The limit
  // of 8 stops two states that keep playing each other from hanging the frame; what is left after
  // it is discarded.
  for (int round = 0; round < 8 && !notices_.empty(); ++round) {
    // Callbacks add to notices_, and a rebuild clears it, so the loop walks the swapped-out batch_
    // instead, which stays put while it is being read.
    std::swap(notices_, batch_);
    for (const Notice& n : batch_) {
      // On false the animator is destroyed, so the function leaves without touching a member,
      // flushing_ included.
      if (!CallBehaviours(self, n.kind, n.layer, n.state, n.info)) return;
      (n.kind == Notice::Enter ? onStateEnter : onStateExit)
          .InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, n.layer, n.info.shortNameHash);
      if (!self) return;
    }
    batch_.clear();
  }
  notices_.clear();
  // Updates go to the states current after the enters and exits.
  for (int li = 0; li < layerCount(); ++li) {
    // While fading, both source and destination get an update, source first. The layer count is
    // tested again because the first callback may have shrunk it.
    for (int which = 0; which < 2 && li < layerCount(); ++which) {
      const Layer& l = layers_[std::size_t(li)];
      const StateRun& run = which == 0 ? l.current : l.next;
      if (run.state < 0) continue;
      // Kind 2 is neither Enter nor Exit, so CallBehaviours() falls through to OnStateUpdate().
      // State changes made in an update wait in notices_ for the next flush.
      if (!CallBehaviours(self, 2, li, run.state, InfoOf(li, run))) return;
    }
  }
  flushing_ = false;
}

void Animator::Advance(float dt) {
  // A NaN or infinite step would stay in the accumulated times for good, so it is dropped whole.
  if (!std::isfinite(dt)) return;
  Step(dt);
  if (MotionSystem* m = MotionSystem::current()) m->Deliver();
  FlushNotices();
}

// Exceptions from handlers are caught one by one and logged, so they do not reach whoever delivers
// the event.
void Animator::EventDelivered(const AnimationEvent& e) const {
  if (!onEvent.empty())
    onEvent.InvokeEach([](std::exception_ptr x) { Log::Exception(x); }, e.functionName, e.parameter, e.intParameter,
                       e.floatParameter);
}

}  // namespace engine
