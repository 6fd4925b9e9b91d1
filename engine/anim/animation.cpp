/*
 * Plays one clip at a time on a game object. States are built lazily, one per clip name, and
 * current_ points at the one last started. Each advance goes through Step, which moves the time,
 * queues the events crossed with the MotionSystem and then samples the curves through the state's
 * binding. Starting, stopping, rewinding and seeking raise a generation number, by which the queue
 * recognises events that have gone stale.
 */
#include "engine/anim/animation.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/clip_binding.h"
#include "engine/anim/clip_events.h"
#include "engine/anim/motion_system.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/runtime/time.h"

namespace engine {

// ---- AnimationState ----

AnimationState::AnimationState(Animation* owner, std::string name, Ref<AnimationClip> clip)
    : Object(std::move(name)), owner_(owner), clip_(std::move(clip)) {}

AnimationState::~AnimationState() = default;

float AnimationState::length() const {
  const AnimationClip* c = clip_.get();
  return c ? c->length() : 0.0f;
}

// A time that is not finite is ignored, so time_ stays usable for sampling. Clearing fresh_ makes
// the next advance leave out its start: after a seek to 1.0, an event at exactly 1.0 does not fire
// when playing on.
void AnimationState::SetTime(double seconds) {
  if (!std::isfinite(seconds)) return;
  time_ = seconds;
  fresh_ = false;
  owner_->Bump();
}

float AnimationState::normalizedTime() const {
  float l = length();
  return l > 0 ? float(time_ / l) : 0.0f;
}

// Goes through SetTime and so counts as a seek. With a clip of 2 seconds, 1.5 becomes 3 seconds;
// without a clip the length is 0 and so is the time.
void AnimationState::SetNormalizedTime(float value) { SetTime(double(value) * length()); }

void AnimationState::SetSpeed(float s) {
  if (std::isfinite(s)) speed_ = s;
}

WrapMode AnimationState::effectiveWrapMode() const { return ModeWith(clip_.get()); }

WrapMode AnimationState::ModeWith(const AnimationClip* c) const {
  WrapMode m = wrap_mode_;
  if (m == WrapMode::Default && c) m = c->wrapMode();
  if (m == WrapMode::Default) m = owner_->wrapMode;
  if (m == WrapMode::Default) m = WrapMode::Once;
  return m;
}

// ---- Animation ----

Animation::Animation() = default;

// A copy plays nothing yet: it has the same clips and settings.
Animation::Animation(const Animation& other)
    : Component(other),
      clip(other.clip),
      clips(other.clips),
      playAutomatically(other.playAutomatically),
      wrapMode(other.wrapMode),
      updateMode(other.updateMode),
      added_(other.added_) {}

Animation::~Animation() = default;

// Joins the motion system before playing, so a clip started here is already among the players it
// advances.
void Animation::OnEnable() {
  if (MotionSystem* m = MotionSystem::current()) m->Add(this);
  if (playAutomatically && clip) Play();
}

void Animation::OnDisable() {
  if (MotionSystem* m = MotionSystem::current()) m->Remove(this);
}

// Creates the states that are still missing and keeps existing ones with their time and speed. The
// first clip to claim a name wins, in the order default clip, clips, added clips; a state made
// earlier by AddClip comes before all three.
void Animation::EnsureStates() {
  auto ensure = [&](const std::string& name, const Ref<AnimationClip>& c) {
    if (!c || FindState(name)) return;
    states_.push_back(std::make_unique<AnimationState>(this, name, c));
  };
  if (clip) ensure(clip->name(), clip);
  for (const auto& c : clips)
    if (c) ensure(c->name(), c);
  for (const auto& [name, c] : added_) ensure(name, c);
}

AnimationState* Animation::FindState(std::string_view name) const {
  for (const auto& s : states_)
    if (s->name() == name) return s.get();
  return nullptr;
}

// Looks first and builds states only on a miss, so clips put in the public fields later are still
// found. A state whose clip is gone counts as missing.
AnimationState* Animation::StateFor(std::string_view name) {
  AnimationState* s = FindState(name);
  if (!s) {
    EnsureStates();
    s = FindState(name);
  }
  return s && s->clip() ? s : nullptr;
}

AnimationState* Animation::GetState(std::string_view name) { return StateFor(name); }

AnimationState* Animation::currentState() const { return current_; }

bool Animation::Play() {
  AnimationClip* c = clip.get();
  return c && Play(c->name());
}

bool Animation::Play(std::string_view name) {
  AnimationState* s = StateFor(name);
  if (!s) return false;
  StartState(s);
  return true;
}

// Clears every playing flag first, which keeps at most one state playing. Backwards play starts at
// the end: at speed -1 a clip of 2 seconds starts at 2.
void Animation::StartState(AnimationState* s) {
  for (auto& other : states_) other->playing_ = false;
  s->time_ = s->speed_ < 0 ? s->length() : 0.0;
  s->fresh_ = true;
  s->playing_ = true;
  current_ = s;
  Bump();
}

// current_ is kept, so Sample and currentState still work on the stopped state.
void Animation::Stop() {
  for (auto& s : states_) {
    s->playing_ = false;
    s->time_ = 0;
    s->fresh_ = true;
  }
  Bump();
}

void Animation::Stop(std::string_view name) {
  if (AnimationState* s = FindState(name)) {
    s->playing_ = false;
    s->time_ = 0;
    s->fresh_ = true;
    Bump();
  }
}

void Animation::Rewind() {
  for (auto& s : states_) {
    s->time_ = 0;
    s->fresh_ = true;
  }
  Bump();
}

void Animation::Rewind(std::string_view name) {
  if (AnimationState* s = FindState(name)) {
    s->time_ = 0;
    s->fresh_ = true;
    Bump();
  }
}

void Animation::Sample() {
  if (current_) SampleState(*current_);
}

void Animation::JumpToEnd() {
  if (!current_) return;
  current_->SetTime(current_->speed_ < 0 ? 0.0 : double(current_->length()));
  SampleState(*current_);
}

bool Animation::isPlaying() const { return current_ && current_->playing_; }

bool Animation::IsPlaying(std::string_view name) const {
  AnimationState* s = FindState(name);
  return s && s->playing_;
}

void Animation::AddClip(AnimationClip* c, std::string name) {
  if (!c) return;
  for (auto it = states_.begin(); it != states_.end(); ++it)
    if ((*it)->name() == name) {
      // Must be cleared before the erase, which destroys the state current_ points to.
      if (current_ == it->get()) current_ = nullptr;
      states_.erase(it);
      break;
    }
  std::erase_if(added_, [&](const auto& a) { return a.first == name; });
  added_.emplace_back(name, Ref<AnimationClip>(c));
  // Comes last because it moves name away. The entry in added_ is what a copied component rebuilds
  // this state from.
  states_.push_back(std::make_unique<AnimationState>(this, std::move(name), Ref<AnimationClip>(c)));
}

void Animation::RemoveClip(std::string_view name) {
  std::erase_if(added_, [&](const auto& a) { return a.first == name; });
  std::erase_if(clips, [&](const Ref<AnimationClip>& c) { return c && c->name() == name; });
  for (auto it = states_.begin(); it != states_.end(); ++it)
    if ((*it)->name() == name) {
      if (current_ == it->get()) current_ = nullptr;
      states_.erase(it);
      Bump();
      return;
    }
}

int Animation::GetClipCount() const {
  // States are built on demand, so the count has to create them first even though the method is
  // const.
  const_cast<Animation*>(this)->EnsureStates();
  int n = 0;
  for (const auto& s : states_)
    if (s->clip()) ++n;
  return n;
}

void Animation::SampleState(AnimationState& s) {
  if (AnimationClip* c = s.clip()) SampleClip(s, *c, s.effectiveWrapMode());
}

void Animation::SampleClip(AnimationState& s, const AnimationClip& c, WrapMode mode) {
  GameObject* go = gameObject();
  if (!go || c.curves().empty()) return;
  // The binding is kept between samples and rebuilt only when the clip or the object differs.
  if (!s.binding_.IsFor(c, *go)) s.binding_.Bind(*go, c);
  s.binding_.Apply(c, float(WrapTime(s.time_, c.length(), mode)));
}

void Animation::Advance(float dt) {
  Step(dt);
  if (MotionSystem* m = MotionSystem::current()) m->Deliver();
}

void Animation::Step(float dt) {
  AnimationState* s = current_;
  if (!s || !s->playing_ || !std::isfinite(dt)) return;
  AnimationClip* c = s->clip();
  if (!c) {
    s->playing_ = false;
    return;
  }
  WrapMode mode = s->ModeWith(c);
  double l = c->length();
  // A clip without length has nothing to repeat, so it is played as Once and ends on its next
  // forward step.
  if (!(l > 0) && (mode == WrapMode::Loop || mode == WrapMode::PingPong)) mode = WrapMode::Once;
  double from = s->time_;
  double to = from + double(dt) * double(s->speed_);
  bool ends = false;
  // With length 2, time 1.9, speed 1 and a step of 0.25, the target 2.15 is cut to 2 and the clip
  // ends.
  if (mode == WrapMode::Once) {
    if (s->speed_ >= 0 && to >= l) {
      to = l;
      ends = true;
    } else if (s->speed_ < 0 && to <= 0) {
      to = 0;
      ends = true;
    }
  } else if (mode == WrapMode::ClampForever) {
    // Only the lower side is held. Time may grow past the length; WrapTime clamps it when
    // sampling.
    to = std::max(to, 0.0);
  }
  const auto& events = c->events();
  if (!events.empty()) {
    MotionSystem* m = MotionSystem::current();
    // Reused between steps to save an allocation, so it must be cleared each time.
    static thread_local std::vector<int> crossed;
    crossed.clear();
    // Runs before fresh_ and time_ are updated, since it needs the old start and whether that
    // start counts.
    CollectClipEvents(events, l, mode, from, to, s->fresh_, crossed, c->name());
    if (m)
      for (int i : crossed) m->QueueEvent(this, this, events[static_cast<std::size_t>(i)]);
  }
  s->fresh_ = false;
  s->time_ = to;
  SampleClip(*s, *c, mode);
  if (ends) {
    // Held on its last frame; the next Play starts over.
    s->playing_ = false;
  }
}

void Animation::EventDelivered(const AnimationEvent& e) const {
  // The script event gets the handler that logs an exception, along with the event's name and its
  // three arguments.
  if (!onEvent.empty())
    onEvent.InvokeEach([](std::exception_ptr x) { Log::Exception(x); }, e.functionName, e.parameter, e.intParameter,
                       e.floatParameter);
}

}  // namespace engine
