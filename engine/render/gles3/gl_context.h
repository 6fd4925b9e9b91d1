#pragma once
// The process's OpenGL ES 3.0 context: headless through EGL on Mesa's
// surfaceless platform, drawing into framebuffers of our own, or the
// window's while one is open (UIWindow), so the same drawing reaches the
// window's framebuffer. Made on first use on the main thread and kept for
// the process; every GL call of the renderer runs on that thread.
#include <string>

namespace engine {

class GlContext {
 public:
  // Makes the context current (creating it the first time). Throws IOError,
  // with the driver's reason, when the machine has no OpenGL ES 3 driver;
  // each later call throws the same error again.
  static void MakeCurrent();
  // The driver's GL_RENDERER and GL_VERSION strings ("" before MakeCurrent).
  static const std::string& renderer();
  static const std::string& version();

  // A window's context, drawn with in place of the headless one until it is
  // withdrawn (null). `makeCurrent` makes it current again. GL objects do not
  // cross between the two: painters live inside one window's time.
  using MakeCurrentFn = void (*)(void* window);
  static void UseWindow(void* window, MakeCurrentFn makeCurrent);
};

}  // namespace engine
