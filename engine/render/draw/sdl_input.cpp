/*
 * Translates SDL events into calls on the current EventSystem and Application. Deliver maps mouse
 * and finger positions through to_screen_ and returns false only for SDL_QUIT, which tells the
 * caller to stop. Touches get small ids from the parallel arrays used_ and fingers_, which keep a
 * finger's id the same from its down event to its up event.
 */
#include "engine/render/draw/sdl_input.h"

#include "engine/runtime/application.h"
#include "engine/ui/event_system.h"

namespace engine {
namespace {

// The pointer's own buttons; the side buttons (back, forward) are none of them.
bool ButtonOf(Uint8 sdl, PointerButton& out) {
  if (sdl == SDL_BUTTON_LEFT) out = PointerButton::Left;
  else if (sdl == SDL_BUTTON_RIGHT) out = PointerButton::Right;
  else if (sdl == SDL_BUTTON_MIDDLE) out = PointerButton::Middle;
  else return false;
  return true;
}

}  // namespace

SdlInput::SdlInput(ToScreen toScreen, int windowWidth, int windowHeight)
    : to_screen_(std::move(toScreen)), window_w_(windowWidth), window_h_(windowHeight) {}

// The size scales finger positions only, since mouse events already come in window coordinates.
// Deliver does not follow resize events, so the owner has to call this when the window changes.
void SdlInput::SetWindowSize(int width, int height) {
  window_w_ = width;
  window_h_ = height;
}

int SdlInput::FingerIndex(SDL_FingerID id) const {
  // The used_ test matters because a lifted finger's SDL id stays in fingers_ until its slot is
  // taken again.
  for (std::size_t i = 0; i < fingers_.size(); ++i)
    if (used_[i] && fingers_[i] == id) return static_cast<int>(i);
  return -1;
}

// Finger positions are fractions of the window.
glm::vec2 SdlInput::FingerAt(float fx, float fy) const { return to_screen_(fx * window_w_, fy * window_h_); }

bool SdlInput::Deliver(const SDL_Event& e) {
  EventSystem& events = EventSystem::current();
  switch (e.type) {
    case SDL_QUIT:
      return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      PointerButton b;
      // SDL also reports touches as mouse events under SDL_TOUCH_MOUSEID. They are dropped here
      // and below, or one touch would arrive both as pointer and as touch.
      if (e.button.which == SDL_TOUCH_MOUSEID || !ButtonOf(e.button.button, b)) break;
      const glm::vec2 at = to_screen_(float(e.button.x), float(e.button.y));
      if (e.type == SDL_MOUSEBUTTONDOWN)
        events.PointerDown(at, b);
      else
        events.PointerUp(at, b);
      break;
    }
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID) events.PointerMove(to_screen_(float(e.motion.x), float(e.motion.y)));
      break;
    case SDL_MOUSEWHEEL:
      if (e.wheel.which != SDL_TOUCH_MOUSEID)
        events.Scroll({static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)});
      break;
    case SDL_FINGERDOWN: {
      int id = FingerIndex(e.tfinger.fingerId);
      // Takes the lowest free slot and grows both arrays together when there is none. With fingers
      // 0 and 1 down, lifting 0 leaves 1 as it is, and the next finger becomes 0. A repeated down
      // event for a tracked finger keeps its slot.
      if (id < 0) {
        id = 0;
        while (id < static_cast<int>(used_.size()) && used_[static_cast<std::size_t>(id)]) ++id;
        if (id == static_cast<int>(used_.size())) {
          used_.push_back(false);
          fingers_.push_back(0);
        }
        used_[static_cast<std::size_t>(id)] = true;
        fingers_[static_cast<std::size_t>(id)] = e.tfinger.fingerId;
      }
      events.TouchDown(id, FingerAt(e.tfinger.x, e.tfinger.y));
      break;
    }
    case SDL_FINGERMOTION:
      // Motion of a finger that has no slot is ignored.
      if (int id = FingerIndex(e.tfinger.fingerId); id >= 0) events.TouchMove(id, FingerAt(e.tfinger.x, e.tfinger.y));
      break;
    case SDL_FINGERUP:
      if (int id = FingerIndex(e.tfinger.fingerId); id >= 0) {
        // Only the flag is cleared; removing the entry would shift the ids of fingers still down.
        used_[static_cast<std::size_t>(id)] = false;
        events.TouchUp(id, FingerAt(e.tfinger.x, e.tfinger.y));
      }
      break;
    case SDL_WINDOWEVENT:
      // Focus reaches the components (audio pauses while the window is in the background).
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Without a current Application the focus change is dropped.
        if (auto* app = Application::current()) app->SetFocus(e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace engine
