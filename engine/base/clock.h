#pragma once
// The one source of the local date and time (log stamps, file ages, calendar
// texts). Game time never comes from here: it is the frame loop's. Tests pin
// the clock with Set and go back to the device clock with Reset.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/date_time.h"

namespace engine {

class LocalClock {
 public:
  // Now in the device's time zone (or the pinned one).
  static DateTime Now();
  static std::int64_t NowUnixMs();
  // The local date and time of an instant.
  static DateTime At(std::int64_t unixMs);
  // The instant of a local wall-clock time. A time skipped or repeated by a
  // daylight-saving change resolves as the C library's mktime does.
  static DateTime FromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int millisecond = 0);
  // The zone's abbreviation ("CST"), empty when the platform cannot tell.
  static std::string ZoneName();

  // Pins the clock: `nowUnixMs` answers Now(), and the zone becomes a fixed
  // offset from UTC. Safe to call while other threads read the clock.
  static void Set(std::function<std::int64_t()> nowUnixMs, int utcOffsetMinutes = 0);
  static void SetFixed(std::int64_t unixMs, int utcOffsetMinutes = 0);
  static void Reset();
};

}  // namespace engine
