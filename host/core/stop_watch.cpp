/*
 * Measures elapsed time by subtracting stored millisecond timestamps from a common end point,
 * which is the stop time once stopped and the present otherwise. Start resets both the total and
 * the lap.
 */
#include "host/core/stop_watch.h"

#include "engine/base/clock.h"
#include "engine/base/format.h"
#include "engine/base/log.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"

namespace ostrel {

StopWatch& StopWatch::global() { return InstanceSlot<StopWatch>::Get(); }

void StopWatch::Start() {
  is_stopped_ = false;
  start_time_ = engine::LocalClock::Now();
  last_stamp_time_ = start_time_;
}

void StopWatch::Stop() {
  is_stopped_ = true;
  stop_time_ = engine::LocalClock::Now();
}

double StopWatch::MsTo(const engine::DateTime& from) const {
  const std::int64_t end = is_stopped_ ? stop_time_.unixMs : engine::LocalClock::NowUnixMs();
  return static_cast<double>(end - from.unixMs);
}

double StopWatch::TotalMs() const { return MsTo(start_time_); }
double StopWatch::StampMs() const { return MsTo(last_stamp_time_); }

void StopWatch::Stamp(std::string_view msg) {
  // Both figures are taken before the lap restarts. Started at 1000 and stamped at 1400 and 1500,
  // the second line shows a lap of 100 and a total of 500.
  const std::string text = engine::Format("{0} Stamp: {1:f0}ms Total: {2:f0}ms", msg, StampMs(), TotalMs());
  // Passed with no arguments, so braces in msg are written as they are.
  LogSystem::Info(text);
  if (!is_stopped_) last_stamp_time_ = engine::LocalClock::Now();
}

void StopWatch::Print(std::string_view msg) const {
  engine::Log::Info(engine::Format("{0} Total: {1:f0}ms", msg, TotalMs()));
}

}  // namespace ostrel
