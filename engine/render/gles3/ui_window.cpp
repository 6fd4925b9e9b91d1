#include "engine/render/gles3/ui_window.h"

#include <GLES3/gl3.h>
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/render/draw/sdl_input.h"
#include "engine/render/gles3/gl_context.h"
#include "engine/render/gles3/gl_painter.h"

namespace engine {

struct UIWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  int width = 0, height = 0;
  std::unique_ptr<SdlInput> input;

  ~Impl() {
    if (context) {
      GlContext::UseWindow(nullptr, nullptr);
      SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
    // All of SDL: its desktop-bus connection only closes there.
    SDL_Quit();
  }
  static void MakeCurrent(void* self) {
    auto* impl = static_cast<Impl*>(self);
    SDL_GL_MakeCurrent(impl->window, impl->context);
  }
  // Window points to screen pixels (origin at the lower left), through the
  // picture's place in the window (scaled to fit, centred).
  glm::vec2 ToScreen(float x, float y) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    const float k = std::max(1e-6f, std::min(float(ww) / width, float(wh) / height));
    const float ox = (ww - width * k) / 2, oy = (wh - height * k) / 2;
    return {(x - ox) / k, static_cast<float>(height) - (y - oy) / k};
  }
};

UIWindow::UIWindow(const std::string& title, int width, int height) : impl_(std::make_unique<Impl>()) {
  impl_->width = width;
  impl_->height = height;
  // GL ES through EGL on X11 too, as headless drawing does (GLX's ES
  // profile is refused by some servers, Xvfb's among them); the
  // environment may still say otherwise.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw IOError(std::string("cannot open a window: ") + SDL_GetError());
  // Without a display SDL falls back to drivers nobody sees; those only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && std::strcmp(asked, driver) == 0))
    throw IOError(std::string("cannot open a window: no display (SDL found only its '") + driver +
                  "' video driver; SDL_VIDEODRIVER=offscreen draws into a window nobody sees)");
  // A phone-sized screen shrinks to fit the desktop, keeping its shape.
  int w = width, h = height;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
    const double k = std::min({1.0, 0.9 * mode.w / width, 0.9 * mode.h / height});
    w = std::max(1, static_cast<int>(width * k));
    h = std::max(1, static_cast<int>(height * k));
  }
  // OpenGL ES 3.0, as the headless context; the painter keeps its own
  // depth, stencil and samples, so the window needs none.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  // Loaded first, so a display without a GL ES driver says so rather than "no window".
  if (SDL_GL_LoadLibrary(nullptr) != 0)
    throw IOError(std::string("no OpenGL ES 3 driver for drawing: ") + SDL_GetError());
  impl_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
  if (!impl_->window) throw IOError(std::string("cannot open a window: ") + SDL_GetError());
  impl_->context = SDL_GL_CreateContext(impl_->window);
  if (!impl_->context)
    throw IOError(std::string("no OpenGL ES 3 driver for drawing: the window has no OpenGL ES 3.0 context (") +
                  SDL_GetError() + ")");
  if (SDL_GL_MakeCurrent(impl_->window, impl_->context) != 0)
    throw IOError(std::string("no OpenGL ES 3 driver for drawing: ") + SDL_GetError());
  // Swaps wait for the display where they can; a driver without vsync just swaps.
  SDL_GL_SetSwapInterval(1);
  GlContext::UseWindow(impl_.get(), &Impl::MakeCurrent);
  Impl* impl = impl_.get();
  impl_->input = std::make_unique<SdlInput>([impl](float x, float y) { return impl->ToScreen(x, y); }, w, h);
}

UIWindow::~UIWindow() = default;

bool UIWindow::PumpEvents() {
  int w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  impl_->input->SetWindowSize(w, h);
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) open = impl_->input->Deliver(e) && open;
  return open;
}

int UIWindow::drawableWidth() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(impl_->window, &w, &h);
  return w;
}

int UIWindow::drawableHeight() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(impl_->window, &w, &h);
  return h;
}

void UIWindow::Present(GlPainter& painter) {
  GlContext::MakeCurrent();
  painter.Present(drawableWidth(), drawableHeight());
  SDL_GL_SwapWindow(impl_->window);
}

std::vector<unsigned char> UIWindow::ReadFramebuffer() const {
  GlContext::MakeCurrent();
  const int w = drawableWidth(), h = drawableHeight();
  std::vector<unsigned char> rgba(size_t(w) * h * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

}  // namespace engine
