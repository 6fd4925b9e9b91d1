#pragma once
// A desktop window with an OpenGL ES 3.0 context of its own (SDL2). While it
// is open the renderer draws with the window's context, so the painter's
// picture reaches the window's framebuffer by the same drawing as
// screenshots; mouse and touch input becomes the event system's pointer
// events and touches (sdl_input.h).
#include <memory>
#include <string>
#include <vector>

namespace engine {

class GlPainter;

class UIWindow {
 public:
  // A window for a screen of width x height pixels, shrunk to fit the
  // desktop when larger, with vsync where the driver offers it. Made before
  // any painter (GL objects do not move between contexts) and outliving
  // them. Throws IOError when no window can be opened (no display, for
  // example) or the display has no OpenGL ES 3 driver.
  UIWindow(const std::string& title, int width, int height);
  ~UIWindow();
  UIWindow(const UIWindow&) = delete;
  UIWindow& operator=(const UIWindow&) = delete;

  // Delivers waiting input to the current event system. False once the
  // window was closed.
  bool PumpEvents();
  // Shows the painter's last picture (of the window's screen size), scaled
  // to the window, and swaps.
  void Present(GlPainter& painter);
  // The window's drawable size and what its framebuffer holds now, as RGBA
  // rows from the bottom (tests; meaningful where swaps keep the buffer, as
  // SDL's offscreen driver does).
  int drawableWidth() const;
  int drawableHeight() const;
  std::vector<unsigned char> ReadFramebuffer() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
