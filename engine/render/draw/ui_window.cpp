/*
 * Opens an SDL window, copies a painter's finished pixels into one streaming texture and shows it
 * scaled to the window. Sizes come in two kinds: the fixed screen size, used by the texture and
 * the renderer's logical size, and the window's own size, which the user can change. Input goes
 * the other way, from window pixels through the renderer's scaling back to screen pixels, before
 * it reaches the event system.
 */
#include "engine/render/draw/ui_window.h"

#include <SDL.h>

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/render/draw/sdl_input.h"
#include "engine/render/draw/painter.h"
#include "engine/ui/event_system.h"

namespace engine {
struct UIWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  std::unique_ptr<SdlInput> input;

  // Runs also when the constructor throws partway, so each handle may still be null. The order is
  // the reverse of creation, because the texture belongs to the renderer and the renderer to the
  // window.
  ~Impl() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // All of SDL: its desktop-bus connection only closes there.
    SDL_Quit();
  }
  // Window pixels to screen pixels (origin at the lower left).
  glm::vec2 ToScreen(int x, int y) const {
    float lx = 0, ly = 0;
    // Undoes the logical-size scaling and its bars; the flip then turns a logical y of 0 into the
    // full height.
    SDL_RenderWindowToLogical(renderer, x, y, &lx, &ly);
    return {lx, static_cast<float>(height) - ly};
  }
};

UIWindow::UIWindow(const std::string& title, int width, int height) : impl_(std::make_unique<Impl>()) {
  impl_->width = width;
  impl_->height = height;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw IOError(std::string("cannot open a window: ") + SDL_GetError());
  // A phone-sized screen shrinks to fit the desktop, keeping its shape.
  int w = width, h = height;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
    // The tighter side decides: a 1080 x 2400 screen on a 1920 x 1080 desktop gets k = min(1, 1.6,
    // 0.405), a window of about 437 x 972.
    const double k = std::min({1.0, 0.9 * mode.w / width, 0.9 * mode.h / height});
    w = std::max(1, static_cast<int>(width * k));
    h = std::max(1, static_cast<int>(height * k));
  }
  impl_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_RESIZABLE);
  if (impl_->window) impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
  if (impl_->renderer) {
    SDL_RenderSetLogicalSize(impl_->renderer, width, height);
    impl_->texture =
        SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  }
  // Each step above runs only if the one before succeeded, so a missing texture stands for any of
  // the three failing.
  if (!impl_->texture) throw IOError(std::string("cannot open a window: ") + SDL_GetError());
  // The callback holds a plain pointer, which stays valid because the Impl owns the input object
  // that keeps the callback.
  Impl* impl = impl_.get();
  impl_->input = std::make_unique<SdlInput>(
      [impl](float x, float y) { return impl->ToScreen(static_cast<int>(x), static_cast<int>(y)); }, w, h);
}

UIWindow::~UIWindow() = default;

bool UIWindow::PumpEvents() {
  // The window is resizable, so its size is read again before the events are delivered.
  int w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  impl_->input->SetWindowSize(w, h);
  // A quit does not stop the loop: Deliver stands before the && so that the remaining events are
  // still delivered.
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) open = impl_->input->Deliver(e) && open;
  return open;
}

void UIWindow::Present(const Painter& painter) {
  // cairo's ARGB32 is SDL's ARGB8888 in memory on this (little-endian) host.
  SDL_UpdateTexture(impl_->texture, nullptr, painter.pixels(), painter.stride());
  // Clears the bars that the picture does not cover when the window has another shape.
  SDL_RenderClear(impl_->renderer);
  SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
  SDL_RenderPresent(impl_->renderer);
}

}  // namespace engine
