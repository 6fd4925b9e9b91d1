/*
 * Drives an Animator and a PlayableDirector through fixed steps of Application::Step and checks
 * the exact order in which they act. The components and behaviours append lines of text to one
 * shared journal, and most tests compare that journal with a written-out list. Controllers and
 * timelines are built from JSON that names functions and behaviours as strings, so the fixture
 * registers those names before a test builds its asset. A test then assigns the asset to the
 * component, steps frames and reads the result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/anim_components.h"
#include "engine/anim/animator.h"
#include "engine/anim/playable_director.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/motion_assets.h"
#include "engine/base/errors.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/core/messages.h"
#include "engine/runtime/application.h"
#include "tests/engine/core/core_test_support.h"

namespace engine {
namespace {

// The static vector outlives a single test, so the fixture clears it; otherwise lines of the
// previous test would appear in the next comparison.
std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

class Listener : public Component {
 public:
  // The frame number is part of the line, so an expected "signal b 3" pins the frame of delivery
  // as well as the order.
  void Signal(std::string_view s) { Journal().push_back("signal " + std::string(s) + " " + Stamp()); }
  void Step(std::string_view s) { Journal().push_back("event " + std::string(s)); }
  // Dereferences the current application without a check, so a signal must arrive while one
  // exists; the fixture's app member provides it.
  static std::string Stamp() { return std::to_string(Application::current()->frameCount()); }
};

class Recorder : public StateMachineBehaviour {
 public:
  void OnStateEnter(Animator&, const AnimatorStateInfo& i, int) override { Note("enter", i); }
  void OnStateExit(Animator&, const AnimatorStateInfo& i, int) override { Note("exit", i); }
  // The state info is asked for a name rather than giving one, so the three state names of
  // kController are tried in turn. A state with another name leaves no line in the journal.
  static void Note(const char* what, const AnimatorStateInfo& i) {
    for (const char* n : {"Idle", "Run", "Jump"})
      if (i.IsName(n)) Journal().push_back(std::string(what) + " " + n);
  }
};

class Dialog : public PlayableBehaviour {
 public:
  void OnBehaviourPlay(PlayableDirector&, GameObject*, const TimelineClip& c) override {
    Journal().push_back("play " + c.displayName);
  }
  void ProcessFrame(PlayableDirector&, GameObject*, const TimelineClip& c, double t) override {
    // Prints the clip's local time in whole hundredths. Adding 0.5 before the cut to int rounds,
    // so 0.0999999 s gives 10.49999 and prints 10, not 9. This holds for times of zero and above.
    Journal().push_back("frame " + c.displayName + " " + std::to_string(int(t * 100 + 0.5)));
  }
  void OnBehaviourPause(PlayableDirector&, GameObject*, const TimelineClip& c) override {
    Journal().push_back("pause " + c.displayName);
  }
};

class MotionTest : public ::testing::Test {
 protected:
  MotionTest() {
    RegisterAnimComponents();
    MessageMethods::Register<Listener>("Signal", &Listener::Signal);
    MessageMethods::Register<Listener>("Step", &Listener::Step);
    StateMachineBehaviour::Register<Recorder>("Recorder");
    // The factory ignores its JSON argument and hands out a new Dialog per call.
    PlayableBehaviour::Register("Dialog", [](const boost::json::object&) -> std::unique_ptr<PlayableBehaviour> {
      return std::make_unique<Dialog>();
    });
    Journal().clear();
    go = GameObject::Create("Hero");
    go->AddComponent<Listener>();
  }
  // A destructor's body runs before the members are destroyed, so the reset happens while app is
  // still alive.
  ~MotionTest() override { ProcessReset::ResetAll(); }

  template <class T>
  std::shared_ptr<T> Load(const char* type, const std::string& json) {
    // The cast is unchecked: T has to be the class that the type string builds.
    return std::static_pointer_cast<T>(BuildAsset(type, SharedBytes(json), "test", "test"));
  }

  // Members are built before the constructor's body runs, so an Application already exists when
  // the body creates the game object.
  Application app;
  GameObject* go;
};

// Jump's event at 0.5 s sits on the very end of its 0.5 s clip, the same moment as its exit time
// of 1, which counts in clip lengths. Idle to Run fades for 0.2 s, while Jump to Idle has no fade
// at all.
constexpr const char* kController = R"({
  "parameters": [{"name": "Speed", "type": "Float"}, {"name": "Jump", "type": "Trigger"},
                 {"name": "Grounded", "type": "Bool", "default": true}],
  "clips": {"run": {"length": 1, "wrapMode": "Loop", "events": [{"time": 0.5, "function": "Step", "parameter": "run"}]}},
  "layers": [{"name": "Base Layer", "defaultState": "Idle", "states": [
      {"name": "Idle", "clip": {"length": 2}, "behaviours": ["Recorder"]},
      {"name": "Run", "clip": "run", "behaviours": ["Recorder"]},
      {"name": "Jump", "clip": {"length": 0.5, "events": [{"time": 0.5, "function": "Step", "parameter": "land"}]},
       "behaviours": ["Recorder"]}],
    "transitions": [
      {"from": "Idle", "to": "Run", "duration": 0.2, "conditions": [{"parameter": "Speed", "mode": "Greater", "threshold": 0.1}]},
      {"from": "Any State", "to": "Jump", "conditions": [{"parameter": "Jump"}]},
      {"from": "Jump", "to": "Idle", "hasExitTime": true, "exitTime": 1, "duration": 0}]}]})";

TEST_F(MotionTest, ControllerTransitionsOnParametersExitTimesAndCrossFades) {
  auto controller = Load<AnimatorController>("AnimatorController", kController);
  auto* anim = go->AddComponent<Animator>();
  anim->runtimeAnimatorController = Ref<AnimatorController>(controller.get());
  // The named clip "run" and the two written inline in Idle and Jump make three.
  EXPECT_EQ(controller->animationClips().size(), 3u);

  app.Step(0.1f);
  auto info = anim->GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsName("Idle"));
  EXPECT_TRUE(info.IsName("Base Layer.Idle"));
  EXPECT_EQ(info.shortNameHash, Animator::StringToHash("Idle"));
  EXPECT_FLOAT_EQ(info.length, 2);
  // 0.1 s of a 2 s clip is 0.05 of its length.
  EXPECT_NEAR(info.normalizedTime, 0.05f, 1e-6f);

  anim->SetFloat("Speed", 1);
  app.Step(0.1f);  // the fade starts: Run entered
  EXPECT_TRUE(anim->IsInTransition(0));
  EXPECT_TRUE(anim->GetNextAnimatorStateInfo(0).IsName("Run"));
  app.Step(0.1f);
  app.Step(0.1f);  // 0.2 s in: the fade ends, Idle exited
  EXPECT_FALSE(anim->IsInTransition(0));
  EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("Run"));

  // Parameters are set by name above and by hash here; both ways must reach the same controller.
  anim->SetTrigger(Animator::StringToHash("Jump"));
  // Run has already played through the two steps of the fade, at least 0.2 s, so 0.3 s more brings
  // it to its event.
  app.Step(0.3f);  // Run crosses 0.5 (its event), then jumps at once
  EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("Jump"));
  app.Step(0.6f);  // past the exit time: back to Idle, the end event once
  EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  // A cross-fade enters the new state when it starts and exits the old one when it ends, hence
  // "enter Run" before "exit Idle". Changes without a fade exit first and then enter. The events
  // stand before the exit of the state that owns them, even when both fall in one step.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"enter Idle", "enter Run", "exit Idle", "event run", "exit Run",
                                                 "enter Jump", "event land", "exit Jump", "enter Idle"}));
}

TEST_F(MotionTest, WrongParametersAndStatesAreRefusedByName) {
  enginetest::LogCapture log;
  auto controller = Load<AnimatorController>("AnimatorController", kController);
  auto* anim = go->AddComponent<Animator>();
  anim->runtimeAnimatorController = Ref<AnimatorController>(controller.get());
  // No frame is stepped in this test: setters, getters and Play have to work as soon as the
  // controller is assigned. The refused calls log and return, so the test carries on after them.
  anim->SetBool("Speed", true);
  anim->SetInteger("Nope", 3);
  anim->Play("Fly");
  EXPECT_TRUE(log.Contains("Animator.SetBool: parameter \"Speed\" is a float, not a bool"));
  EXPECT_TRUE(log.Contains("Animator.SetInteger: no parameter \"Nope\""));
  EXPECT_TRUE(log.Contains("Animator.Play: no state \"Fly\""));
  EXPECT_FLOAT_EQ(anim->GetFloat("Speed"), 0);
  EXPECT_TRUE(anim->GetBool("Grounded"));
  // The third argument is a share of the clip's length, so 0.5 is 0.25 s into the 0.5 s clip.
  anim->Play("Jump", 0, 0.5f);
  EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("Jump"));
  EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f);

  // In order: no layers, a transition to a state that does not exist, a transition from A to
  // itself with neither condition nor exit time, and a trigger given a comparison mode.
  const char* bad[] = {
      R"({"layers": []})",
      R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "B", "hasExitTime": true}]}]})",
      R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A"}]}]})",
      R"({"parameters": [{"name": "T", "type": "Trigger"}], "layers": [{"states": [{"name": "A"}],
          "transitions": [{"to": "A", "conditions": [{"parameter": "T", "mode": "Greater"}]}]}]})",
  };
  for (const char* json : bad) EXPECT_THROW(CheckAssetBytes("AnimatorController", json, "x.controller"), FormatError) << json;

  // Loaded at run time, a name that finds nothing is one line naming the
  // file and the name, and the rest plays.
  auto lenient = std::static_pointer_cast<AnimatorController>(BuildAsset("AnimatorController", SharedBytes(std::string(
      R"({"layers": [{"states": [{"name": "A"}, {"name": "C"}], "transitions": [
          {"from": "A", "to": "B", "hasExitTime": true}, {"from": "A", "to": "C", "hasExitTime": true, "exitTime": 0}]}]})")),
      "ui/hero.controller", "hero"));
  ASSERT_TRUE(lenient);
  EXPECT_TRUE(log.Contains("ui/hero.controller: layer \"Base Layer\": transition A -> B: no state \"B\""));
  // The transition to B is dropped and the one to C stays. The layer has no name in the JSON,
  // which is why the message calls it "Base Layer".
  EXPECT_EQ(lenient->layers()[0].transitions.size(), 1u);
}

// The markers at 0 and 3 sit on both ends of the timeline, and "blink" lasts from 2.1 to 2.2,
// between two steps of 0.5 s. The Walk curve has slope 1 throughout, so x equals the time.
constexpr const char* kTimeline = R"({"duration": 3, "tracks": [
    {"name": "Door", "type": "Activation", "clips": [{"start": 1, "duration": 1}]},
    {"name": "Cues", "type": "Signal", "markers": [{"time": 0, "function": "Signal", "parameter": "a"},
                                                  {"time": 1.5, "function": "Signal", "parameter": "b"},
                                                  {"time": 3, "function": "Signal", "parameter": "c"}]},
    {"name": "Lines", "type": "Script", "clips": [{"name": "hi", "start": 0.5, "duration": 1, "behaviour": "Dialog"},
                                                 {"name": "blink", "start": 2.1, "duration": 0.1, "behaviour": "Dialog"}]},
    {"name": "Walk", "type": "Animation", "clips": [{"start": 0, "clip": {"length": 3, "curves": [
        {"type": "Transform", "property": "localPosition.x", "keys": [[0, 0, 1, 1], [3, 3, 1, 1]]}]}}]},
    {"name": "Ghost", "type": "Activation", "clips": [{"start": 0, "duration": 1}]}]})";

TEST_F(MotionTest, TimelineTracksActAtExactTimes) {
  enginetest::LogCapture log;
  auto timeline = Load<TimelineAsset>("TimelineAsset", kTimeline);
  GameObject* door = GameObject::Create("Door");
  door->SetActive(false);
  auto* dir = go->AddComponent<PlayableDirector>();
  // With playOnAwake off, nothing starts before the asset and the bindings are in place; Play
  // below starts it.
  dir->playOnAwake = false;
  dir->playableAsset = Ref<TimelineAsset>(timeline.get());
  dir->SetGenericBinding("Door", door);
  dir->SetGenericBinding("Walk", go);
  dir->SetGenericBinding("Cues", go);
  dir->extrapolationMode = DirectorWrapMode::Hold;
  dir->Play();
  EXPECT_EQ(dir->state(), PlayState::Playing);
  std::vector<bool> open;
  for (int i = 0; i < 6; ++i) {  // frames 1..6 at 0.5, 1, ..., 3 s
    app.Step(0.5f);
    open.push_back(door->activeSelf());
  }
  // The clip's end is exclusive: it covers 1 up to 2, so the door is active after the steps ending
  // at 1 and 1.5 and off again at 2.
  EXPECT_EQ(open, (std::vector<bool>{false, true, true, false, false, false}));
  EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 3);
  EXPECT_DOUBLE_EQ(dir->time(), 3);
  // Marker a at time 0 fires in the first step, not inside Play. "hi" begins at 0.5 and gets a
  // last frame at its end, 1.5, before its pause. The step from 2 to 2.5 jumps over "blink" whole,
  // yet it still gets play, one frame at its end (0.1 s, printed as 10) and pause.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"signal a 1", "play hi", "frame hi 0", "frame hi 50",
                                                 "signal b 3", "frame hi 100", "pause hi", "play blink",
                                                 "frame blink 10", "pause blink", "signal c 6"}));
  // The unbound track is named once; the rest played.
  EXPECT_EQ(log.Count(LogType::Error), 1);
  // "Lines" has no binding either, but the error count of one shows that a script track plays
  // without it.
  EXPECT_TRUE(log.Contains("track \"Ghost\" is bound to nothing"));
  app.Step(0.5f);  // holding: nothing more
  // The same 11 lines as above: marker c at the very end must not fire again while the clock rests
  // at 3.
  EXPECT_EQ(Journal().size(), 11u);
  dir->Stop();
  EXPECT_EQ(dir->state(), PlayState::Paused);
  EXPECT_DOUBLE_EQ(dir->time(), 0);
}

TEST_F(MotionTest, LoopingTimelineFiresEachMarkerOncePerPass) {
  auto timeline = Load<TimelineAsset>("TimelineAsset", R"({"duration": 1, "tracks": [
      {"name": "Cues", "type": "Signal", "markers": [{"time": 0.25, "function": "Signal", "parameter": "x"}]}]})");
  auto* dir = go->AddComponent<PlayableDirector>();
  dir->extrapolationMode = DirectorWrapMode::Loop;
  // Unscaled time keeps the director running although the time scale is set to 0 below.
  dir->timeUpdateMode = DirectorUpdateMode::UnscaledGameTime;
  dir->playableAsset = Ref<TimelineAsset>(timeline.get());
  dir->Play();
  app.SetTimeScale(0);
  // Going from 0 to 2.5 s passes 0.25, 1.25 and 2.25, so the marker fires three times, all in
  // frame 1.
  app.Step(2.5f);  // three crossings in one step
  app.Step(0.1f);  // none
  EXPECT_EQ(Journal(), (std::vector<std::string>{"signal x 1", "signal x 1", "signal x 1"}));
  // 2.5 + 0.1 = 2.6 s, which is 0.6 s into the third pass.
  EXPECT_NEAR(dir->time(), 0.6, 1e-6);
}

}  // namespace
}  // namespace engine
