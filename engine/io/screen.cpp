/*
 * Holds the screen size, density and safe area that the process reports, starting from fixed
 * defaults. The accessors and setters share one settings object and lock its mutex for each call,
 * so a width and a height read separately may straddle a resolution change. A hook registered at
 * load time lets a process reset restore the defaults.
 */
#include "engine/io/screen.h"

#include <mutex>
#include <optional>
#include <string>

#include "engine/base/errors.h"
#include "engine/base/process_reset.h"

namespace engine {

namespace {

struct ScreenSettings {
  std::mutex mutex;
  int width = 1080, height = 1920;
  float dpi = 480;
  std::optional<ScreenRect> safeArea;
};

ScreenSettings& Current() {
  static ScreenSettings s;
  return s;
}

}  // namespace

int Screen::width() {
  std::lock_guard lock(Current().mutex);
  return Current().width;
}

int Screen::height() {
  std::lock_guard lock(Current().mutex);
  return Current().height;
}

float Screen::dpi() {
  std::lock_guard lock(Current().mutex);
  return Current().dpi;
}

ScreenRect Screen::safeArea() {
  std::lock_guard lock(Current().mutex);
  // Without a set area the full screen is reported, following the resolution: 800x600 gives {0, 0,
  // 800, 600}. A set area is kept as it is when the resolution changes.
  if (Current().safeArea) return *Current().safeArea;
  return ScreenRect{0, 0, static_cast<float>(Current().width), static_cast<float>(Current().height)};
}

void Screen::SetResolution(int width, int height) {
  // Checked before anything is stored, so a rejected size leaves the old one in place.
  if (width < 1 || height < 1)
    throw ArgumentError("screen size must be positive: " + std::to_string(width) + "x" + std::to_string(height));
  std::lock_guard lock(Current().mutex);
  Current().width = width;
  Current().height = height;
}

void Screen::SetDpi(float dpi) {
  std::lock_guard lock(Current().mutex);
  Current().dpi = dpi;
}

void Screen::SetSafeArea(ScreenRect area) {
  std::lock_guard lock(Current().mutex);
  Current().safeArea = area;
}

void Screen::ResetSafeArea() {
  std::lock_guard lock(Current().mutex);
  Current().safeArea.reset();
}

// Repeats the initial values of ScreenSettings; change both together.
void Screen::Reset() {
  std::lock_guard lock(Current().mutex);
  Current().width = 1080;
  Current().height = 1920;
  Current().dpi = 480;
  Current().safeArea.reset();
}

namespace {
int g_screen_reset_key;
[[maybe_unused]] const bool g_screen_reset_hooked = (ProcessReset::AddHook(&g_screen_reset_key, &Screen::Reset), true);
}  // namespace

}  // namespace engine
