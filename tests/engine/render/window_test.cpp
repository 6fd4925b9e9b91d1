// The window and its OpenGL ES context. Through SDL's offscreen driver (EGL,
// no display needed) the window's framebuffer shows what the screenshot of
// the same frame shows. Under a virtual X server this test starts itself,
// one click injected through the server (XTest) reaches a button on the
// canvas, and so does a tap SDL reports as a finger.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/render/gles3/gl_painter.h"
#include "engine/render/gles3/ui_window.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"

#include <SDL.h>

// Last: Xlib defines macros (Bool, None, True) the engine headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace engine {
namespace {

// Xvfb on a free display number, stopped with the test.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int n = 90 + static_cast<int>(getpid() % 400); n < 1000 && pid_ <= 0; n += 7) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (std::filesystem::exists(lock)) continue;
      name_ = ":" + std::to_string(n);
      pid_ = fork();
      if (pid_ == 0) {
        std::freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
        _exit(127);
      }
      // Ready once a client can connect; gone when it failed (a display taken meanwhile).
      for (int i = 0; i < 100; ++i) {
        if (Display* d = XOpenDisplay(name_.c_str())) {
          XCloseDisplay(d);
          return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ > 0) Stop();
    }
  }
  ~VirtualDisplay() { Stop(); }
  bool ok() const { return pid_ > 0; }
  const std::string& name() const { return name_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string name_;
};

// Counts the clicks one injected press and release give the button.
int ClickTheButton(const std::string& displayName) {
  Screen::SetResolution(200, 100);
  Application app;
  GameObject* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  GameObject* go = GameObject::Create("Button", canvas->transform());
  auto* rt = go->AddComponent<UIRect>();
  rt->SetSizeDelta({60, 40});
  rt->SetAnchoredPosition({50, 0});  // right of the centre
  go->AddComponent<Image>();
  auto* button = go->AddComponent<Button>();
  int clicks = 0;
  button->onClick.Add([&] { ++clicks; });

  UIWindow window("ostrel test", 200, 100);
  GlPainter painter(200, 100);
  Display* x = XOpenDisplay(displayName.c_str());
  if (!x) return -1;
  auto frame = [&] {
    window.PumpEvents();
    app.Step(1.0f / 30);
    UISystem::current()->RebuildNow();
    painter.Paint();
    window.Present(painter);
  };
  for (int i = 0; i < 5; ++i) frame();
  // The window is centred on the 640 x 480 screen at its own size: the
  // button's centre (150, 50 from the top) is at (370, 240).
  XTestFakeMotionEvent(x, 0, 220 + 150, 190 + 50, CurrentTime);
  XFlush(x);
  for (int i = 0; i < 3; ++i) frame();
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XFlush(x);
  for (int i = 0; i < 3; ++i) frame();
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XFlush(x);
  for (int i = 0; i < 20 && clicks == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    frame();
  }
  // A tap, as SDL reports a finger: in fractions of the window.
  const int mouseClicks = clicks;
  for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = 77;
    e.tfinger.x = 0.75f;
    e.tfinger.y = 0.5f;
    SDL_PushEvent(&e);
    frame();
  }
  XCloseDisplay(x);
  return mouseClicks == 1 ? clicks : -2;
}

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit): SDL, EGL and the X libraries keep blocks until the process
// ends (freed only by their own shutdown), which the leak checker would
// blame on us.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const int code = body();
    std::fflush(stdout);
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

constexpr int kShownW = 120, kShownH = 80;

// Draws three frames into a window of SDL's offscreen driver; 0 when its
// framebuffer holds the screenshot's pixels, 10 + a reason otherwise.
int WindowShowsTheScreenshot() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Screen::SetResolution(kShownW, kShownH);
  Application app;
  GameObject* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto box = [&](float x, glm::vec4 color) {
    GameObject* go = GameObject::Create("Box", canvas->transform());
    auto* rt = go->AddComponent<UIRect>();
    rt->SetSizeDelta({40, 30});
    rt->SetAnchoredPosition({x, 10});
    go->AddComponent<Image>()->SetColor(color);
  };
  box(-30, {1, 0, 0, 1});
  box(25, {0.2f, 0.6f, 1, 0.5f});
  try {
    UIWindow window("ostrel test", kShownW, kShownH);
    GlPainter painter(kShownW, kShownH);
    for (int i = 0; i < 3; ++i) {
      window.PumpEvents();
      app.Step(1.0f / 30);
      UISystem::current()->RebuildNow();
      painter.Paint();
      window.Present(painter);
    }
    if (window.drawableWidth() != kShownW || window.drawableHeight() != kShownH) return 11;
    const std::vector<unsigned char> shown = window.ReadFramebuffer();
    int differ = 0;
    for (int y = 0; y < kShownH; ++y)
      for (int x = 0; x < kShownW; ++x) {
        // The framebuffer's rows run from the bottom, RGBA; the picture's from the top, BGRA.
        const unsigned char* a = &shown[(size_t(kShownH - 1 - y) * kShownW + x) * 4];
        const unsigned char* b = painter.pixels() + y * painter.stride() + x * 4;
        differ += a[0] != b[2] || a[1] != b[1] || a[2] != b[0];
      }
    // The boxes are there at all: red left of the centre.
    const unsigned char* red = &shown[(size_t(kShownH / 2 + 10) * kShownW + kShownW / 2 - 30) * 4];
    if (red[0] != 255 || red[1] != 0) return 12;
    return differ == 0 ? 0 : 13;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 10;
  }
}

TEST(UIWindowTest, TheWindowsFramebufferShowsTheScreenshotsPixels) {
  const int status = InChild(&WindowShowsTheScreenshot);
  ASSERT_NE(status, 10) << "no window with an OpenGL ES context through SDL's offscreen driver";
  EXPECT_EQ(status, 0) << "11: wrong drawable size, 12: nothing drawn, 13: pixels differ from the screenshot";
}

// Clicks are counted from 50 up: a child that Xlib ends on an X error
// leaves with status 1, which must not read as one click (a drawing
// context refused by the X server once looked like a lost tap that way).
TEST(UIWindowTest, AnInjectedClickReachesAButton) {
  VirtualDisplay display;
  if (!display.ok()) GTEST_SKIP() << "Xvfb could not start a virtual display, so no window can be tested";
  const int status = InChild([&] {
    setenv("DISPLAY", display.name().c_str(), 1);
    const int clicks = ClickTheButton(display.name());
    return clicks == -1 ? 100 : clicks < 0 ? 101 : 50 + clicks;
  });
  ASSERT_NE(status, 100) << "cannot connect to the virtual display";
  ASSERT_NE(status, 101) << "the injected mouse click did not reach the button";
  ASSERT_GE(status, 50) << "the window's process ended early (an X error?) with status " << status;
  EXPECT_EQ(status - 50, 2) << "clicks the button saw (a mouse click, then a tap)";
}

}  // namespace
}  // namespace engine
