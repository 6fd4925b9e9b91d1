/*
 * Forwards static clock reads and settings to the current application. Each call looks the
 * application up again and keeps nothing between calls, so results follow whichever one is
 * current. Without one, getters answer a fixed fallback and setters store nothing.
 */
#include "engine/runtime/time.h"

#include <cmath>
#include <string>

#include "engine/base/errors.h"
#include "engine/runtime/application.h"

namespace engine {

// Inside a fixed step (FixedUpdate, physics and its callbacks) the game
// clock reads as the fixed step's.
double Time::time() {
  Application* a = Application::current();
  if (a && a->phase() == FramePhase::FixedUpdate) return a->fixedTime();
  return a ? a->time() : 0.0;
}
// No phase check here, unlike time(): a fixed step does not switch this clock to the fixed one.
double Time::unscaledTime() {
  Application* a = Application::current();
  return a ? a->unscaledTime() : 0.0;
}
float Time::deltaTime() {
  Application* a = Application::current();
  // With a 0.02 step, code run in FixedUpdate reads 0.02 here however long the frame was.
  if (a && a->phase() == FramePhase::FixedUpdate) return a->fixedDeltaTime();
  return a ? a->deltaTime() : 0.0f;
}
float Time::unscaledDeltaTime() {
  Application* a = Application::current();
  return a ? a->unscaledDeltaTime() : 0.0f;
}
// Falls back to 1, not 0, so multiplying by it without an application changes nothing.
float Time::timeScale() {
  Application* a = Application::current();
  return a ? a->timeScale() : 1.0f;
}
void Time::SetTimeScale(float scale) {
  // A NaN or infinite scale would make game time unusable for good.
  if (!std::isfinite(scale) || scale < 0)
    throw ArgumentError("the time scale must be a finite number of at least 0, not " + std::to_string(scale));
  // Reached only by a valid scale: -1 throws even when there is no application.
  if (Application* a = Application::current()) a->SetTimeScale(scale);
}
int Time::frameCount() {
  Application* a = Application::current();
  return a ? a->frameCount() : 0;
}
float Time::fixedDeltaTime() {
  Application* a = Application::current();
  return a ? a->fixedDeltaTime() : 0.02f;
}
void Time::SetFixedDeltaTime(float step) {
  if (Application* a = Application::current()) a->SetFixedDeltaTime(step);
}
double Time::fixedTime() {
  Application* a = Application::current();
  return a ? a->fixedTime() : 0.0;
}
double Time::realtimeSinceStartup() {
  Application* a = Application::current();
  return a ? a->realtimeSinceStartup() : 0.0;
}
int Time::targetFrameRate() {
  Application* a = Application::current();
  return a ? a->targetFrameRate() : -1;
}
void Time::SetTargetFrameRate(int fps) {
  if (Application* a = Application::current()) a->SetTargetFrameRate(fps);
}

}  // namespace engine
