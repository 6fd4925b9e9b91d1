/*
 * Drives the text animations with hand-sized frames and compares what the label shows. Most of
 * them advance with the frame time given to app.Step, so sums of steps decide where an animation
 * stands. The count-down follows the local clock instead, which its test replaces with a variable.
 * The typing effect has no time of its own and is given its progress directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/clock.h"
#include "engine/ui/text.h"
#include "host/localization/local_components.h"
#include "host/localization/localization.h"
#include "host/ui/text_anims.h"
#include "tests/host/ui/widget_fixture.h"

namespace ostrel {
namespace {

class TextAnimTest : public testing::WidgetTest {
 protected:
  engine::Text* Label(const char* text) {
    auto* go = engine::GameObject::Create("Label", root);
    go->AddComponent<engine::UIRect>();
    auto* t = go->AddComponent<engine::Text>();
    t->SetText(text);
    return t;
  }
};

TEST_F(TextAnimTest, DotsStepOncePerDurationAndDoNotPileUp) {
  auto* label = Label("Loading");
  auto* go = label->gameObject();
  // The dot animation needs a LocalText on the same object; without one Play only logs, as the end
  // of this test shows.
  go->AddComponent<LocalText>();
  auto* dots = go->AddComponent<UITextDotAnim>();
  std::vector<std::string> shown;
  dots->Play();
  shown.push_back(label->text);
  // Only changes of the text are recorded. Eight half-second frames give four changes, one for
  // every two frames, which is a full cycle back to the bare text.
  for (int i = 0; i < 8; ++i) {
    app.Step(0.5f);
    if (shown.back() != label->text) shown.push_back(label->text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Loading", "Loading.", "Loading..", "Loading...", "Loading"}));
  app.Step(0.5f);
  app.Step(0.5f);
  dots->Stop();
  EXPECT_EQ(label->text, "Loading.");
  dots->Play();
  // A full cycle ends on the text it began with. Had Play taken the stopped "Loading." as its
  // base, the leftover dot would still be there.
  Frames(8, 0.5f);
  EXPECT_EQ(label->text, "Loading");
  // Without a LocalText it logs and does not play.
  auto* bare = Label("x")->gameObject()->AddComponent<UITextDotAnim>();
  bare->Play();
  EXPECT_FALSE(bare->isPlaying());
  EXPECT_EQ(log->Count("UITextDotAnim play failed, not find LocalText component."), 1);
}

TEST_F(TextAnimTest, NumbersCountToTheTarget) {
  auto* label = Label("0");
  auto* n = label->gameObject()->AddComponent<NumberChanger>();
  n->num_txt = label;
  n->change_time = 1.0f;
  std::vector<std::string> shown;
  int done = 0;
  // From 0 to 100 in one second, each quarter-second frame adds 25. On the fourth the callback
  // runs inside Step, before the loop looks at the label, so "done" is recorded ahead of "100".
  // The fifth frame shows that it does not run again.
  n->ChangeTo(100, [&] {
    ++done;
    shown.push_back("done");
  });
  for (int i = 0; i < 5; ++i) {
    app.Step(0.25f);
    if (shown.empty() || shown.back() != label->text) shown.push_back(label->text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"25", "50", "75", "done", "100"}));
  EXPECT_EQ(done, 1);
  // The number already shown calls back at once.
  n->ChangeTo(100, [&] { ++done; });
  EXPECT_EQ(done, 2);
  EXPECT_FALSE(n->is_changing());
  // Far apart values do not overflow; a formatter is used when set.
  n->formater = [](int v) { return "#" + std::to_string(v); };
  label->SetText("-2000000000");
  // Init takes the starting number from the label's new text. The distance to the target is
  // 4,000,000,000, more than a 32-bit int holds, and half way lies exactly 0.
  n->Init();
  n->ChangeTo(2000000000, nullptr);
  app.Step(0.5f);
  EXPECT_EQ(label->text, "#0");
  struct {
    const char* text;
    int plain, comma;
  } parsers[] = {{"1,234,567", 0, 1234567}, {"42", 42, 42}, {"abc", 0, 0}, {"", 0, 0}};
  // The default parser refuses commas and the other one drops them; what neither can read becomes
  // 0.
  for (auto p : parsers) {
    EXPECT_EQ(NumberChanger::DefaultNumStrParser(p.text), p.plain) << p.text;
    EXPECT_EQ(NumberChanger::CommaNumStrParser(p.text), p.comma) << p.text;
  }
  EXPECT_GE(log->Count("default format error:"), 3);
}

TEST_F(TextAnimTest, CountDownShowsMinutesAndCompletesOnce) {
  std::int64_t now_ms = 1'700'000'000'000;
  // The clock reads now_ms by reference, so the test moves time by changing the variable; the 0.1
  // second frames only make the text look at it.
  engine::LocalClock::Set([&] { return now_ms; });
  auto* label = Label("");
  auto* c = label->gameObject()->AddComponent<CountDownText>();
  int done = 0;
  c->onComplete = [&] { ++done; };
  c->CountDown(90, false);
  EXPECT_EQ(label->text, "01:30");
  now_ms += 89'000;
  app.Step(0.1f);
  EXPECT_EQ(label->text, "00:01");
  EXPECT_EQ(done, 0);
  now_ms += 1'000;
  app.Step(0.1f);
  // Five seconds past the end the text must stay at zero and the callback must not run a second
  // time.
  now_ms += 5'000;
  app.Step(0.1f);
  EXPECT_EQ(label->text, "00:00");
  EXPECT_EQ(done, 1);
  // Plain seconds; a count-down already over completes at once.
  c->CountDown(90, true);
  EXPECT_EQ(label->text, "90");
  // An int as second argument picks the overload with a point in time: 100 seconds ago plus 30 is
  // 70 seconds in the past.
  c->CountDown(now_ms / 1000 - 100, 30);
  EXPECT_EQ(done, 2);
  c->SetTimeFormater([](int s) { return std::to_string(s) + "s"; });
  c->CountDown(5, false);
  EXPECT_EQ(label->text, "5s");
  // No label: a log line, no count-down.
  auto* bare = engine::GameObject::Create("Bare", root)->AddComponent<CountDownText>();
  bare->CountDown(10, false);
  EXPECT_FALSE(bare->isCountingDown());
}

TEST_F(TextAnimTest, TypingRevealsAShareOfTheCharacters) {
  auto* label = Label("Hello world");
  auto* typing = label->gameObject()->AddComponent<TextTyping>();
  struct {
    float t;
    // The share is cut down to whole characters: 0.5 of 11 is 5.5, so 5 show. Shares outside 0 to
    // 1 are clamped, giving 0 for -1 and 11 for 2.
    int visible;
  } cases[] = {{-1, 0}, {0, 0}, {0.5f, 5}, {1, 11}, {2, 11}};
  for (auto c : cases) {
    typing->ShowTyping(c.t);
    EXPECT_EQ(label->maxVisibleCharacters, c.visible) << c.t;
  }
  // Only the visible count changes; the text itself stays whole.
  EXPECT_EQ(label->text, "Hello world");
}

TEST_F(TextAnimTest, FadesPulseUntilDestroyed) {
  auto* label = Label("pulse");
  auto* fade = label->gameObject()->AddComponent<TextFadeAnim>();
  fade->startAlpha = 0.2f;
  fade->endAlpha = 1.0f;
  fade->duration = 0.5f;
  // A frame of zero length runs the start step without moving the fade on, so the alpha is still
  // startAlpha.
  app.Step(0.0f);  // start
  EXPECT_NEAR(label->color.a, 0.2f, 1e-4);
  std::vector<float> alphas;
  for (int i = 0; i < 4; ++i) {
    // Five frames of 0.1 make up one duration, so each sample falls on a turning point; the
    // tolerance absorbs rounding in the summed steps.
    Frames(5, 0.1f);
    alphas.push_back(label->color.a);
  }
  EXPECT_NEAR(alphas[0], 1.0f, 0.02);
  EXPECT_NEAR(alphas[1], 0.2f, 0.02);
  EXPECT_NEAR(alphas[2], 1.0f, 0.02);
  EXPECT_NEAR(alphas[3], 0.2f, 0.02);
  // Only the component is destroyed; the label lives on and must keep its last alpha.
  engine::Object::DestroyImmediate(fade);
  const float kept = label->color.a;
  Frames(5, 0.1f);
  EXPECT_EQ(label->color.a, kept);
}

}  // namespace
}  // namespace ostrel
