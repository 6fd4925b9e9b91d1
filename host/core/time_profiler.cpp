/*
 * Collects named check points in one growing list and turns the gaps between them into a text
 * report. Start and Record append in the same way, so the oldest record stays the origin of every
 * total. Check appends too, and logs the whole report once the time since that origin reaches its
 * limit.
 */
#include "host/core/time_profiler.h"

#include "engine/base/clock.h"
#include "engine/base/format.h"
#include "engine/base/log.h"
#include "host/core/instances.h"

namespace ostrel {

TimeProfiler& TimeProfiler::instance() { return InstanceSlot<TimeProfiler>::Get(); }

void TimeProfiler::Start(std::string_view name) { Record(name); }

void TimeProfiler::Record(std::string_view name) {
  check_points_.push_back({std::string(name), engine::LocalClock::Now()});
}

bool TimeProfiler::Check(std::string_view name, int ms) {
  // Recording first means front() and back() exist. On an empty list both are this new record, so
  // 0 ms have passed.
  Record(name);
  const double passed = static_cast<double>(check_points_.back().time.unixMs - check_points_.front().time.unixMs);
  if (passed < static_cast<double>(ms)) return false;
  engine::Log::Info(ToString());
  return true;
}

std::string TimeProfiler::ToString() const {
  if (check_points_.empty()) return {};
  std::string out;
  engine::FormatTo(out, "=============={0} report=========\n", check_points_.front().name);
  const std::int64_t first = check_points_.front().time.unixMs;
  // The first record appears only in the header line. Records at 0, 40 and 100 ms give "total 40
  // from last 40" and "total 100 from last 60".
  for (std::size_t i = 1; i < check_points_.size(); ++i) {
    const std::int64_t t = check_points_[i].time.unixMs;
    engine::FormatTo(out, " |-{0} total {1} from last {2}\n", check_points_[i].name, t - first,
                     t - check_points_[i - 1].time.unixMs);
  }
  return out;
}

}  // namespace ostrel
