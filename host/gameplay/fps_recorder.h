#pragma once
// Frames per second in real (unscaled) time: a sample every recordInterval
// seconds, the smallest and largest sample, and a running average of all
// frames over all recorded seconds. Pauses do not count. Main thread.
#include <string>

namespace ostrel {

class FpsRecorder {
 public:
  explicit FpsRecorder(float recordInterval);

  // Resets the totals and samples and starts recording.
  void Start();
  // Resets the totals and samples and stops recording.
  void Stop();
  void Pause();
  void Resume();
  // Once per frame, by the owner.
  void Tick();

  float recordInterval() const { return recordInterval_; }
  void set_recordInterval(float seconds) { recordInterval_ = seconds; }
  float fps() const { return fps_; }
  float min() const { return min_; }
  float max() const { return max_; }
  float avg() const { return avg_; }
  float totalSec() const { return total_record_sec_; }
  bool isPaused() const { return is_paused_; }
  bool isRecording() const { return is_recording_; }

  // "{fps}\nmin:{min}\nmax{max}\navg:{avg}" with one decimal each; the first
  // value is prefixed "S" when not recording, "P" when paused.
  std::string ToString() const;

 private:
  void Reset();
  void Sample();

  float recordInterval_;
  float fps_ = 0;
  float min_ = 0;
  float max_ = 0;
  float avg_ = 0;
  bool is_min_max_init_ = false;
  double pause_start_time_ = 0;
  double last_update_time_ = 0;
  float frame_time_ = 0;
  int frame_ = 0;
  float total_record_sec_ = 0;
  int total_frame_ = 0;
  bool is_paused_ = false;
  bool is_recording_ = false;
};

}  // namespace ostrel
