// SDL's finger and mouse events as the event system sees them, fed to the
// translation directly (no window needed).
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/render/draw/sdl_input.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_rect.h"

namespace engine {
namespace {

// Records the pointer ids of the events it handles.
class Probe : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
 public:
  std::vector<std::string> seen;
  void OnPointerDown(PointerEvent& e) override { seen.push_back("down " + std::to_string(e.pointerId)); }
  void OnPointerUp(PointerEvent& e) override { seen.push_back("up " + std::to_string(e.pointerId)); }
  void OnPointerClick(PointerEvent& e) override { seen.push_back("click " + std::to_string(e.pointerId)); }
};

SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

SDL_Event Mouse(Uint32 type, Uint32 which, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.which = which;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  return e;
}

class TouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetResolution(200, 100);
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* go = GameObject::Create("Target", canvas->transform());
    go->AddComponent<UIRect>()->SetSizeDelta({40, 40});  // x 80..120, y 30..70
    go->AddComponent<Image>();
    probe = go->AddComponent<Probe>();
    app.Step(0.016f);
  }
  void TearDown() override { Screen::Reset(); }

  Application app;
  Probe* probe = nullptr;
  // A window of 400 x 200 pixels showing the 200 x 100 screen.
  SdlInput input{[](float x, float y) { return glm::vec2(x / 2, 100 - y / 2); }, 400, 200};
};

TEST_F(TouchTest, FingersBecomeNumberedPointersAndTouches) {
  EventSystem& events = EventSystem::current();
  // Two fingers with SDL's own ids: the lowest free numbers, 0 and 1.
  input.Deliver(Finger(SDL_FINGERDOWN, 7001, 0.5f, 0.5f));   // screen (100, 50): on the target
  input.Deliver(Finger(SDL_FINGERDOWN, 42, 0.1f, 0.9f));     // (20, 10): beside it
  ASSERT_EQ(events.touchCount(), 2);
  EXPECT_EQ(events.GetTouch(0).fingerId, 0);
  EXPECT_EQ(events.GetTouch(1).fingerId, 1);
  EXPECT_EQ(events.GetTouch(1).position, glm::vec2(20, 10));
  EXPECT_EQ(events.GetTouch(0).phase, TouchPhase::Began);
  EXPECT_TRUE(events.IsPointerOverGameObject(0));
  EXPECT_FALSE(events.IsPointerOverGameObject(1));
  app.Step(0.016f);

  input.Deliver(Finger(SDL_FINGERMOTION, 42, 0.2f, 0.9f));
  EXPECT_EQ(events.GetTouch(1).phase, TouchPhase::Moved);
  EXPECT_EQ(events.GetTouch(1).deltaPosition, glm::vec2(20, 0));
  EXPECT_EQ(events.GetTouch(0).phase, TouchPhase::Stationary);
  // The mouse SDL makes up from the touch is not a second press.
  input.Deliver(Mouse(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID, 200, 100));
  input.Deliver(Mouse(SDL_MOUSEBUTTONUP, SDL_TOUCH_MOUSEID, 200, 100));
  input.Deliver(Finger(SDL_FINGERUP, 7001, 0.5f, 0.5f));
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"down 0", "up 0", "click 0"}));
  EXPECT_EQ(events.GetTouch(0).phase, TouchPhase::Ended);
  app.Step(0.016f);
  ASSERT_EQ(events.touchCount(), 1);
  EXPECT_EQ(events.GetTouch(0).fingerId, 1);

  // The freed number goes to the next finger; lifting off the target is no click.
  probe->seen.clear();
  input.Deliver(Finger(SDL_FINGERDOWN, 9, 0.5f, 0.5f));
  EXPECT_EQ(events.GetTouch(1).fingerId, 0);
  input.Deliver(Finger(SDL_FINGERMOTION, 9, 0.9f, 0.5f));
  input.Deliver(Finger(SDL_FINGERUP, 9, 0.9f, 0.5f));
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"down 0", "up 0"}));
  EXPECT_THROW(events.GetTouch(5), ArgumentError);

  // A real mouse still clicks as the left button.
  probe->seen.clear();
  input.Deliver(Mouse(SDL_MOUSEBUTTONDOWN, 0, 200, 100));
  input.Deliver(Mouse(SDL_MOUSEBUTTONUP, 0, 200, 100));
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"down -1", "up -1", "click -1"}));
  // A side button (back, forward) is no pointer button.
  probe->seen.clear();
  SDL_Event side = Mouse(SDL_MOUSEBUTTONDOWN, 0, 200, 100);
  side.button.button = SDL_BUTTON_X1;
  input.Deliver(side);
  side.type = SDL_MOUSEBUTTONUP;
  input.Deliver(side);
  EXPECT_TRUE(probe->seen.empty());
}

TEST_F(TouchTest, ACanceledTouchIsNoClick) {
  EventSystem& events = EventSystem::current();
  events.TouchDown(3, {100, 50});
  events.TouchUp(3, {100, 50}, /*canceled=*/true);
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"down 3", "up 3"}));
  EXPECT_EQ(events.GetTouch(0).phase, TouchPhase::Canceled);
}

// Presses more fingers and lifts its own while its press is delivered.
class Juggler : public Component, public PointerDownHandler {
 public:
  void OnPointerDown(PointerEvent& e) override {
    if (e.pointerId != 0) return;
    for (int f = 1; f < 20; ++f) EventSystem::current().TouchDown(f, {10, 10});
    EventSystem::current().TouchUp(0, e.position);
  }
};

TEST_F(TouchTest, HandlersMayPressAndLiftFingersDuringADelivery) {
  probe->gameObject()->AddComponent<Juggler>();
  EventSystem& events = EventSystem::current();
  events.TouchDown(0, {100, 50});
  EXPECT_EQ(events.touchCount(), 20);
  EXPECT_EQ(probe->seen.front(), "down 0");
  EXPECT_EQ(events.GetTouch(0).phase, TouchPhase::Ended);
  events.TouchUp(0, {100, 50});  // already lifted: nothing
  app.Step(0.016f);
  EXPECT_EQ(events.touchCount(), 19);
}

}  // namespace
}  // namespace engine
