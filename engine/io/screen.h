#pragma once
// The device screen as settings: size in pixels, density and the safe area.
// Read from any thread.
namespace engine {

// A rectangle in screen pixels, origin at the lower left.
struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

class Screen {
 public:
  // Defaults 1080 x 1920 at 480 dpi.
  static int width();
  static int height();
  static float dpi();
  // The whole screen unless a safe area was set.
  static ScreenRect safeArea();

  // Throws ArgumentError for a size below 1.
  static void SetResolution(int width, int height);
  static void SetDpi(float dpi);
  static void SetSafeArea(ScreenRect area);
  // The safe area follows the screen size again.
  static void ResetSafeArea();

  static void Reset();
};

}  // namespace engine
