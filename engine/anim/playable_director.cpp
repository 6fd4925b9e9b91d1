/*
 * Plays a timeline asset by moving a time along its tracks and turning each move into poses,
 * queued events and notices. Step and Advance work out the move, Move hands it to EvaluateAt, and
 * EvaluateAt reads the per-clip state in runs_, which Prepare must have built for the current
 * asset. Animation poses are written at once, while clip events and markers go to the MotionSystem
 * queue. Calls that run outside code, such as SetActive, behaviours and the played, paused and
 * stopped signals, wait as notices until FlushNotices hands them to Deliver.
 */
#include "engine/anim/playable_director.h"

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
// A function-local static is built on first use, so a behaviour may register itself while other
// static objects are still being initialised.
NamedFactories<PlayableBehaviour::Factory>& Factories() {
  static NamedFactories<PlayableBehaviour::Factory> t;
  return t;
}
}  // namespace

// Registering a name again replaces the earlier factory.
void PlayableBehaviour::Register(std::string name, Factory factory) { Factories().Set(std::move(name), factory); }

// Null for a name nobody registered; Prepare logs that, and EvaluateAt then skips the clip.
std::unique_ptr<PlayableBehaviour> PlayableBehaviour::Create(std::string_view name, const boost::json::object& data) {
  Factory f = Factories().Get(name);
  return f ? f(data) : nullptr;
}

namespace {
// Clips of the behaviour "Script": the director's onScriptClip tells scripts.
class ScriptClip : public PlayableBehaviour {
 public:
  explicit ScriptClip(std::string track) : track_(std::move(track)) {}
  void OnBehaviourPlay(PlayableDirector& d, GameObject*, const TimelineClip& c) override { Tell(d, c, "play", 0); }
  void ProcessFrame(PlayableDirector& d, GameObject*, const TimelineClip& c, double t) override { Tell(d, c, "frame", t); }
  void OnBehaviourPause(PlayableDirector& d, GameObject*, const TimelineClip& c) override {
    Tell(d, c, "pause", c.duration);
  }

 private:
  // The time told is 0 for "play", seconds since the clip's start for "frame" and the clip's
  // duration for "pause". With no listeners it returns before building the strings.
  void Tell(PlayableDirector& d, const TimelineClip& c, const char* phase, double t) {
    if (!d.onScriptClip.empty())
      d.onScriptClip.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, track_, c.displayName,
                                std::string(phase), t);
  }
  std::string track_;
};
}  // namespace

PlayableDirector::PlayableDirector() = default;
// Copies the settings but no playback state. A copied system_index_ would make MotionSystem::AddTo
// take the copy for a player already in its list and never step it.
PlayableDirector::PlayableDirector(const PlayableDirector& o)
    : Component(o),
      MotionEventSource(),
      playableAsset(o.playableAsset),
      playOnAwake(o.playOnAwake),
      extrapolationMode(o.extrapolationMode),
      timeUpdateMode(o.timeUpdateMode),
      initialTime(o.initialTime),
      bindings(o.bindings) {}
PlayableDirector::~PlayableDirector() = default;

void PlayableDirector::RemapReferences(const ObjectRemap& remap) {
  for (auto& b : bindings) b.object = remap.Map(b.object);
}

// playOnAwake acts on every enable, not just the first. OnDisable leaves playing_ set, so a
// director disabled while playing goes on from the same time when enabled again.
void PlayableDirector::OnEnable() {
  if (MotionSystem* m = MotionSystem::current()) m->Add(this);
  if (playOnAwake && playableAsset && !playing_) Play();
}

void PlayableDirector::OnDisable() {
  if (MotionSystem* m = MotionSystem::current()) m->Remove(this);
}

double PlayableDirector::duration() const {
  const TimelineAsset* a = playableAsset.get();
  return a ? a->duration() : 0.0;
}

// Keeps one entry per track name: an existing one is overwritten, since GetGenericBinding stops at
// the first match.
void PlayableDirector::SetGenericBinding(std::string_view track, GameObject* object) {
  for (auto& b : bindings)
    if (b.track == track) {
      b.object = Ref<GameObject>(object);
      return;
    }
  bindings.push_back(TimelineBinding{std::string(track), Ref<GameObject>(object)});
}

GameObject* PlayableDirector::GetGenericBinding(std::string_view track) const {
  for (const auto& b : bindings)
    if (b.track == track) return b.object.get();
  return nullptr;
}

// Rebuilds runs_ only when the asset pointer differs from the one last prepared. Clearing warned_
// lets unbound tracks of the new asset be logged again.
void PlayableDirector::Prepare() {
  const TimelineAsset* a = playableAsset.get();
  if (a == prepared_for_) return;
  prepared_for_ = a;
  runs_.clear();
  warned_.clear();
  if (!a) return;
  // Sized for every track and clip, whatever the type, so the track and clip indices in EvaluateAt
  // and in notices index runs_ directly.
  runs_.resize(a->tracks().size());
  for (std::size_t ti = 0; ti < a->tracks().size(); ++ti) {
    const TimelineTrack& track = a->tracks()[ti];
    runs_[ti].resize(track.clips.size());
    if (track.type != TimelineTrackType::Script) continue;
    for (std::size_t ci = 0; ci < track.clips.size(); ++ci) {
      const TimelineClip& clip = track.clips[ci];
      if (clip.behaviour == kScriptBehaviour)
        runs_[ti][ci].behaviour = std::make_shared<ScriptClip>(track.name);
      else
        runs_[ti][ci].behaviour = PlayableBehaviour::Create(clip.behaviour, clip.data);
      if (!runs_[ti][ci].behaviour)
        Log::Error("TimelineAsset \"" + a->name() + "\": track \"" + track.name + "\" names the behaviour \"" +
                   clip.behaviour + "\", which is not registered");
    }
  }
}

void PlayableDirector::Play(TimelineAsset* asset) {
  if (asset != playableAsset.get()) {
    // Must come before the swap: Stop flushes the closing notices of active clips while runs_
    // still belongs to the old asset.
    Stop();
    playableAsset = Ref<TimelineAsset>(asset);
  }
  Play();
}

void PlayableDirector::Play() {
  Prepare();
  if (!playableAsset) return;
  if (playing_) return;
  playing_ = true;
  Bump();
  Notify(Notice{Notice::Played});
  // During a step the notices wait, because AfterTimers flushes every listed director once all
  // players have sampled.
  if (!(MotionSystem::current() && MotionSystem::current()->isStepping())) FlushNotices();
}

// Only queues the pause notices; callers flush. The flag is cleared here, so a second call does
// not pause the same clip twice.
void PlayableDirector::PauseActive() {
  for (std::size_t ti = 0; ti < runs_.size(); ++ti)
    for (std::size_t ci = 0; ci < runs_[ti].size(); ++ci)
      if (runs_[ti][ci].active) {
        runs_[ti][ci].active = false;
        Notify(Notice{Notice::BehaviourPause, int(ti), int(ci)});
      }
}

void PlayableDirector::Pause() {
  if (!playing_) return;
  playing_ = false;
  PauseActive();
  Bump();
  Notify(Notice{Notice::Paused});
  FlushNotices();
}

void PlayableDirector::Resume() { Play(); }

void PlayableDirector::Stop() {
  // Read before the reset below, so stopping a director already at rest at initialTime announces
  // nothing.
  bool was = playing_ || time_ != initialTime;
  playing_ = false;
  PauseActive();
  time_ = initialTime;
  fresh_ = true;
  Bump();
  if (was) Notify(Notice{Notice::Stopped});
  FlushNotices();
}

void PlayableDirector::SetTime(double seconds) {
  if (!std::isfinite(seconds)) return;
  time_ = std::max(0.0, seconds);
  // The next step then leaves out markers lying exactly at the new time.
  fresh_ = false;
  Bump();
}

// Poses the timeline at the current time without moving it. With fire false no clip events or
// markers are queued, but activation, animation and script clips are still evaluated.
void PlayableDirector::Evaluate() {
  Prepare();
  EvaluateAt(time_, time_, false, false);
  FlushNotices();
}

void PlayableDirector::Step(float dt, float udt) {
  if (!playing_ || timeUpdateMode == DirectorUpdateMode::Manual) return;
  double d = timeUpdateMode == DirectorUpdateMode::UnscaledGameTime ? udt : dt;
  Prepare();
  double from = time_, to = time_ + d, len = duration();
  // fresh means that nothing has played at `from` yet, so keys exactly there count as crossed.
  // Later steps leave them out, as the step that ended there has already met them.
  bool fresh = fresh_;
  fresh_ = false;
  // A timeline of no length just lets its time grow, except under None, which stops on the first
  // step.
  if (to < len || (len <= 0 && extrapolationMode != DirectorWrapMode::None)) {
    Move(from, to, fresh);
    time_ = to;
    return;
  }
  switch (extrapolationMode) {
    case DirectorWrapMode::Hold:
      Move(from, len, fresh);
      time_ = len;
      break;
    case DirectorWrapMode::Loop: {
      // Up to the end, then whole passes (capped), then into the last one.
      Move(from, len, fresh);
      // With length 2, time 1.5 and a step of 5, `to` is 6.5 and rest is 4.5. After the move to
      // the end, two whole passes bring rest to 0.5, and the last move ends there. Past 16 whole
      // passes, fmod drops the others unplayed.
      double rest = to - len;
      int passes = 0;
      while (len > 0 && rest >= len && passes++ < 16) {
        Move(0, len, true);
        rest -= len;
      }
      if (len > 0) rest = std::fmod(rest, len);
      Move(0, rest, true);
      time_ = rest;
      break;
    }
    case DirectorWrapMode::None:
      Move(from, len, fresh);
      playing_ = false;
      PauseActive();
      time_ = initialTime;
      fresh_ = true;
      Notify(Notice{Notice::Stopped});
      break;
  }
}

void PlayableDirector::Move(double from, double to, bool fresh) { EvaluateAt(to, from, fresh, true); }

void PlayableDirector::EvaluateAt(double t, double from, bool fresh, bool fire) {
  const TimelineAsset* a = prepared_for_;
  if (!a) return;
  MotionSystem* m = MotionSystem::current();
  for (std::size_t ti = 0; ti < a->tracks().size(); ++ti) {
    const TimelineTrack& track = a->tracks()[ti];
    if (track.muted) continue;
    GameObject* bound = GetGenericBinding(track.name);
    bool needsBinding = track.type == TimelineTrackType::Activation || track.type == TimelineTrackType::Animation;
    if (needsBinding && !bound) {
      // Logged once per track, not on every frame.
      if (std::find(warned_.begin(), warned_.end(), int(ti)) == warned_.end()) {
        warned_.push_back(int(ti));
        Log::Error("TimelineAsset \"" + a->name() + "\": track \"" + track.name + "\" is bound to nothing on \"" +
                   (gameObject() ? gameObject()->name() : std::string()) + "\"");
      }
      continue;
    }
    switch (track.type) {
      case TimelineTrackType::Activation: {
        bool on = false;
        // The end is excluded, so at time 3 a clip over 1 to 3 is off and one starting at 3 is on,
        // and the object does not flicker between them.
        for (const auto& c : track.clips) on = on || (c.start <= t && t < c.end());
        if (on != bound->activeSelf()) Notify(Notice{on ? Notice::Activate : Notice::Deactivate, int(ti)});
        break;
      }
      case TimelineTrackType::Animation: {
        for (std::size_t ci = 0; ci < track.clips.size(); ++ci) {
          const TimelineClip& c = track.clips[ci];
          AnimationClip* clip = c.animationClip.get();
          if (!clip) continue;
          // The end is included here, unlike for activation and script clips, so Hold keeps
          // sampling the last pose of a clip that ends with the timeline.
          bool inside = c.start <= t && t <= c.end();
          WrapMode mode = clip->isLooping() ? WrapMode::Loop : WrapMode::ClampForever;
          if (fire && m && !clip->events().empty() && from <= c.end() && t >= c.start) {
            // Maps the part of the move inside the clip to clip time. With start 2, end 5, clipIn
            // 0.5 and speed 2, a move from 1 to 3 gives 0.5 to 2.5.
            double a0 = c.clipIn + (std::clamp(from, c.start, c.end()) - c.start) * c.speed;
            double a1 = c.clipIn + (std::clamp(t, c.start, c.end()) - c.start) * c.speed;
            bool entering = from < c.start || (fresh && from == c.start);
            static thread_local std::vector<int> crossed;
            crossed.clear();
            CollectClipEvents(clip->events(), clip->length(), mode, a0, a1, entering, crossed, clip->name());
            for (int i : crossed) m->QueueEvent(this, this, clip->events()[std::size_t(i)], bound);
          }
          if (!inside || clip->curves().empty()) continue;
          ClipRun& run = runs_[ti][ci];
          if (!run.binding) run.binding = std::make_unique<ClipBinding>();
          // Names are looked up again only when the clip or the bound object has changed.
          if (!run.binding->IsFor(*clip, *bound)) run.binding->Bind(*bound, *clip);
          double local = c.clipIn + (t - c.start) * c.speed;
          run.binding->Apply(*clip, float(WrapTime(local, clip->length(), mode == WrapMode::Loop ? mode : WrapMode::Once)));
        }
        break;
      }
      case TimelineTrackType::Signal: {
        if (!fire || !m) break;
        // A signal track needs no binding: unbound markers go to the director's own object.
        GameObject* to = bound ? bound : gameObject();
        static thread_local std::vector<int> crossed;
        crossed.clear();
        // CollectClipEvents holds event times inside the length, so the length must reach past the
        // move. For a move from 1 to 2 it is 3, and a marker at 9 is held at 3, outside the move;
        // with length 2 it would fire at once.
        CollectClipEvents(track.markers, std::max(t, from) + 1, WrapMode::Once, from, t, fresh, crossed, track.name);
        for (int i : crossed) m->QueueEvent(this, this, track.markers[std::size_t(i)], to);
        break;
      }
      case TimelineTrackType::Script: {
        for (std::size_t ci = 0; ci < track.clips.size(); ++ci) {
          const TimelineClip& c = track.clips[ci];
          ClipRun& run = runs_[ti][ci];
          if (!run.behaviour) continue;
          bool inside = c.start <= t && t < c.end();
          // A move from 1 to 4 steps right over a clip from 2 to 3. It still gets play, a frame at
          // its full duration and pause, all in this step.
          bool passed = fire && !inside && !run.active && from <= c.start && t >= c.end() && from < t;
          if (inside) {
            if (!run.active) Notify(Notice{Notice::BehaviourPlay, int(ti), int(ci)});
            run.active = true;
            Notify(Notice{Notice::BehaviourFrame, int(ti), int(ci), t - c.start});
          } else if (run.active || passed) {
            // Left, or crossed whole in one step: it still plays to its end.
            if (passed) Notify(Notice{Notice::BehaviourPlay, int(ti), int(ci)});
            Notify(Notice{Notice::BehaviourFrame, int(ti), int(ci), c.duration});
            Notify(Notice{Notice::BehaviourPause, int(ti), int(ci)});
            run.active = false;
          }
        }
        break;
      }
    }
  }
}

// Notices raised by receivers land in notices_ while batch_ is walked, and go out in a further
// round. Whatever is left after eight rounds is dropped, so receivers that keep triggering each
// other cannot hang the frame.
void PlayableDirector::FlushNotices() {
  if (notices_.empty() || flushing_) return;  // a nested call: the outer flush goes on
  flushing_ = true;
  Ref<PlayableDirector> self(this);
  for (int round = 0; round < 8 && !notices_.empty(); ++round) {
    std::swap(notices_, batch_);
    for (const Notice& n : batch_) {
      // A receiver may destroy the director; after that no member may be touched, not even
      // flushing_.
      if (!self) return;
      Deliver(n);
    }
    if (!self) return;
    batch_.clear();
  }
  notices_.clear();
  flushing_ = false;
}

void PlayableDirector::Deliver(const Notice& n) {
  const TimelineAsset* a = prepared_for_;
  try {
    switch (n.kind) {
      case Notice::Played:
        played.Invoke();
        break;
      case Notice::Paused:
        paused.Invoke();
        break;
      case Notice::Stopped:
        stopped.Invoke();
        break;
      case Notice::Activate:
      case Notice::Deactivate: {
        // The track index means something only for the asset the notice was made for, so a notice
        // from another asset is dropped.
        if (!a || n.asset != a || a != playableAsset.get()) break;
        if (GameObject* go = GetGenericBinding(a->tracks()[std::size_t(n.track)].name))
          go->SetActive(n.kind == Notice::Activate);
        break;
      }
      default: {
        if (!a || n.asset != a || n.track >= int(runs_.size()) ||
            n.clip >= int(runs_[std::size_t(n.track)].size()))
          break;
        // Shared for the call: the behaviour may swap the director's asset.
        std::shared_ptr<PlayableBehaviour> b = runs_[std::size_t(n.track)][std::size_t(n.clip)].behaviour;
        if (!b) break;
        const TimelineTrack& track = a->tracks()[std::size_t(n.track)];
        GameObject* bound = GetGenericBinding(track.name);
        const TimelineClip& clip = track.clips[std::size_t(n.clip)];
        if (n.kind == Notice::BehaviourPlay)
          b->OnBehaviourPlay(*this, bound, clip);
        else if (n.kind == Notice::BehaviourFrame)
          b->ProcessFrame(*this, bound, clip, n.localTime);
        else
          b->OnBehaviourPause(*this, bound, clip);
        break;
      }
    }
  } catch (const std::exception& e) {
    // A receiver's exception ends here, so the rest of the batch is still delivered.
    Log::Exception(e);
  }
}

// Steps by hand, whatever the update mode and even when paused: Step would return at once for
// Manual or a stopped director, so both are overridden for the call and put back after it.
void PlayableDirector::Advance(double dt) {
  if (!std::isfinite(dt)) return;
  bool was = playing_;
  DirectorUpdateMode mode = timeUpdateMode;
  playing_ = true;
  timeUpdateMode = DirectorUpdateMode::GameTime;
  Step(float(dt), float(dt));
  timeUpdateMode = mode;
  if (!was && playing_) playing_ = false;
  // Events before notices, the same order as in a frame. Called while players are stepping, this
  // returns at once and the events wait for the end of the step.
  if (MotionSystem* m = MotionSystem::current()) m->Deliver();
  FlushNotices();
}

// Called by MotionSystem::Deliver after the receiver got its message, and only if the source still
// exists and its generation has not changed.
void PlayableDirector::EventDelivered(const AnimationEvent& e) const {
  if (!onEvent.empty())
    onEvent.InvokeEach([](std::exception_ptr x) { Log::Exception(x); }, e.functionName, e.parameter, e.intParameter,
                       e.floatParameter);
}

}  // namespace engine
