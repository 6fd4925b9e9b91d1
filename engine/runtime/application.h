#pragma once
// The application: the frame loop and what it drives. One frame is
//   1. advance the clocks and the frame counter
//   2. delivery: finished asynchronous operations and main-thread posts
//   2b. fixed steps: as many steps of fixedDeltaTime as game time has
//       covered (at most maximumDeltaTime a frame), each FixedUpdate then the
//       systems' FixedStep (physics, navigation)
//   3. update: pending Start calls, then Update
//   4. resume frame routines
//   5. fire due timers
//   6. late update
//   7. deferred destroys
// Frame systems (tweens, pointer input, UI rebuilds) hook in between.
// Step(dt) runs one frame (tests); Run() runs frames in real time at the
// target frame rate. One application exists at a time; it is current() from
// construction to destruction and its thread is the main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/scene_manager.h"
#include "engine/core/threads.h"
#include "engine/runtime/delivery.h"
#include "engine/runtime/routine.h"
#include "engine/runtime/timers.h"
#include "engine/runtime/workers.h"

namespace engine {

enum class FramePhase { Idle, Delivery, FixedUpdate, Update, Routines, Timers, LateUpdate, Destroys };

struct RunLimits {
  int frames = 0;      // 0: no limit
  double seconds = 0;  // real seconds, 0: no limit
  float frameTime = 0;  // > 0: each frame's delta time, whatever time passed (reproducible runs)
};

// A per-application service of an area above the runtime that takes part in
// the frame: tweens (ticked after the timers, with both clocks readable from
// Time), UI rebuilds after late update, input state closed at the end.
class FrameSystem {
 public:
  virtual ~FrameSystem() = default;
  virtual void BeginFrame() {}       // after the clocks and delivery, before update
  virtual void FixedStep() {}        // each fixed step, after FixedUpdate
  virtual void AfterTimers() {}      // after routines and timers
  virtual void AfterLateUpdate() {}  // after late update, before deferred destroys
  virtual void EndFrame() {}         // after deferred destroys
};

class Application {
 public:
  // InvalidOperationError when another application exists.
  Application();
  // Unloads every scene (OnDisable / OnDestroy), ends routines, drops timers
  // and joins the workers.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application* current();

  SceneManager& sceneManager() { return scenes_; }
  Routines& routines() { return routines_; }
  Timers& timers() { return timers_; }
  Delivery& delivery() { return *delivery_; }
  // For threads that may outlive the application.
  std::shared_ptr<Delivery> deliveryQueue() const { return delivery_; }
  Workers& workers() { return *workers_; }

  // One frame with this unscaled delta (seconds, negative counts as 0).
  void Step(float dt);

  // Frames in real time until a limit is reached or Quit() was called;
  // returns the number of frames run.
  int Run(RunLimits limits = RunLimits());

  // Calls OnApplicationQuit on every component once (at the end of the
  // current frame when called during one) and ends Run.
  void Quit();
  bool isQuitting() const { return quit_requested_; }
  void SetPaused(bool paused);
  bool isPaused() const { return paused_; }
  void SetFocus(bool focused);
  bool isFocused() const { return focused_; }

  // -1 (the default) means 30 frames per second in Run.
  int targetFrameRate() const { return target_frame_rate_; }
  void SetTargetFrameRate(int fps) { target_frame_rate_ = fps; }

  double time() const { return time_; }
  double unscaledTime() const { return unscaled_time_; }
  float deltaTime() const { return delta_time_; }
  float unscaledDeltaTime() const { return unscaled_delta_time_; }
  float timeScale() const { return time_scale_; }
  void SetTimeScale(float scale) { time_scale_ = scale < 0 ? 0 : scale; }
  int frameCount() const { return frame_count_; }
  // The fixed step (seconds of game time, default 0.02) and the game time
  // the fixed steps have reached. ArgumentError for a step that is not a
  // finite positive number.
  float fixedDeltaTime() const { return fixed_delta_time_; }
  void SetFixedDeltaTime(float step);
  double fixedTime() const { return fixed_time_; }
  // Game time a frame may hand to fixed steps (default 1/3 s); the rest is dropped.
  float maximumDeltaTime() const { return maximum_delta_time_; }
  void SetMaximumDeltaTime(float seconds);
  double realtimeSinceStartup() const;
  // Seconds since start; the default is the steady clock.
  void SetRealtimeClock(std::function<double()> clock);

  FramePhase phase() const { return phase_; }

  // The application's system of type T (a FrameSystem with a default
  // constructor), created on first use; systems live until the application
  // ends, after its scenes were unloaded, and run in creation order.
  template <class T>
  T& system();

 private:
  void RunSystems(void (FrameSystem::*hook)());
  void RunFixedSteps();

  void SendQuit();

  // Refuses a second application before any member is built.
  struct SingleInstance {
    SingleInstance();
  };

  SingleInstance single_;
  SceneManager scenes_;
  Routines routines_;
  Timers timers_;
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<Workers> workers_;

  double time_ = 0;
  double unscaled_time_ = 0;
  float delta_time_ = 0;
  float unscaled_delta_time_ = 0;
  float time_scale_ = 1;
  int frame_count_ = 0;
  float fixed_delta_time_ = 0.02f;
  float maximum_delta_time_ = 1.0f / 3.0f;
  double fixed_time_ = 0;
  double fixed_pending_ = 0;  // game time not yet covered by fixed steps
  int target_frame_rate_ = -1;
  std::function<double()> realtime_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  FramePhase phase_ = FramePhase::Idle;
  bool paused_ = false;
  bool focused_ = true;
  bool quit_requested_ = false;
  bool quit_sent_ = false;
  std::vector<std::pair<const std::type_info*, std::unique_ptr<FrameSystem>>> systems_;
};

template <class T>
T& Application::system() {
  static_assert(std::is_base_of_v<FrameSystem, T>);
  for (auto& [type, sys] : systems_)
    if (*type == typeid(T)) return static_cast<T&>(*sys);
  systems_.emplace_back(&typeid(T), std::make_unique<T>());
  return static_cast<T&>(*systems_.back().second);
}

}  // namespace engine
