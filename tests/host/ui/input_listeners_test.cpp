/*
 * Plays pointer events and frames against the click, long press and touch listeners, the on/off
 * switch and the button scale effect. Events go to points given by At(), and the steps between
 * them pass the time on which clicks, long presses and animations depend. Record() stamps a
 * callback with unscaled time, so the timing tests can check the moment as well as the order.
 * Other tests use plain counters or lists captured by their callbacks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/time.h"
#include "engine/ui/selectable.h"
#include "host/ui/input_listeners.h"
#include "tests/host/ui/widget_fixture.h"

namespace ostrel {
namespace {

// Frames of 1/100 s, so times land on frames exactly enough.
class ListenerTest : public testing::WidgetTest {
 protected:
  static constexpr float kDt = 0.01f;
  void SetUp() override {
    WidgetTest::SetUp();
    target = Box("Target", root, 0, 0, 100, 100);
  }
  // Runs frames until `seconds` of real time have passed since the start.
  void RunTo(double seconds) {
    while (engine::Time::unscaledTime() + kDt / 2 < seconds) app.Step(kDt);
  }
  void Record(const std::string& what) { calls.push_back({what, engine::Time::unscaledTime()}); }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& c : calls) n.push_back(c.first);
    return n;
  }

  engine::UIRect* target = nullptr;
  std::vector<std::pair<std::string, double>> calls;
};

TEST_F(ListenerTest, ClicksDoubleClicksAndLongPressesApart) {
  struct Step {
    // Seconds from the start of the case; base is added when the step is played.
    double at;
    char what;  // d down, u up, m move (drag)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  } cases[] = {
      {"two releases 0.2 s apart", {{0.1, 'd'}, {0.15, 'u'}, {0.3, 'd'}, {0.35, 'u'}}, {"double"}},
      {"two releases 0.5 s apart", {{0.1, 'd'}, {0.15, 'u'}, {0.6, 'd'}, {0.65, 'u'}}, {"click", "click"}},
      {"held 0.31 s", {{0.1, 'd'}, {0.5, 'u'}}, {"long"}},
      {"dragged", {{0.1, 'd'}, {0.12, 'm'}, {0.15, 'u'}}, {}},
  };
  for (const auto& c : cases) {
    // A new object for each case keeps press and click state from carrying over. It is destroyed
    // at the end of the case so that it cannot cover the next one.
    auto* go = engine::GameObject::Create("Listener", target->transform());
    go->AddComponent<engine::UIRect>()->SetSizeDelta({100, 100});
    go->AddComponent<engine::Image>();
    auto* l = InputEventListener::Get(go);
    // Asking again returns the listener already on the object instead of adding another.
    ASSERT_EQ(InputEventListener::Get(go), l);
    calls.clear();
    const double base = engine::Time::unscaledTime();
    l->onClick = [this](glm::vec2) { Record("click"); };
    l->onDoubleClick = [this](engine::PointerEvent) { Record("double"); };
    l->onBeginLongPress = [this](engine::PointerEvent) { Record("long"); };
    std::vector<double> releases;
    glm::vec2 pos = At(0, 0);
    for (const auto& s : c.steps) {
      RunTo(base + s.at);
      if (s.what == 'd') events().PointerDown(pos);
      // 30 px from the centre is still inside the 100 px box, so it is the drag that cancels the
      // click, not leaving the object. The release then happens at the new position.
      if (s.what == 'm') events().PointerMove(pos = At(30, 0));
      if (s.what == 'u') {
        events().PointerUp(pos);
        releases.push_back(engine::Time::unscaledTime());
      }
    }
    // Single clicks are reported late, so the run goes on well past the last release before the
    // calls are compared.
    RunTo(base + 2.0);
    EXPECT_EQ(Names(), c.expected) << c.name;
    // A single click is reported in the first frame past the double-click window.
    if (c.expected == std::vector<std::string>{"click", "click"}) {
      // The release at 0.15 s is reported just after 0.45 s, before the second press at 0.6 s.
      for (int i = 0; i < 2; ++i) {
        EXPECT_GT(calls[i].second - releases[i], 0.3);
        EXPECT_LE(calls[i].second - releases[i], 0.3 + kDt + 1e-6);
      }
    }
    engine::Object::DestroyImmediate(go);
  }
}

TEST_F(ListenerTest, LongPressRepeatsUntilReleased) {
  auto* repeater = target->gameObject()->AddComponent<LongPressRepeater>();
  ASSERT_NE(repeater->listener(), nullptr);
  repeater->onRepeat = [this] { Record("repeat"); };
  // Recorded only to show that the release after a long hold does not count as a click: the loop
  // below accepts nothing but repeats.
  repeater->listener()->onClick = [this] { Record("click"); };
  const double base = engine::Time::unscaledTime();
  events().PointerDown(At(0, 0));
  RunTo(base + 2.0);
  events().PointerUp(At(0, 0));
  RunTo(base + 3.0);
  // The first repeat comes after 0.8 s, the later ones 0.3 s apart.
  const double expected[] = {0.8, 1.1, 1.4, 1.7, 2.0};
  // The fifth repeat is due at 2.0 s, the moment of the release, so with drifting frame times
  // either four or five calls are right.
  ASSERT_GE(calls.size(), 4u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].first, "repeat");
    // Float frame times drift by a frame or two over seconds.
    EXPECT_NEAR(calls[i].second - base, expected[i], 2.5 * kDt) << i;
  }
  EXPECT_LE(calls.size(), 5u);
}

TEST_F(ListenerTest, TriggerLongPressRunsOnGameTime) {
  auto* trigger = target->gameObject()->AddComponent<UIEventTrigger>();
  trigger->m_LongPress = true;
  int presses = 0;
  trigger->onLongPress = [&](engine::GameObject* go) {
    EXPECT_EQ(go, target->gameObject());
    ++presses;
  };
  events().PointerDown(At(0, 0));
  // 3.5 s of holding, yet the long press is reported once and does not repeat.
  Frames(350, kDt);
  EXPECT_EQ(presses, 1);
  events().PointerUp(At(0, 0));
  // With the time scale at 0, game time stands still while frames and real time go on, so holding
  // for another 400 frames adds no press.
  engine::Time::SetTimeScale(0);
  events().PointerDown(At(0, 0));
  Frames(400, kDt);
  EXPECT_EQ(presses, 0 + 1);
  events().PointerUp(At(0, 0));
}

TEST_F(ListenerTest, GlobalClickCallbacksFireOncePerSetting) {
  auto* panel = target->gameObject()->AddComponent<GlobalClickAction>();
  auto* inner = Box("Inner", target, 0, 0, 40, 40);
  (void)inner;
  auto* other = Box("Other", root, 300, 0, 100, 100);
  (void)other;
  app.Step(kDt);
  int in = 0, out = 0;
  panel->onClickIn = [&] { ++in; };
  panel->onClickOther = [&] { ++out; };
  // A frame runs after the press and another after the release, so the two are seen in separate
  // frames.
  auto click = [&](glm::vec2 p) {
    events().PointerDown(p);
    app.Step(kDt);
    events().PointerUp(p);
    app.Step(kDt);
  };
  click(At(0, 0));      // inside, on the child
  click(At(300, 0));    // outside, on another object
  click(At(-400, 0));   // outside, on nothing
  EXPECT_EQ(in, 1);
  // Two clicks landed outside, but a callback is used up by its first call and has to be set
  // again.
  EXPECT_EQ(out, 1);
  EXPECT_FALSE(panel->onClickIn);
  EXPECT_TRUE(GlobalClickAction::IsPointerOverUIObject(At(0, 0)));
  EXPECT_FALSE(GlobalClickAction::IsPointerOverUIObject(At(-400, 0)));
}

TEST_F(ListenerTest, ScreenTouchesOffTheUiOnly) {
  auto* l = engine::GameObject::Create("Input")->AddComponent<InputListener>();
  EXPECT_EQ(InputListener::Instance(), l);
  int down = 0, up = 0;
  l->onTouchDown = [&] { ++down; };
  l->onTouchUp = [&] { ++up; };
  // The first point lies over the target and is ignored; the second has no UI under it, so it
  // alone counts as a touch.
  for (glm::vec2 p : {At(0, 0), At(-400, 0)}) {
    events().PointerDown(p);
    app.Step(kDt);
    events().PointerUp(p);
    app.Step(kDt);
  }
  EXPECT_EQ(down, 1);
  EXPECT_EQ(up, 1);
  l->OnTouchUp();  // not down: nothing
  EXPECT_EQ(up, 1);
}

TEST_F(ListenerTest, SwitchNotifiesRealChangesOnly) {
  auto* go = target->gameObject();
  go->AddComponent<engine::Button>();
  auto* on = Box("On", target, 0, 0, 10, 10)->gameObject();
  auto* off = Box("Off", target, 0, 0, 10, 10)->gameObject();
  auto* sw = go->AddComponent<OnOffSwitch>();
  sw->onImg = on->GetComponent<engine::Image>();
  sw->offImg = off->GetComponent<engine::Image>();
  std::vector<bool> changes;
  sw->onValueChanged.Add([&](bool v) { changes.push_back(v); });
  app.Step(kDt);  // start: shows without notifying
  EXPECT_FALSE(on->activeSelf());
  EXPECT_TRUE(off->activeSelf());
  EXPECT_TRUE(changes.empty());
  go->GetComponent<engine::Button>()->Press();
  EXPECT_TRUE(sw->isOn());
  EXPECT_TRUE(on->activeSelf());
  // The press has already turned the switch on, so this sets the same value and notifies nobody.
  sw->SetIsOn(true);
  sw->SetIsOn(false);
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(on->activeSelf());
}

TEST_F(ListenerTest, ButtonScalePlaysTheWholePressEveryTap) {
  auto* button = target->gameObject()->AddComponent<engine::Button>();
  auto* scale = target->gameObject()->AddComponent<ButtonClickScale>();
  auto* t = target->transform();
  for (int tap = 0; tap < 2; ++tap) {
    events().PointerDown(At(0, 0));
    app.Step(kDt);
    // Released after a single frame, yet the shrink must still run to its full depth of 0.95
    // before the button grows back.
    events().PointerUp(At(0, 0));
    float smallest = 1;
    for (int i = 0; i < 30; ++i) {
      app.Step(kDt);
      smallest = std::min(smallest, t->localScale().x);
    }
    // The second tap must reach the same values, which fails if the first leaves the button
    // slightly shrunk and that becomes the new resting size.
    EXPECT_NEAR(smallest, 0.95f, 1e-4) << tap;
    EXPECT_NEAR(t->localScale().x, 1.0f, 1e-4) << tap;
  }
  // A button that cannot be used does not move.
  button->interactable = false;
  events().PointerDown(At(0, 0));
  Frames(10, kDt);
  EXPECT_EQ(t->localScale().x, 1.0f);
  events().PointerUp(At(0, 0));
  EXPECT_EQ(scale->restingScale(), glm::vec3(1.0f));
}

TEST_F(ListenerTest, RelaysAndEnableEvents) {
  auto* l = UIEventListener::Get(target->gameObject());
  std::vector<std::string> seen;
  l->onPointerDown = [&](engine::PointerEvent) { seen.push_back("down"); };
  l->onPointerUp = [&](engine::PointerEvent) { seen.push_back("up"); };
  l->onClick = [&](engine::PointerEvent) {
    seen.push_back("click");
    l->onClick = nullptr;  // a callback replacing itself
  };
  events().PointerDown(At(0, 0));
  events().PointerUp(At(0, 0));
  events().PointerDown(At(0, 0));
  events().PointerUp(At(0, 0));
  // The release is reported before the click. The second press brings no click, because the
  // callback cleared itself during the first.
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "click", "down", "up"}));
  auto* c = ComponentEventListener::Get(target->gameObject());
  int enables = 0, disables = 0;
  c->onEnable = [&] { ++enables; };
  c->onDisable = [&] { ++disables; };
  // The callbacks were set after the listener was attached, so only this switch off and on is
  // counted.
  target->gameObject()->SetActive(false);
  target->gameObject()->SetActive(true);
  EXPECT_EQ(enables, 1);
  EXPECT_EQ(disables, 1);
}

}  // namespace
}  // namespace ostrel
