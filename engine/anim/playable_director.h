#pragma once
// The timeline player: a PlayableDirector plays a TimelineAsset, whose
// tracks are bound by name to scene objects. Activation tracks show their
// object while one of their clips covers the playhead; animation tracks
// sample their clips onto their object (and fire the clips' events);
// signal tracks send their markers' messages to their object (the
// director's own when unbound) as the playhead crosses them, once per
// crossing; script tracks run a registered PlayableBehaviour per clip.
// Everything that calls outside code (activation, signals, behaviours)
// runs after the animation step sampled, in track and time order.
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/assets/motion_assets.h"
#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {

class PlayableDirector;
struct ClipBinding;

enum class DirectorWrapMode { Hold, Loop, None };
BOOST_DESCRIBE_ENUM(DirectorWrapMode, Hold, Loop, None)
enum class DirectorUpdateMode { GameTime, UnscaledGameTime, Manual };
BOOST_DESCRIBE_ENUM(DirectorUpdateMode, GameTime, UnscaledGameTime, Manual)
enum class PlayState { Paused, Playing };
BOOST_DESCRIBE_ENUM(PlayState, Paused, Playing)

struct TimelineBinding {
  std::string track;
  Ref<GameObject> object;
};
BOOST_DESCRIBE_STRUCT(TimelineBinding, (), (track, object))

// What a script track's clip does. Made per clip when the director starts
// playing an asset, from a registered factory given the clip's "data".
class PlayableBehaviour {
 public:
  virtual ~PlayableBehaviour() = default;
  // The playhead entered the clip (or play resumed inside it).
  virtual void OnBehaviourPlay(PlayableDirector& /*director*/, GameObject* /*bound*/, const TimelineClip& /*clip*/) {}
  // Each frame inside the clip: seconds since its start.
  virtual void ProcessFrame(PlayableDirector& /*director*/, GameObject* /*bound*/, const TimelineClip& /*clip*/,
                            double /*localTime*/) {}
  // The playhead left the clip, or the director paused or stopped.
  virtual void OnBehaviourPause(PlayableDirector& /*director*/, GameObject* /*bound*/, const TimelineClip& /*clip*/) {}

  using Factory = std::unique_ptr<PlayableBehaviour> (*)(const boost::json::object& data);
  static void Register(std::string name, Factory factory);
  static std::unique_ptr<PlayableBehaviour> Create(std::string_view name, const boost::json::object& data);
};

class PlayableDirector : public Component, public MotionEventSource {
 public:
  PlayableDirector();
  PlayableDirector(const PlayableDirector& other);
  ~PlayableDirector() override;

  Ref<TimelineAsset> playableAsset;
  bool playOnAwake = true;
  DirectorWrapMode extrapolationMode = DirectorWrapMode::None;
  DirectorUpdateMode timeUpdateMode = DirectorUpdateMode::GameTime;
  double initialTime = 0;
  std::vector<TimelineBinding> bindings;

  // From the current time when paused, else from initialTime.
  void Play();
  void Play(TimelineAsset* asset);
  void Pause();
  void Resume();
  // Back to initialTime, paused; active script clips pause.
  void Stop();
  // Applies the timeline at the current time (nothing crossed fires).
  void Evaluate();

  double time() const { return time_; }
  // A seek: nothing between fires.
  void SetTime(double seconds);
  double duration() const;
  PlayState state() const { return playing_ ? PlayState::Playing : PlayState::Paused; }

  void SetGenericBinding(std::string_view track, GameObject* object);
  GameObject* GetGenericBinding(std::string_view track) const;

  Event<> played;
  Event<> paused;
  Event<> stopped;

  // Advances by dt seconds of the director's clock, as a frame does (also in
  // Manual mode), and delivers what it crossed.
  void Advance(double dt);

  // Each clip event (signal marker) as it is delivered, for scripts:
  // function name, string, int and float argument.
  Event<std::string, std::string, int, float> onEvent;

  unsigned eventGeneration() const override { return generation_; }
  void EventDelivered(const AnimationEvent& event) const override;

  void OnEnable() override;
  void OnDisable() override;
  void RemapReferences(const ObjectRemap& remap) override;

  BOOST_DESCRIBE_CLASS(PlayableDirector, (),
                       (playableAsset, playOnAwake, extrapolationMode, timeUpdateMode, initialTime, bindings), (), ())

 private:
  friend class MotionSystem;
  struct ClipRun {
    std::unique_ptr<PlayableBehaviour> behaviour;
    std::unique_ptr<ClipBinding> binding;
    bool active = false;
  };
  struct Notice {
    enum Kind { Activate, Deactivate, BehaviourPlay, BehaviourFrame, BehaviourPause, Played, Paused, Stopped } kind;
    int track = -1;
    int clip = -1;
    double localTime = 0;
  };

  void Prepare();
  void Step(float dt, float udt);
  void Move(double from, double to, bool fresh);
  void EvaluateAt(double t, double from, bool fresh, bool fire);
  void PauseActive();
  void FlushNotices();
  void Bump() { ++generation_; }

  const TimelineAsset* prepared_for_ = nullptr;
  std::vector<std::vector<ClipRun>> runs_;  // per track, per clip
  std::vector<int> warned_;                 // tracks whose missing binding was logged
  std::vector<Notice> notices_;
  double time_ = 0;
  bool playing_ = false;
  bool fresh_ = true;
  unsigned generation_ = 0;
  int system_index_ = -1;
};

}  // namespace engine
