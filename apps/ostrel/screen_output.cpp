/*
 * Applies the screen size and safe area from the run options, and adds a frame system that paints
 * the screen to PNG files, a live window or both. InstallScreenOutput fills the system's public
 * fields before the run, EndFrame paints and writes the chosen frames, and FinishScreenOutput,
 * called after the run, takes the closing picture or throws the failure that EndFrame kept.
 */
#include "apps/ostrel/screen_output.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/io/screen.h"
#include "engine/render/gles3/gl_context.h"
#include "engine/render/gles3/gl_painter.h"
#include "engine/render/gles3/ui_window.h"
#include "engine/runtime/application.h"

namespace ostrel::cli {
namespace {

// FILE.png for one frame, FILE-FRAME.png when several are taken.
std::string PictureName(const std::string& file, long long frame, bool several) {
  if (!several) return file;
  const auto dot = file.rfind('.');
  const auto slash = file.rfind('/');
  // A dot counts as an extension only after the last slash: for frame 30, a/b.png gives a/b-30.png
  // and a.d/b gives a.d/b-30.png.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExt ? file.substr(0, dot) : file;
  return stem + "-" + std::to_string(frame) + (hasExt ? file.substr(dot) : std::string(".png"));
}

class ScreenOutput : public engine::FrameSystem {
 public:
  std::string file;
  std::vector<long long> frames;
  bool atEnd = false;
  std::unique_ptr<engine::UIWindow> window;

  void BeginFrame() override {
    if (window && !window->PumpEvents()) engine::Application::current()->Quit();
  }
  void EndFrame() override {
    const long long frame = engine::Application::current()->frameCount();
    bool shoot = false;
    // The frames may be listed in any order, and one listed twice is still written once.
    for (long long f : frames) shoot = shoot || f == frame;
    // With no window, frames that were not chosen cost no painting.
    if (!shoot && !window) return;
    Paint();
    if (window) window->Present(*painter_);
    if (!shoot) return;
    // A picture that cannot be written ends the run, reported once it is over.
    try {
      Write(PictureName(file, frame, frames.size() > 1));
    } catch (const engine::Error& e) {
      failure = e.what();
      engine::Application::current()->Quit();
    }
  }
  void Finish() {
    if (!failure.empty()) throw engine::IOError(failure);
    if (!atEnd) return;
    Paint();
    Write(file);
  }
  std::string failure;

 private:
  void Paint() {
    const int w = engine::Screen::width(), h = engine::Screen::height();
    // Made on the first paint, after InstallScreenOutput has set up the window or GL context, and
    // rebuilt when the screen size changes.
    if (!painter_ || painter_->width() != w || painter_->height() != h)
      painter_ = std::make_unique<engine::GlPainter>(w, h);
    painter_->Paint();
  }
  void Write(const std::string& path) {
    painter_->WritePng(path);
    std::printf("screenshot %s\n", path.c_str());
    std::fflush(stdout);
  }
  // Declared after the window, so it goes first: it lives in the window's context.
  std::unique_ptr<engine::GlPainter> painter_;
};

}  // namespace

void InstallScreenOutput(engine::Application& app, const RunOptions& o) {
  if (o.screen) engine::Screen::SetResolution(o.screen->first, o.screen->second);
  if (o.safeAreaInsets) {
    const auto& s = *o.safeAreaInsets;  // left, top, right, bottom
    const float w = static_cast<float>(engine::Screen::width()), h = static_cast<float>(engine::Screen::height());
    // The rectangle's y is the bottom inset. On a 1000x2000 screen, insets 10,100,20,50 give x 10,
    // y 50, width 970, height 1850. The resolution has to be set first, since the size is read
    // back here.
    engine::Screen::SetSafeArea({float(s[0]), float(s[3]), w - s[0] - s[2], h - s[1] - s[3]});
  }
  if (o.screenshot.empty() && !o.window) return;
  auto& out = app.system<ScreenOutput>();
  out.file = o.screenshot;
  out.frames = o.screenshotAt;
  out.atEnd = !o.screenshot.empty() && o.screenshotAt.empty();
  // A machine without a GL ES driver is told before the first frame runs.
  if (o.window)
    out.window = std::make_unique<engine::UIWindow>("ostrel", engine::Screen::width(), engine::Screen::height());
  else
    engine::GlContext::MakeCurrent();
}

void FinishScreenOutput(engine::Application& app) { app.system<ScreenOutput>().Finish(); }

}  // namespace ostrel::cli
