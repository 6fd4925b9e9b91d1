/*
 * Checks clip playback at two levels. The ClipEvents tests hand playhead positions straight to
 * CollectClipEvents and compare the event indices it yields, while the AnimationTest cases play
 * clips built from JSON on a real object and move time with app.Step or Advance. There a Receiver
 * records the event calls in order and offers a field for curves to drive. The fixture fills
 * process-wide registries when it is built and resets them when it goes, so each case starts by
 * registering again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/anim_components.h"
#include "engine/anim/animation.h"
#include "engine/anim/clip_events.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/base/errors.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/core/messages.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/ui_rect.h"
#include "tests/engine/core/core_test_support.h"

namespace engine {
namespace {

// The results are compared by position in this list, so the events can all share one name and no
// argument.
std::vector<AnimationEvent> Events(std::initializer_list<float> times) {
  std::vector<AnimationEvent> out;
  for (float t : times) out.push_back(AnimationEvent{t, "E", "", 0, 0});
  return out;
}

// Passing fresh as true marks the first advance of a playback, which also takes in a key lying
// exactly at the start position.
std::vector<int> Crossed(const std::vector<AnimationEvent>& ev, double l, WrapMode m, double from, double to,
                         bool fresh = false) {
  std::vector<int> out;
  CollectClipEvents(ev, l, m, from, to, fresh, out);
  return out;
}

// Positions are unwrapped playhead times. Looping from 0.75 to 1.25 reaches the end key (2), wraps
// onto the start key (0) and stops at 0.25, short of the middle key, hence {2, 0}. Ping-pong from
// 0.75 to 1.75 turns at 1 and comes back to 0.25, passing the middle key: {2, 1}. Run backwards
// from 2.25 to 0.75 it meets time 2 (start key), 1.5 (middle) and 1 (end): {0, 1, 2}.
TEST(ClipEvents, EachCrossingFiresOnceInPlayheadOrder) {
  auto ev = Events({0, 0.5f, 1});  // indices 0, 1, 2 on a clip of length 1
  struct {
    const char* what;
    WrapMode mode;
    double from, to;
    bool fresh;
    std::vector<int> want;
  } cases[] = {
      {"first advance includes the start", WrapMode::Once, 0, 0.25, true, {0}},
      {"later advances are open at the start", WrapMode::Once, 0, 0.25, false, {}},
      {"a key at the end fires on reaching it", WrapMode::Once, 0.75, 1, false, {2}},
      {"a zero step fires nothing", WrapMode::Once, 0.5, 0.5, false, {}},
      {"a zero first step fires the start key", WrapMode::Once, 0, 0, true, {0}},
      {"backwards is closed at the far end", WrapMode::Once, 1, 0.5, false, {1}},
      {"loop: end then start keys at a wrap", WrapMode::Loop, 0.75, 1.25, false, {2, 0}},
      {"loop: three passes in one step", WrapMode::Loop, 0.25, 3.25, false, {1, 2, 0, 1, 2, 0, 1, 2, 0}},
      {"loop: an advance ending on the wrap does not repeat it", WrapMode::Loop, 1, 1.4, false, {}},
      {"ping-pong: the turning key once, then back", WrapMode::PingPong, 0.75, 1.75, false, {2, 1}},
      {"ping-pong: the start key once per turn", WrapMode::PingPong, 1.75, 2.25, false, {0}},
      {"ping-pong backwards", WrapMode::PingPong, 2.25, 0.75, false, {0, 1, 2}},
      {"clamp forever: past the end nothing", WrapMode::ClampForever, 1, 5, false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Crossed(ev, 1, c.mode, c.from, c.to, c.fresh), c.want) << c.what;
}

TEST(ClipEvents, StepsOfAnySizeFireEveryCrossingExactlyOnce) {
  // Against a count of the key times k*L + e (k >= 0) up to T, for each step
  // size: a key at the end does not fire again at the start of the next pass.
  auto ev = Events({0, 0.3f, 0.999f, 1});
  const double l = 1;
  // The sizes range from steps much finer than the 0.001 gap between the last two keys, through
  // steps that land on or near the wraps, to steps that span several passes.
  for (double dt : {1e-4, 1.0 / 60, 0.37, 1.0, 2.5}) {
    std::vector<int> count(ev.size(), 0);
    double t = 0, end = 10;
    bool fresh = true;
    while (t < end) {
      double next = t + dt;
      for (int i : Crossed(ev, l, WrapMode::Loop, t, next, fresh)) ++count[static_cast<std::size_t>(i)];
      // Only the first step includes its start; otherwise a step beginning where the last one
      // ended would count a key at that point twice.
      fresh = false;
      t = next;
    }
    // The count runs to t, where the last step really ended, not to end: steps of 0.37 stop near
    // 10.36. As t stays below about 12.5, k up to 30 covers every pass. With t at 10, the key at 0
    // is due 11 times (k = 0 to 10) and the key at 1 ten times.
    for (std::size_t i = 0; i < ev.size(); ++i) {
      int want = 0;
      for (int k = 0; k <= 30; ++k) {
        double at = k * l + ev[i].time;
        want += at <= t;
      }
      EXPECT_EQ(count[i], want) << "dt " << dt << " event " << i;
    }
  }
}

// A step over many passes fires every crossing, up to a bound per step; the
// crossings past it are counted (not visited) and logged.
TEST(ClipEvents, HugeStepsFireEveryCrossingUpToTheBound) {
  auto ev = Events({0, 0.5f, 1});
  std::vector<std::string> warnings;
  // Only warnings are kept, so the checks below can tell a step that stayed within the bound from
  // one that went over it.
  Log::SetSink([&](LogType type, std::string_view text, std::string_view) {
    if (type == LogType::Warning) warnings.emplace_back(text);
  });
  // 100 passes in one step: 300 crossings, all of them, no warning.
  std::vector<int> out;
  EXPECT_EQ(CollectClipEvents(ev, 1, WrapMode::Loop, 0.25, 100.25, false, out, "run"), 0u);
  EXPECT_EQ(out.size(), 300u);
  EXPECT_TRUE(warnings.empty());

  // Beyond the bound: the first crossings in playhead order (both ways), and
  // the delivered plus the left-out equal the crossings of many small steps.
  for (WrapMode mode : {WrapMode::Loop, WrapMode::PingPong}) {
    for (bool backward : {false, true}) {
      SCOPED_TRACE(std::string(mode == WrapMode::Loop ? "loop" : "ping-pong") + (backward ? " backward" : ""));
      // Neither end lies on a key, so it makes no difference which end of the step is open, and
      // the forward count below also serves the backward run. The range holds 15001 crossings when
      // looping (5001 middle, 5000 end, 5000 start) and 10001 for ping-pong, where each turning
      // key fires once.
      const double a = 0.25, b = 5000.6;
      std::uint64_t small = 0;
      // The min cuts the last step at b, so the small steps cover exactly the range of the single
      // big one.
      for (double t = a; t < b; t += 0.37) small += Crossed(ev, 1, mode, t, std::min(t + 0.37, b)).size();
      out.clear();
      warnings.clear();
      // The return value is the number of crossings left out; those delivered are in out.
      const std::uint64_t left =
          backward ? CollectClipEvents(ev, 1, mode, b, a, false, out, "run") : CollectClipEvents(ev, 1, mode, a, b, false, out, "run");
      EXPECT_EQ(out.size(), kMaxClipEventCrossings);
      EXPECT_EQ(out.size() + left, small);
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("Clip 'run': one step crossed " + std::to_string(small) + " events"), std::string::npos)
          << warnings[0];
      // Which crossings survive the bound matters too: they must be the first ones met. Going
      // backward from 5000.6, the loop passes the middle key, then the start key, wraps onto the
      // end key and meets the middle again: {1, 0, 2, 1}. Ping-pong turns at 5000 on the start key
      // instead: {1, 0, 1, 2}.
      const std::vector<int> head(out.begin(), out.begin() + 4);
      if (mode == WrapMode::Loop)
        EXPECT_EQ(head, backward ? (std::vector<int>{1, 0, 2, 1}) : (std::vector<int>{1, 2, 0, 1}));
      else
        EXPECT_EQ(head, backward ? (std::vector<int>{1, 0, 1, 2}) : (std::vector<int>{1, 2, 1, 0}));
    }
  }
  // A step of a billion passes costs no more than the bound.
  out.clear();
  // Three crossings for each of the 1e9 passes, plus the start key that a fresh playback adds.
  EXPECT_EQ(CollectClipEvents(ev, 1, WrapMode::Loop, 0, 1e9, true, out, "run") + out.size(), 3'000'000'001u);
  // The sink holds a reference to the local warnings vector, so it must be removed before that
  // vector goes away.
  Log::ResetSink();
}

// A receiver of clip events with methods for each argument kind.
class Receiver : public Component {
 public:
  // One entry per call, in call order, with the argument as text.
  std::vector<std::string> got;
  void Hit(std::string_view s) { got.push_back("Hit " + std::string(s)); }
  void Count(int n) { got.push_back("Count " + std::to_string(n)); }
  void Ratio(float f) { got.push_back("Ratio " + std::to_string(f)); }
  void Restart() {
    got.push_back("Restart");
    // Replays the clip while the events of the current step are still being handed out.
    if (restart) GetComponent<Animation>()->Play();
  }
  void Vanish() {
    got.push_back("Vanish");
    // This destroys the receiver itself, so the entry is recorded first and no member may be
    // touched afterwards.
    Object::DestroyImmediate(gameObject());
  }
  bool restart = false;
  float weight = 0;
  // Only weight is described, which is what lets a curve find it by name as "Receiver.weight".
  BOOST_DESCRIBE_CLASS(Receiver, (), (weight), (), ())
};

class AnimationTest : public ::testing::Test {
 protected:
  AnimationTest() {
    RegisterAnimComponents();
    ComponentRegistry::Register<Receiver>("Receiver");
    // An event finds its method by this string. "Nobody", used in a clip below, is left
    // unregistered on purpose.
    MessageMethods::Register<Receiver>("Hit", &Receiver::Hit);
    MessageMethods::Register<Receiver>("Count", &Receiver::Count);
    MessageMethods::Register<Receiver>("Ratio", &Receiver::Ratio);
    MessageMethods::Register<Receiver>("Restart", &Receiver::Restart);
    MessageMethods::Register<Receiver>("Vanish", &Receiver::Vanish);
    go = GameObject::Create("Hero");
    child = GameObject::Create("Arm", go->transform());
    receiver = go->AddComponent<Receiver>();
    // The raw pointer dangles once a handler has destroyed the object; the Ref then yields null,
    // which receiver_alive relies on.
    receiverRef = Ref<Receiver>(receiver);
  }
  ~AnimationTest() override { ProcessReset::ResetAll(); }

  std::shared_ptr<AnimationClip> Clip(const std::string& json, const std::string& name = "clip") {
    // The cast is unchecked and relies on the type name passed beside it. The name given here is
    // also the one that GetState and the log messages use.
    return std::static_pointer_cast<AnimationClip>(BuildAsset("AnimationClip", SharedBytes(json), name + ".anim", name));
  }
  Animation* Player(const std::shared_ptr<AnimationClip>& c) {
    auto* a = go->AddComponent<Animation>();
    // Automatic play is turned off so that each test decides when the playback starts. The Ref is
    // made from a raw pointer, and the callers hold the shared_ptr in a local for the whole test.
    a->playAutomatically = false;
    a->clip = Ref<AnimationClip>(c.get());
    return a;
  }

  bool receiver_alive() const { return receiverRef.get() != nullptr; }

  Application app;
  GameObject* go;
  GameObject* child;
  Receiver* receiver;
  Ref<Receiver> receiverRef;
};

TEST_F(AnimationTest, EventsCallRegisteredMethodsWithTheirArgumentKind) {
  auto clip = Clip(R"({"length": 1, "events": [
      {"time": 0, "function": "Hit", "parameter": "start"},
      {"time": 0.5, "function": "Count", "int": 7},
      {"time": 0.5, "function": "Ratio", "float": 0.25},
      {"time": 0.6, "function": "Nobody", "parameter": "x"},
      {"time": 1, "function": "Hit", "parameter": "end"}]})");
  auto* a = Player(clip);
  ASSERT_TRUE(a->Play());
  app.Step(0.4f);
  // At 0.4 s only the key at 0 has fired, since a first advance includes its start.
  EXPECT_EQ(receiver->got, (std::vector<std::string>{"Hit start"}));
  app.Step(0.4f);
  app.Step(5.0f);  // a large step clamps at the end and stops
  // The second step reaches 0.8 and passes the keys at 0.5, which fire in file order, and "Nobody"
  // at 0.6, which leaves no entry. The third stops at 1 and fires the end key.
  EXPECT_EQ(receiver->got,
            (std::vector<std::string>{"Hit start", "Count 7", "Ratio " + std::to_string(0.25f), "Hit end"}));
  EXPECT_FALSE(a->isPlaying());
  // The state stays readable after the playback has stopped and keeps its end position.
  EXPECT_FLOAT_EQ(a->currentState()->normalizedTime(), 1);
  app.Step(1);
  EXPECT_EQ(receiver->got.size(), 4u);
}

TEST_F(AnimationTest, PlayInsideAHandlerDropsTheRestAndRunTimeEventsJoin) {
  auto clip = Clip(R"({"length": 1, "wrapMode": "Loop", "events": [
      {"time": 0.2, "function": "Restart"}, {"time": 0.3, "function": "Hit", "parameter": "late"}]})");
  auto* a = Player(clip);
  receiver->restart = true;
  a->Play();
  app.Step(0.5f);  // Restart replays the clip: "late" of the old playback is dropped
  EXPECT_EQ(receiver->got, (std::vector<std::string>{"Restart"}));
  receiver->restart = false;
  // Added to the clip while it plays, the event takes its place by time, ahead of the two read
  // from JSON.
  clip->AddEvent(AnimationEvent{0.1f, "Count", "", 3, 0});
  // The replayed clip began at 0, so this step passes 0.1, 0.2 and 0.3. With restart off, the
  // handler only records its call and "late" is reached this time.
  app.Step(0.5f);
  EXPECT_EQ(receiver->got, (std::vector<std::string>{"Restart", "Count 3", "Restart", "Hit late"}));
}

TEST_F(AnimationTest, DestroyingTargetsAndTheObjectInsideHandlersIsSafe) {
  auto clip = Clip(R"({"length": 1, "curves": [
      {"path": "Arm", "type": "Transform", "property": "localPosition.x", "keys": [[0, 0, 1, 1], [1, 1, 1, 1]]}],
      "events": [{"time": 0.5, "function": "Vanish"}, {"time": 0.5, "function": "Hit", "parameter": "after"}]})");
  // A second object whose receiver outlives the first's.
  GameObject* other = GameObject::Create("Other");
  // The Ref allows a check after the object is gone without touching freed memory.
  Ref<Receiver> otherReceiver(other->AddComponent<Receiver>());
  auto* otherAnim = other->AddComponent<Animation>();
  otherAnim->clip = Ref<AnimationClip>(clip.get());
  otherAnim->Play();
  auto* a = Player(clip);
  a->Play();
  app.Step(0.25f);
  Object::DestroyImmediate(child);  // a bound target goes: the rest plays
  // The step ends at 0.75 and crosses both events at 0.5. Vanish comes first and takes the whole
  // object with it, including the Animation that is still handing out events, so the Hit behind it
  // has no receiver left.
  app.Step(0.5f);                   // both objects vanish in their handlers
  EXPECT_EQ(receiver_alive(), false);
  EXPECT_EQ(otherReceiver.get(), nullptr);
  // One more frame with both players destroyed, in case the update still holds on to them.
  app.Step(0.5f);
}

TEST_F(AnimationTest, CurvesDriveTransformsAndComponentFieldsAndMissingNamesAreLoggedOnce) {
  // The capture has to be in place before Play and the steps, which are when the bad names are
  // reported.
  enginetest::LogCapture log;
  auto clip = Clip(R"({"length": 2, "curves": [
      {"type": "Transform", "property": "localPosition.x", "keys": [[0, 0, 2, 2], [2, 4, 2, 2]]},
      {"path": "Arm", "type": "Transform", "property": "localScale.y", "keys": [[0, 1], [2, 3]]},
      {"type": "Receiver", "property": "weight", "keys": [[0, 0, 1, 1], [2, 2, 1, 1]]},
      {"type": "Receiver", "property": "nothing", "keys": [[0, 0]]},
      {"path": "Leg", "type": "Transform", "property": "localPosition.y", "keys": [[0, 0]]}]})",
                   "walk");
  auto* a = Player(clip);
  // Distinct values on each axis show whether a curve on x leaves the others alone.
  go->transform()->SetLocalPosition({9, 8, 7});
  a->Play();
  app.Step(0.5f);
  EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 1);
  EXPECT_FLOAT_EQ(go->transform()->localPosition().y, 8);  // not animated: kept
  EXPECT_FLOAT_EQ(receiver->weight, 0.5f);
  // Keys without tangents are flat at both ends, which gives the smooth curve 3u^2 - 2u^3. At 0.5
  // s of 2 s, u is 0.25 and the blend is 0.1875 - 0.03125 = 0.15625, so y is 1 + 2 * 0.15625 =
  // 1.3125.
  EXPECT_NEAR(child->transform()->localScale().y, 1 + 2 * (3 * 0.0625f - 2 * 0.015625f), 1e-5f);
  app.Step(0.5f);
  EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 2);
  // Two curves cannot be bound, the unknown field and the absent child "Leg". After two steps the
  // count is still 2, so they are reported per curve and not per frame.
  EXPECT_EQ(log.Count(LogType::Error), 2);
  EXPECT_TRUE(log.Contains("AnimationClip \"walk\": cannot animate \"Receiver.nothing\""));
  EXPECT_TRUE(log.Contains("\"Leg:Transform.localPosition.y\""));
}

TEST_F(AnimationTest, CurvesDriveUIRectanglesColoursAndGroupAlpha) {
  // The fixture registers only the animation components; the UI types named in the curves need
  // their own registration.
  RegisterUIComponents();
  auto* rect = child->AddComponent<UIRect>();
  auto* image = child->AddComponent<Image>();
  auto* group = go->AddComponent<CanvasGroup>();
  auto clip = Clip(R"({"length": 1, "curves": [
      {"path": "Arm", "type": "UIRect", "property": "anchoredPosition.y", "keys": [[0, 0, 100, 100], [1, 100, 100, 100]]},
      {"path": "Arm", "type": "UIRect", "property": "localScale.x", "keys": [[0, 2], [1, 2]]},
      {"path": "Arm", "type": "Image", "property": "color.a", "keys": [[0, 1, -1, -1], [1, 0, -1, -1]]},
      {"type": "CanvasGroup", "property": "alpha", "keys": [[0, 0, 1, 1], [1, 1, 1, 1]]}]})");
  auto* a = Player(clip);
  // Red, green and blue get distinct values because the curve drives color.a alone: after 0.25 s
  // alpha is 1 - 0.25 = 0.75 and the rest must be unchanged.
  image->SetColor({0.5f, 0.25f, 1, 1});
  a->Play();
  app.Step(0.25f);
  EXPECT_FLOAT_EQ(rect->anchoredPosition().y, 25);
  EXPECT_FLOAT_EQ(rect->localScale().x, 2);
  EXPECT_EQ(image->GetColor(), glm::vec4(0.5f, 0.25f, 1, 0.75f));
  EXPECT_FLOAT_EQ(group->alpha, 0.25f);
}

TEST_F(AnimationTest, WrapModesSpeedSeekingAndUnscaledTime) {
  auto clip = Clip(R"({"length": 1, "curves": [
      {"type": "Receiver", "property": "weight", "keys": [[0, 0, 1, 1], [1, 1, 1, 1]]}]})");
  auto* a = Player(clip);
  // The state exists before the first Play. The cases below reuse this one object, so both its
  // mode and its speed are set anew for each.
  AnimationState* s = a->GetState("clip");
  ASSERT_NE(s, nullptr);
  // The curve makes weight equal to the clip time. Four steps of 0.3 s reach 1.2, which Once and
  // ClampForever hold at 1 (only Once stops), Loop wraps to 0.2 and PingPong reflects to 0.8. At
  // speed -1 playback starts from the end: 1 - 0.6 = 0.4. At speed 2, two steps again cover 1.2
  // and wrap to 0.2.
  struct {
    WrapMode mode;
    float speed;
    float steps;  // of 0.3 s each
    float want;
    bool playing;
  } cases[] = {
      {WrapMode::Once, 1, 4, 1, false},          {WrapMode::Loop, 1, 4, 0.2f, true},
      {WrapMode::PingPong, 1, 4, 0.8f, true},    {WrapMode::ClampForever, 1, 4, 1, true},
      {WrapMode::Once, -1, 2, 0.4f, true},       {WrapMode::Loop, 2, 2, 0.2f, true},
  };
  for (const auto& c : cases) {
    s->SetWrapMode(c.mode);
    s->SetSpeed(c.speed);
    a->Play("clip");
    for (int i = 0; i < c.steps; ++i) app.Step(0.3f);
    EXPECT_NEAR(receiver->weight, c.want, 1e-5f) << int(c.mode) << " speed " << c.speed;
    EXPECT_EQ(a->isPlaying(), c.playing) << int(c.mode);
  }
  s->SetSpeed(1);
  s->SetWrapMode(WrapMode::Once);
  a->Play();
  a->JumpToEnd();
  // No step has run since Play, so JumpToEnd must have applied the curves itself.
  EXPECT_FLOAT_EQ(receiver->weight, 1);
  a->updateMode = AnimatorUpdateMode::UnscaledTime;
  a->Play();
  // With the time scale at 0, a scaled player gets no time at all; only the unscaled one moves, to
  // 0.25. Back in Normal mode the same step leaves it there.
  app.SetTimeScale(0);
  app.Step(0.25f);
  EXPECT_FLOAT_EQ(receiver->weight, 0.25f);
  a->updateMode = AnimatorUpdateMode::Normal;
  app.Step(0.25f);
  EXPECT_FLOAT_EQ(receiver->weight, 0.25f);
  // Disabled, it is driven by hand only.
  app.SetTimeScale(1);
  a->SetEnabled(false);
  app.Step(0.25f);
  EXPECT_FLOAT_EQ(receiver->weight, 0.25f);
  // Advance works on a disabled component and continues from where it stood: 0.25 + 0.5 = 0.75.
  a->Advance(0.5f);
  EXPECT_FLOAT_EQ(receiver->weight, 0.75f);
}

TEST_F(AnimationTest, PlaysAutomaticallyFromATemplateAndCopiesPlayOnTheirOwn) {
  auto clip = Clip(R"({"length": 1, "events": [{"time": 0.5, "function": "Hit", "parameter": "x"}]})");
  // Unlike Player, this leaves playAutomatically at its default. The clip is assigned only after
  // the component was added, so the object is switched off and on to enable it again with a clip
  // in place.
  auto* a = go->AddComponent<Animation>();
  a->clip = Ref<AnimationClip>(clip.get());
  go->SetActive(false);
  go->SetActive(true);  // enabling plays the default clip
  app.Step(0.6f);
  EXPECT_EQ(receiver->got, (std::vector<std::string>{"Hit x"}));
  EXPECT_EQ(a->GetClipCount(), 1);
  // The same clip under a second name counts as a separate entry.
  a->AddClip(clip.get(), "second");
  EXPECT_EQ(a->GetClipCount(), 2);
  EXPECT_TRUE(a->Play("second"));
  // An unknown name is refused and leaves the current playback running, as the next line checks.
  EXPECT_FALSE(a->Play("missing"));
  EXPECT_TRUE(a->IsPlaying("second"));
}

TEST_F(AnimationTest, BadClipFilesAreRefusedByName) {
  // One mistake each: an unknown wrap mode, an event without a function, a fractional "int", a
  // curve without a property, and a key that has a time but no value.
  const char* bad[] = {
      R"({"length": 1, "wrapMode": "Sometimes"})",
      R"({"events": [{"time": 0.5}]})",
      R"({"events": [{"time": 0.5, "function": "F", "int": 1.5}]})",
      R"({"curves": [{"type": "Transform", "keys": [[0, 1]]}]})",
      R"({"curves": [{"type": "Transform", "property": "localPosition.x", "keys": [[0]]}]})",
  };
  for (const char* json : bad) EXPECT_THROW(CheckAssetBytes("AnimationClip", json, "bad.anim"), FormatError) << json;
  // With no length given, the last curve key at 1.5 sets it. The event at 9 neither stretches the
  // clip nor makes the file invalid.
  auto c = Clip(R"({"curves": [{"type": "Transform", "property": "localPosition.x", "keys": [[0, 0], [1.5, 1]]}],
                    "events": [{"time": 9, "function": "F"}]})");
  EXPECT_FLOAT_EQ(c->length(), 1.5f);  // from the curves
}

}  // namespace
}  // namespace engine
