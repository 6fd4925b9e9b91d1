#pragma once
// A desktop window that shows what a UIPainter drew and turns mouse and touch
// input into the event system's pointer events and touches (sdl_input.h).
#include <memory>
#include <string>

namespace engine {

class Painter;

class UIWindow {
 public:
  // A window for a screen of width x height pixels, shrunk to fit the
  // desktop when larger. Throws IOError when no window can be opened (no
  // display, for example).
  UIWindow(const std::string& title, int width, int height);
  ~UIWindow();
  UIWindow(const UIWindow&) = delete;
  UIWindow& operator=(const UIWindow&) = delete;

  // Delivers waiting input to the current event system. False once the
  // window was closed.
  bool PumpEvents();
  // Shows the painter's picture (of the window's screen size).
  void Present(const Painter& painter);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
