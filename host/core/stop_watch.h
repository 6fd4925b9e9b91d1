#pragma once
// Elapsed and lap times on the local clock. One instance per user; the
// shared `global` one is for the main thread.
#include <string>
#include <string_view>

#include "engine/base/date_time.h"

namespace ostrel {

class StopWatch {
 public:
  static StopWatch& global();

  void Start();
  void Stop();
  // From the start to the stop when stopped, else to now.
  double TotalMs() const;
  double PassedMs() const { return TotalMs(); }
  // The same from the last stamp.
  double StampMs() const;
  // Logs "{msg} Stamp: {lap}ms Total: {total}ms" (whole milliseconds) at
  // info level, then starts a new lap unless stopped.
  void Stamp(std::string_view msg);
  // Writes "{msg} Total: {total}ms" to the engine log.
  void Print(std::string_view msg) const;

  bool isStopped() const { return is_stopped_; }

 private:
  double MsTo(const engine::DateTime& from) const;

  engine::DateTime start_time_;
  engine::DateTime stop_time_;
  engine::DateTime last_stamp_time_;
  bool is_stopped_ = false;
};

}  // namespace ostrel
