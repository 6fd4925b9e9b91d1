#pragma once
// SDL input events as the event system's pointer events and touches: mouse
// buttons, motion and the wheel as the mouse; fingers as touches, each SDL
// finger given the lowest free finger id (0 and up) while it is down. The
// mouse events SDL makes up from touches are left out, so a tap is not
// delivered twice.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

class SdlInput {
 public:
  // Window pixels (from the upper left) to screen pixels (from the lower left).
  using ToScreen = std::function<glm::vec2(float x, float y)>;
  SdlInput(ToScreen toScreen, int windowWidth, int windowHeight);

  void SetWindowSize(int width, int height);
  // Delivers one event to the current event system. False for a quit.
  bool Deliver(const SDL_Event& e);

 private:
  int FingerIndex(SDL_FingerID id) const;
  glm::vec2 FingerAt(float fx, float fy) const;

  ToScreen to_screen_;
  int window_w_, window_h_;
  std::vector<SDL_FingerID> fingers_;  // by finger id; 0 marks a free slot
  std::vector<bool> used_;
};

}  // namespace engine
