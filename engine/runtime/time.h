#pragma once
// The clocks of the current application (zero without one). Game time is
// scaled by timeScale; unscaled time and both deltas advance by frame;
// realtimeSinceStartup is the application's real clock (injectable). Inside
// a fixed step, time and deltaTime read as fixedTime and fixedDeltaTime.
namespace engine {

class Time {
 public:
  static double time();
  static double unscaledTime();
  static float deltaTime();
  static float unscaledDeltaTime();
  static float timeScale();
  // Negative values count as 0. Takes effect from the next frame.
  static void SetTimeScale(float scale);
  // Frames begun so far: 1 during the first frame.
  static int frameCount();
  // The fixed step of FixedUpdate and physics (default 0.02 s of game time).
  static float fixedDeltaTime();
  static void SetFixedDeltaTime(float step);
  static double fixedTime();
  static double realtimeSinceStartup();
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);
};

}  // namespace engine
