#pragma once
// A clip player: the Animation component plays one of its clips at a time,
// samples the clip's curves onto the object and the objects below it, and
// calls the clip's events as the playhead crosses them. Players advance in
// the frame after routines and timers (engine/anim/motion_system.h), on game
// time or unscaled time; events are delivered after every player sampled.
//
// Event rule: an advance from t0 to t1 fires each event whose time lies in
// (t0, t1] (playing forwards) or [t1, t0) (backwards), once per crossing
// however large the step: a looping clip fires a key once per pass, a
// ping-pong clip once per leg (a key at a turning point once per turn). The
// first advance after Play also includes t0, so a key at 0 fires. Seeking
// (time, normalizedTime, JumpToEnd, Sample) fires nothing; Play, Stop and
// seeking drop the player's events still queued in this frame.
//
//   auto* anim = go->AddComponent<engine::Animation>();
//   anim->AddClip(clip, "open");
//   anim->Play("open");
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animation_curve.h"
#include "engine/anim/clip_binding.h"
#include "engine/assets/asset_types.h"
#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {

class Animation;

// Which clock advances a player: game time (scaled, stops at time scale 0)
// or unscaled time.
enum class AnimatorUpdateMode { Normal, UnscaledTime };
BOOST_DESCRIBE_ENUM(AnimatorUpdateMode, Normal, UnscaledTime)

// Something that queues clip events: the queue drops an event whose source
// changed its playback generation (Play, Stop, a seek) since it was queued.
class MotionEventSource {
 public:
  virtual unsigned eventGeneration() const = 0;
  // After the event's message was sent to the object's components.
  virtual void EventDelivered(const AnimationEvent& /*event*/) const {}

 protected:
  ~MotionEventSource() = default;
};

// One clip of an Animation and where it is in it.
class AnimationState final : public Object {
 public:
  AnimationState(Animation* owner, std::string name, Ref<AnimationClip> clip);
  ~AnimationState() override;

  AnimationClip* clip() const { return clip_.get(); }
  // Seconds.
  float length() const;
  // Seconds since the start; grows past the length for looping modes.
  double time() const { return time_; }
  void SetTime(double seconds);
  // time / length (past 1 for a second pass); 0 for a clip of no length.
  float normalizedTime() const;
  void SetNormalizedTime(float value);
  float speed() const { return speed_; }
  void SetSpeed(float s);
  // Default takes the clip's mode, then the Animation's, then Once.
  WrapMode wrapMode() const { return wrap_mode_; }
  void SetWrapMode(WrapMode mode) { wrap_mode_ = mode; }
  WrapMode effectiveWrapMode() const;
  bool isPlaying() const { return playing_; }

 private:
  friend class Animation;
  WrapMode ModeWith(const AnimationClip* clip) const;
  Animation* owner_;
  Ref<AnimationClip> clip_;
  double time_ = 0;
  float speed_ = 1;
  WrapMode wrap_mode_ = WrapMode::Default;
  bool playing_ = false;
  bool fresh_ = true;  // the next advance includes its start time
  ClipBinding binding_;
};

class Animation : public Component, public MotionEventSource {
 public:
  Animation();
  Animation(const Animation& other);
  ~Animation() override;

  // The default clip, played by Play() and on enable when playAutomatically.
  Ref<AnimationClip> clip;
  // Further clips, each under its own name.
  std::vector<Ref<AnimationClip>> clips;
  bool playAutomatically = true;
  // For clips whose own mode is Default.
  WrapMode wrapMode = WrapMode::Default;
  AnimatorUpdateMode updateMode = AnimatorUpdateMode::Normal;

  // Plays the default clip / the named one from its start, stopping the one
  // playing. False when there is no such clip.
  bool Play();
  bool Play(std::string_view name);
  // Stops and rewinds every state / the named one.
  void Stop();
  void Stop(std::string_view name);
  void Rewind();
  void Rewind(std::string_view name);
  // Applies the current state's curves at its time now (nothing fires).
  void Sample();
  // Moves the current state to its end (its start when playing backwards)
  // and samples it there; nothing fires. A Once clip then ends on the next
  // advance.
  void JumpToEnd();

  bool isPlaying() const;
  bool IsPlaying(std::string_view name) const;

  // Adds `clip` under `name` (replacing a state of that name).
  void AddClip(AnimationClip* clip, std::string name);
  void RemoveClip(std::string_view name);
  int GetClipCount() const;
  // The state of the named clip, or null.
  AnimationState* GetState(std::string_view name);
  // The state playing (or the last one played), or null.
  AnimationState* currentState() const;

  // Advances the current state by `dt` seconds of its clock, as a frame does,
  // and delivers its events (at once outside the frame's animation step).
  void Advance(float dt);

  // Each clip event as it is delivered, for scripts: function name, string,
  // int and float argument.
  Event<std::string, std::string, int, float> onEvent;

  unsigned eventGeneration() const override { return generation_; }
  void EventDelivered(const AnimationEvent& event) const override;

  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(Animation, (), (clip, clips, playAutomatically, wrapMode, updateMode), (), ())

 private:
  friend class AnimationState;
  friend class MotionSystem;
  void EnsureStates();
  AnimationState* FindState(std::string_view name) const;
  AnimationState* StateFor(std::string_view name);
  void StartState(AnimationState* s);
  // The frame's advance: moves time, samples, queues events.
  void Step(float dt);
  void SampleState(AnimationState& s);
  void SampleClip(AnimationState& s, const AnimationClip& clip, WrapMode mode);
  void Bump() { ++generation_; }

  std::vector<std::unique_ptr<AnimationState>> states_;
  std::vector<std::pair<std::string, Ref<AnimationClip>>> added_;
  AnimationState* current_ = nullptr;
  unsigned generation_ = 0;
  int system_index_ = -1;
};

}  // namespace engine
