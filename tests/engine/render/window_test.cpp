// The window under a virtual X server this test starts itself: one click
// injected through the server (XTest) reaches a button on the canvas, and
// so does a tap SDL reports as a finger.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/render/draw/ui_painter.h"
#include "engine/render/draw/ui_window.h"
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
  UIPainter painter(200, 100);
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

TEST(UIWindowTest, AnInjectedClickReachesAButton) {
  VirtualDisplay display;
  if (!display.ok()) GTEST_SKIP() << "Xvfb could not start a virtual display, so no window can be tested";
  // In a child: SDL and the X libraries keep blocks until the process ends
  // (freed only by their own shutdown), which the leak checker would blame on us.
  const pid_t child = fork();
  if (child == 0) {
    setenv("DISPLAY", display.name().c_str(), 1);
    const int clicks = ClickTheButton(display.name());
    std::fflush(stdout);
    _exit(clicks == -1 ? 100 : clicks < 0 ? 101 : clicks);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "cannot connect to the virtual display";
  ASSERT_NE(WEXITSTATUS(status), 101) << "the injected mouse click did not reach the button";
  EXPECT_EQ(WEXITSTATUS(status), 2) << "clicks the button saw (a mouse click, then a tap)";
}

}  // namespace
}  // namespace engine
