/*
 * Advances the clocks once per frame and passes control in a fixed order through delivery, scenes,
 * routines, timers and frame systems. Run is a paced loop around Step, which does all the work of
 * a frame. They share phase_: Step moves it along and refuses to nest unless it is Idle, and Quit
 * reads it to choose between broadcasting at once and leaving that to the end of the frame.
 */
#include "engine/runtime/application.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/base/errors.h"
#include "engine/base/log.h"

namespace engine {

namespace {
std::atomic<Application*> g_application{nullptr};
}

// Runs first because single_ is the first member, so a refused second application throws before
// its scenes or workers exist, and g_application keeps naming the first.
Application::SingleInstance::SingleInstance() {
  if (g_application.load()) throw InvalidOperationError("Only one Application can exist at a time");
  SetMainThread();
}

Application::Application()
    : timers_([this] { return time_; }),
      delivery_(std::make_shared<Delivery>()),
      workers_(std::make_unique<Workers>(2)) {
  scenes_.MakeCurrent();
  g_application.store(this);
}

// Scenes unload while routines, timers, systems and current() still work, since OnDestroy code may
// use them. The workers go before the queue is cleared, so whatever their last jobs post is
// dropped too.
Application::~Application() {
  phase_ = FramePhase::Idle;
  scenes_.UnloadAll();
  routines_.Clear();
  timers_.Clear();
  // Systems go after the scenes: OnDestroy calls may still reach them.
  for (auto it = systems_.rbegin(); it != systems_.rend(); ++it) it->second.reset();
  systems_.clear();
  workers_.reset();
  delivery_->Clear();
  g_application.store(nullptr);
}

Application* Application::current() { return g_application.load(std::memory_order_acquire); }

void Application::Step(float dt) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (phase_ != FramePhase::Idle) {
    Log::Error("Application::Step called inside a frame; ignored.");
    return;
  }
  // Written as !(dt > 0) so that NaN fails it as well; a zero delta still runs a full frame.
  if (!(dt > 0) || !std::isfinite(dt)) dt = 0;
  ++frame_count_;
  unscaled_delta_time_ = dt;
  delta_time_ = dt * time_scale_;
  unscaled_time_ += dt;
  time_ += delta_time_;
  scenes_.SetTime(time_);

  // Back to Idle on every path: a frame that throws must not refuse the next.
  struct IdleAtEnd {
    FramePhase& phase;
    ~IdleAtEnd() { phase = FramePhase::Idle; }
  } idle_at_end{phase_};
  phase_ = FramePhase::Delivery;
  delivery_->Drain();
  RunSystems(&FrameSystem::BeginFrame);
  RunFixedSteps();
  phase_ = FramePhase::Update;
  scenes_.RunUpdate();
  phase_ = FramePhase::Routines;
  routines_.Resume();
  phase_ = FramePhase::Timers;
  timers_.Fire(time_);
  RunSystems(&FrameSystem::AfterTimers);
  phase_ = FramePhase::LateUpdate;
  scenes_.RunLateUpdate();
  RunSystems(&FrameSystem::AfterLateUpdate);
  phase_ = FramePhase::Destroys;
  scenes_.RunDestroys();
  RunSystems(&FrameSystem::EndFrame);
  phase_ = FramePhase::Idle;
  // A Quit made during the frame only set the flag; quit_sent_ keeps later steps from broadcasting
  // again.
  if (quit_requested_ && !quit_sent_) SendQuit();
}

int Application::Run(RunLimits limits) {
  ENGINE_ASSERT_MAIN_THREAD();
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto last = start;
  int frames = 0;
  while (!quit_requested_) {
    if (limits.frames > 0 && frames >= limits.frames) break;
    const auto frame_start = clock::now();
    if (limits.seconds > 0 && std::chrono::duration<double>(frame_start - start).count() >= limits.seconds) break;
    const int fps = target_frame_rate_ > 0 ? target_frame_rate_ : 30;
    const auto period = std::chrono::duration<double>(1.0 / fps);
    // The first frame has no predecessor to measure from, so it takes one nominal period, 1/30 s
    // by default.
    float dt = limits.frameTime > 0 ? limits.frameTime
               : frames == 0        ? static_cast<float>(period.count())
                                    : std::chrono::duration<float>(frame_start - last).count();
    last = frame_start;
    Step(dt);
    ++frames;
    // Counted from the start of the frame, so work uses up part of the period: 10 ms of work at 30
    // fps leaves about 23 ms of sleep. A late frame does not sleep, and the lost time is not
    // caught up.
    const auto next = frame_start + std::chrono::duration_cast<clock::duration>(period);
    if (!quit_requested_) std::this_thread::sleep_until(next);
  }
  return frames;
}

// Game time collects in fixed_pending_ and is paid out in whole steps. With a 0.02 step, a 0.05 s
// frame runs two and carries 0.01 over. A 1 s frame is cut to 1/3 s and runs 16.
void Application::RunFixedSteps() {
  fixed_pending_ += std::min(delta_time_, maximum_delta_time_);
  const double step = fixed_delta_time_;
  // A tolerance, so that frames of exactly one step (1/50 s in float) are one step each.
  const double eps = step * 1e-6;
  while (fixed_pending_ + eps >= step) {
    fixed_pending_ -= step;
    if (fixed_pending_ < 0) fixed_pending_ = 0;
    fixed_time_ += step;
    phase_ = FramePhase::FixedUpdate;
    scenes_.RunFixedUpdate();
    RunSystems(&FrameSystem::FixedStep);
  }
}

// A zero step would keep the loop in RunFixedSteps from ending; a refused value leaves the old
// step in place.
void Application::SetFixedDeltaTime(float step) {
  if (!(step > 0) || !std::isfinite(step))
    throw ArgumentError("the fixed time step must be a finite positive number of seconds");
  fixed_delta_time_ = step;
}

void Application::SetMaximumDeltaTime(float seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds))
    throw ArgumentError("the maximum frame time must be a finite positive number of seconds");
  maximum_delta_time_ = seconds;
}

void Application::RunSystems(void (FrameSystem::*hook)()) {
  // By index: a system may be created during another's call.
  for (std::size_t i = 0; i < systems_.size(); ++i) {
    try {
      (systems_[i].second.get()->*hook)();
    } catch (const std::exception& e) {
      Log::Exception(e);
    }
  }
}

void Application::Quit() {
  ENGINE_ASSERT_MAIN_THREAD();
  if (quit_requested_) return;
  quit_requested_ = true;
  if (phase_ == FramePhase::Idle) SendQuit();
}

void Application::SendQuit() {
  // Set before the broadcast, so a handler that calls Step does not cause a second one.
  quit_sent_ = true;
  scenes_.BroadcastQuit();
}

void Application::SetPaused(bool paused) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (paused_ == paused) return;
  paused_ = paused;
  scenes_.BroadcastPause(paused);
}

void Application::SetFocus(bool focused) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (focused_ == focused) return;
  focused_ = focused;
  scenes_.BroadcastFocus(focused);
}

double Application::realtimeSinceStartup() const {
  if (realtime_) return realtime_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// An empty function brings back the steady clock.
void Application::SetRealtimeClock(std::function<double()> clock) { realtime_ = std::move(clock); }

}  // namespace engine
