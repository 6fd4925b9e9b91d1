#pragma once
// Named check points of the start-up and a report of the time between them.
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/date_time.h"

namespace ostrel {

struct TimeRecord {
  std::string name;
  engine::DateTime time;  // local date and time when the record was made
};

class TimeProfiler {
 public:
  static TimeProfiler& instance();

  // Both append a record now; Start does not clear earlier ones.
  void Start(std::string_view name);
  void Record(std::string_view name);
  // Appends a record; when at least ms milliseconds passed since the first
  // record, writes the report to the engine log. Returns whether it did.
  bool Check(std::string_view name, int ms);
  // "=============={first} report=========\n" then " |-{name} total {ms} from last {ms}\n"
  // for each later record.
  std::string ToString() const;

  const std::vector<TimeRecord>& checkPoints() const { return check_points_; }

 private:
  std::vector<TimeRecord> check_points_;
};

}  // namespace ostrel
