/*
 * Turns per-frame calls to Tick into frame rates. Each tick feeds two sets of counters: a short
 * one that Sample turns into a rate and empties, and a total behind the average. Start must come
 * first, since ticks are ignored until recording is on; Start and Stop both wipe the results and
 * any pause.
 */
#include "host/gameplay/fps_recorder.h"

#include "engine/base/format.h"
#include "engine/runtime/time.h"
#include "lua/lua.h"

namespace ostrel {

FpsRecorder::FpsRecorder(float recordInterval)
    : recordInterval_(recordInterval), last_update_time_(engine::Time::realtimeSinceStartup()) {}

void FpsRecorder::Reset() {
  fps_ = min_ = max_ = avg_ = 0;
  is_min_max_init_ = false;
  frame_time_ = 0;
  frame_ = 0;
  total_record_sec_ = 0;
  total_frame_ = 0;
  is_paused_ = false;
  last_update_time_ = engine::Time::realtimeSinceStartup();
}

void FpsRecorder::Start() {
  Reset();
  is_recording_ = true;
}

void FpsRecorder::Stop() {
  Reset();
  is_recording_ = false;
}

void FpsRecorder::Pause() {
  if (is_paused_) return;
  is_paused_ = true;
  pause_start_time_ = engine::Time::realtimeSinceStartup();
}

void FpsRecorder::Resume() {
  if (!is_paused_) return;
  is_paused_ = false;
  // Moves the last sample time forward by the length of the pause, so the interval goes on where
  // it stopped: sampled at 10, paused at 12 and resumed at 15 gives 13, still 2 seconds in.
  last_update_time_ += engine::Time::realtimeSinceStartup() - pause_start_time_;
}

void FpsRecorder::Tick() {
  if (!is_recording_ || is_paused_) return;
  const float dt = engine::Time::unscaledDeltaTime();
  ++frame_;
  frame_time_ += dt;
  ++total_frame_;
  total_record_sec_ += dt;
  const double now = engine::Time::realtimeSinceStartup();
  if (now - last_update_time_ >= recordInterval_) {
    Sample();
    // Counts on from now instead of adding one interval, so a long frame yields one sample and no
    // burst to catch up.
    last_update_time_ = now;
  }
  if (total_record_sec_ > 0) avg_ = static_cast<float>(total_frame_) / total_record_sec_;
}

void FpsRecorder::Sample() {
  // With no time summed, the frames stay counted for the next sample. Otherwise 30 frames in 0.5
  // seconds give 60.
  if (frame_time_ > 0 && frame_ > 0) {
    fps_ = static_cast<float>(frame_) / frame_time_;
    frame_ = 0;
    frame_time_ = 0;
    if (!is_min_max_init_) {
      // The first sample sets both ends; compared with the initial 0, min would stay at 0.
      min_ = max_ = fps_;
      is_min_max_init_ = true;
    } else {
      if (fps_ < min_) min_ = fps_;
      if (fps_ > max_) max_ = fps_;
    }
  }
}

std::string FpsRecorder::ToString() const {
  const char* state = !is_recording_ ? "S" : is_paused_ ? "P" : "";
  return engine::Format("{0}{1:f1}\nmin:{2:f1}\nmax{3:f1}\navg:{4:f1}", state, fps_, min_, max_, avg_);
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(fps_recorder) {
  using ostrel::FpsRecorder;
  ostrel::lua::Class<FpsRecorder>("ostrel", "FpsRecorder")
      .Constructor<float>()
      .Method("Start", &FpsRecorder::Start)
      .Method("Stop", &FpsRecorder::Stop)
      .Method("Pause", &FpsRecorder::Pause)
      .Method("Resume", &FpsRecorder::Resume)
      .Method("Tick", &FpsRecorder::Tick)
      .Method("ToString", &FpsRecorder::ToString)
      .Property("recordInterval", &FpsRecorder::recordInterval, &FpsRecorder::set_recordInterval)
      .Property("fps", &FpsRecorder::fps)
      .Property("min", &FpsRecorder::min)
      .Property("max", &FpsRecorder::max)
      .Property("avg", &FpsRecorder::avg)
      .Property("totalSec", &FpsRecorder::totalSec)
      .Property("isPaused", &FpsRecorder::isPaused)
      .Property("isRecording", &FpsRecorder::isRecording);
}
