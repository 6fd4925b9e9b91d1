/*
 * Keeps one process-wide set of screen settings behind a mutex, which each getter and setter locks
 * for its own call, so a width and a height read in two calls may straddle a resize. Reset is
 * registered as a ProcessReset hook during static initialization.
 */
#include "engine/io/screen.h"

#include <mutex>
#include <optional>
#include <string>

#include "engine/base/errors.h"
#include "engine/base/process_reset.h"

namespace engine {

namespace {

// The initial values here are repeated in Screen::Reset; change both together.
struct Settings {
  std::mutex mutex;
  int width = 1080, height = 1920;
  float dpi = 480;
  std::optional<ScreenRect> safeArea;
};

Settings& S() {
  static Settings s;
  return s;
}

}  // namespace

int Screen::width() {
  std::lock_guard lock(S().mutex);
  return S().width;
}

int Screen::height() {
  std::lock_guard lock(S().mutex);
  return S().height;
}

float Screen::dpi() {
  std::lock_guard lock(S().mutex);
  return S().dpi;
}

ScreenRect Screen::safeArea() {
  std::lock_guard lock(S().mutex);
  // A set rectangle stays as given when the resolution changes; without one, the result is
  // computed from the current size, so 800 x 600 gives {0, 0, 800, 600}.
  if (S().safeArea) return *S().safeArea;
  return ScreenRect{0, 0, static_cast<float>(S().width), static_cast<float>(S().height)};
}

void Screen::SetResolution(int width, int height) {
  if (width < 1 || height < 1)
    throw ArgumentError("screen size must be positive: " + std::to_string(width) + "x" + std::to_string(height));
  std::lock_guard lock(S().mutex);
  S().width = width;
  S().height = height;
}

void Screen::SetDpi(float dpi) {
  std::lock_guard lock(S().mutex);
  S().dpi = dpi;
}

void Screen::SetSafeArea(ScreenRect area) {
  std::lock_guard lock(S().mutex);
  S().safeArea = area;
}

void Screen::ResetSafeArea() {
  std::lock_guard lock(S().mutex);
  S().safeArea.reset();
}

void Screen::Reset() {
  std::lock_guard lock(S().mutex);
  S().width = 1080;
  S().height = 1920;
  S().dpi = 480;
  S().safeArea.reset();
}

namespace {
int g_reset_key;
[[maybe_unused]] const bool g_reset_hooked = (ProcessReset::AddHook(&g_reset_key, &Screen::Reset), true);
}  // namespace

}  // namespace engine
