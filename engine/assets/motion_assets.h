#pragma once
// Animator controllers and timelines as data (assets ".controller" and
// ".playable", JSON; see docs/animation.md). engine/anim plays them. Both
// carry their animation clips inline, so one file is the whole asset.
#include <boost/describe/enum.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_types.h"

namespace engine {

// The 32-bit name hash of parameters and states (FNV-1a of the UTF-8 bytes).
int AnimatorStringToHash(std::string_view name);

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };
BOOST_DESCRIBE_ENUM(AnimatorControllerParameterType, Float, Int, Bool, Trigger)

struct AnimatorControllerParameter {
  std::string name;
  int nameHash = 0;
  AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
};

enum class AnimatorConditionMode { If = 1, IfNot = 2, Greater = 3, Less = 4, Equals = 6, NotEqual = 7 };
BOOST_DESCRIBE_ENUM(AnimatorConditionMode, If, IfNot, Greater, Less, Equals, NotEqual)

struct AnimatorCondition {
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  std::string parameter;
  float threshold = 0;
};

struct AnimatorStateTransition {
  static constexpr int kAnyState = -1;
  int from = kAnyState;  // state index in the layer, or any state
  int to = 0;
  bool hasExitTime = false;
  float exitTime = 1;        // normalized time of the source state
  float duration = 0;        // of the cross-fade: seconds, or source lengths without fixed duration
  bool hasFixedDuration = true;
  float offset = 0;          // normalized start time of the destination
  bool canTransitionToSelf = false;  // for transitions from any state
  std::vector<AnimatorCondition> conditions;
};

struct AnimatorState {
  std::string name;
  int nameHash = 0;      // of the name
  int fullPathHash = 0;  // of "Layer.name"
  std::string tag;
  std::shared_ptr<AnimationClip> clip;  // may be null: an empty state of length 0
  float speed = 1;
  // Registered state-machine behaviours, by name, made for each animator.
  std::vector<std::string> behaviours;
};

struct AnimatorControllerLayer {
  std::string name;
  float defaultWeight = 1;
  int defaultState = 0;
  std::vector<AnimatorState> states;
  std::vector<AnimatorStateTransition> transitions;

  int FindState(std::string_view stateName) const;  // by name or full path; -1 when none
  int FindStateByHash(int hash) const;              // by name hash or full-path hash
};

class AnimatorController : public Object {
 public:
  explicit AnimatorController(std::string name = "Controller") : Object(std::move(name)) {}

  std::vector<AnimatorControllerParameter>& parameters() { return parameters_; }
  const std::vector<AnimatorControllerParameter>& parameters() const { return parameters_; }
  std::vector<AnimatorControllerLayer>& layers() { return layers_; }
  const std::vector<AnimatorControllerLayer>& layers() const { return layers_; }

  // Every distinct clip of every state, in layer and state order.
  std::vector<AnimationClip*> animationClips() const;
  // Fills in the hashes after a change made in code.
  void UpdateHashes();

 private:
  std::vector<AnimatorControllerParameter> parameters_;
  std::vector<AnimatorControllerLayer> layers_;
};

enum class TimelineTrackType { Activation, Animation, Signal, Script };
BOOST_DESCRIBE_ENUM(TimelineTrackType, Activation, Animation, Signal, Script)

struct TimelineClip {
  std::string displayName;
  double start = 0;
  double duration = 0;
  double clipIn = 0;  // seconds into the animation clip at the start
  float speed = 1;
  std::shared_ptr<AnimationClip> animationClip;  // animation tracks
  std::string behaviour;                          // script tracks: a registered behaviour
  boost::json::object data;                       // script tracks: the behaviour's settings
  double end() const { return start + duration; }
};

struct TimelineTrack {
  std::string name;
  TimelineTrackType type = TimelineTrackType::Activation;
  bool muted = false;
  std::vector<TimelineClip> clips;      // sorted by start
  std::vector<AnimationEvent> markers;  // signal tracks: messages at times, sorted
};

class TimelineAsset : public Object {
 public:
  explicit TimelineAsset(std::string name = "Timeline") : Object(std::move(name)) {}

  std::vector<TimelineTrack>& tracks() { return tracks_; }
  const std::vector<TimelineTrack>& tracks() const { return tracks_; }
  const TimelineTrack* FindTrack(std::string_view trackName) const;
  // Seconds: the given duration, or the end of the last clip or marker.
  double duration() const;
  void SetDuration(double seconds) { duration_ = seconds > 0 ? seconds : 0; }

 private:
  double duration_ = 0;
  std::vector<TimelineTrack> tracks_;
};

}  // namespace engine
