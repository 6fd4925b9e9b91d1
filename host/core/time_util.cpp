/*
 * Turns clock readings and second counts into dates, countdowns and display texts, and exposes
 * them to Lua at the end. Nothing is cached: functions that depend on the current time read
 * engine::LocalClock again on each call. Two millisecond scales run through the code: unixMs for
 * instants, and LocalMs for wall-clock time with the zone's offset included. Day and deadline
 * arithmetic is done on the wall-clock scale, and the two must not be mixed in one subtraction.
 */
#include "host/core/time_util.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>

#include "engine/base/clock.h"
#include "engine/base/format.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

constexpr std::int64_t kDayMs = 86400000;

// Rounds toward negative infinity where C++ division rounds toward zero, so times before 1970 land
// in the second or day that contains them: FloorDiv(-1, 1000) is -1, not 0. b must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Wall-clock milliseconds of today's local date at h:m:s. The fields are
// checked first, so an hour of 24 raises instead of rolling over.
std::int64_t TodayAt(const engine::DateTime& now, int hours, int minutes, int seconds) {
  engine::DateTime::FromFields(now.year, now.month, now.day, hours, minutes, seconds);
  // No zone offset is applied, so compare the result with LocalMs(), not unixMs. 01:02:03 adds
  // 3723000 ms to the day's start.
  return engine::DaysFromCivil(now.year, now.month, now.day) * kDayMs +
         (std::int64_t(hours) * 3600 + minutes * 60 + seconds) * 1000;
}

// Pads but never cuts: 7 gives "07", 100 gives "100". v must not be negative, which is why callers
// clamp first.
void AppendTwoDigits(std::string& out, std::int64_t v) {
  if (v < 10) out += '0';
  out += std::to_string(v);
}

}  // namespace

const engine::DateTime TimeUtil::DATETIME_1970 = engine::DateTime::FromUnixMs(0, 0);

int TimeUtil::NowHour() { return engine::LocalClock::Now().hour; }

// All three fields come from one reading, so midnight cannot mix two days. 7 March 2024 gives
// 20240307.
int TimeUtil::NowTimeToInt() {
  auto now = engine::LocalClock::Now();
  return now.year * 10000 + now.month * 100 + now.day;
}

// The start is the local wall time of Unix instant 0, so equal offsets then and now cancel out; an
// offset one hour larger now adds 3600.
std::int64_t TimeUtil::DateLocalTimeToLong() {
  auto now = engine::LocalClock::Now();
  auto start = engine::LocalClock::At(0);
  return (now.LocalMs() - start.LocalMs()) / 1000;
}

// The decimal text of that seconds count, not a formatted date.
std::string TimeUtil::NowDateToString() { return std::to_string(DateLocalTimeToLong()); }

std::string TimeUtil::StandardDateString(const DateTime& dt) { return engine::FormatDateTime(dt, "yyyy-MM-dd"); }

std::string TimeUtil::StandardHourString(const DateTime& dt) {
  return engine::FormatDateTime(dt, "yyyy-MM-dd(HH:mm)");
}

std::string TimeUtil::StandardTimeString(const DateTime& dt, std::string_view typestr) {
  return engine::FormatDateTime(dt, typestr);
}

std::string TimeUtil::StandardFullString(const DateTime& dt) {
  return engine::FormatDateTime(dt, "yyyy-MM-dd HH:mm:ss");
}

std::string TimeUtil::StandardMonthString(const DateTime& dt) {
  // Single M and d are unpadded while HH and mm are padded: 7 March 09:05 gives "3月7日09点05分".
  return engine::FormatDateTime(dt, "M月d日HH点mm分");
}

engine::DateTime TimeUtil::UTCToDateTime(std::uint32_t seconds) {
  // Widened before multiplying, because the product would wrap in 32 bits from 4294968 seconds on.
  return engine::LocalClock::At(std::int64_t(seconds) * 1000);
}

std::string TimeUtil::UTCToDateString(std::uint32_t seconds) { return StandardDateString(UTCToDateTime(seconds)); }
std::string TimeUtil::UTCToHourString(std::uint32_t seconds) { return StandardHourString(UTCToDateTime(seconds)); }
std::string TimeUtil::UTCToFullString(std::uint32_t seconds) { return StandardFullString(UTCToDateTime(seconds)); }
std::string TimeUtil::UTCToMonthString(std::uint32_t seconds) {
  return StandardMonthString(UTCToDateTime(seconds));
}
std::string TimeUtil::UTCToTimeString(std::uint32_t seconds, std::string_view typestr) {
  return StandardTimeString(UTCToDateTime(seconds), typestr);
}

std::uint32_t TimeUtil::DateTimeToUTC(const DateTime& dt) {
  // Whole seconds in 64 bits, then modulo 2^32: the same as a 32-bit
  // truncation until 2038, and still right as an unsigned count until 2106.
  return static_cast<std::uint32_t>(dt.unixMs / 1000);
}

std::int64_t TimeUtil::UTCNow() { return FloorDiv(engine::LocalClock::NowUnixMs(), 1000); }

// The start's time of day is ignored. A 3-day period begun on 10 March at 15:00 ends at 13 March
// 00:00, so on 12 March at 18:00 the remaining 0.25 day gives 1.
int TimeUtil::GetLeftDays(std::uint32_t begin_time_sc, int lifedays) {
  auto begin = UTCToDateTime(begin_time_sc);
  std::int64_t end_wall = (engine::DaysFromCivil(begin.year, begin.month, begin.day) + lifedays) * kDayMs;
  // Both sides are wall-clock values, so a day shortened or lengthened by a clock change still
  // counts as one.
  double days = double(end_wall - engine::LocalClock::Now().LocalMs()) / double(kDayMs);
  if (days < 0) return 0;
  // A "never expires" life of INT_MAX days stays the largest count.
  return static_cast<int>(std::min(std::ceil(days), double(std::numeric_limits<int>::max())));
}

std::int64_t TimeUtil::GetLastTime(int hours, int minutes, int seconds) {
  auto now = engine::LocalClock::Now();
  std::int64_t wall = TodayAt(now, hours, minutes, seconds);
  // A target equal to now also steps back. At 10:30, 05:00 means today but 10:45 means yesterday.
  if (wall >= now.LocalMs()) wall -= kDayMs;
  int y, mo, d;
  engine::CivilFromDays(FloorDiv(wall, kDayMs), y, mo, d);
  // Converted from local fields instead of subtracting now's offset, which may differ from the
  // offset on the target day.
  auto at = engine::LocalClock::FromLocal(y, mo, d, hours, minutes, seconds);
  return FloorDiv(at.unixMs, 1000);
}

std::string TimeUtil::GetLeftTimes(int hours, int minutes, int seconds) {
  auto now = engine::LocalClock::Now();
  std::int64_t wall = TodayAt(now, hours, minutes, seconds);
  // This keeps span positive: a later hour is still ahead today, and anything else moves to
  // tomorrow.
  if (now.hour >= hours) wall += kDayMs;
  std::int64_t span = wall - now.LocalMs();
  // Whole days drop out here. At 10:30 a target of 10:45 spans 24 h 15 min and shows "00 : 15 :
  // 00"; a target of 10:15 shows "23 : 45 : 00".
  std::int64_t h = std::llabs(span / 3600000 % 24);
  std::int64_t m = std::llabs(span / 60000 % 60);
  std::int64_t s = std::llabs(span / 1000 % 60);
  return engine::Format("{0:D2} : {1:D2} : {2:D2}", h, m, s);
}

std::string TimeUtil::GetStandardTimeString(double time) {
  // Written as a negation so that NaN also gives the empty text.
  if (!(time >= 0)) return {};
  // Floored before the comparison, so 9.7 gives "09" and 12.9 gives "12" with no rounding up.
  double n = std::floor(time);
  if (n < 10) return "0" + std::to_string(int(n));
  return engine::FormatValue(n, "F0");
}

std::string TimeUtil::GetTimeSecString(int seconds) { return std::to_string(seconds); }

std::string TimeUtil::GetTimeString(int seconds) {
  std::int64_t s = seconds < 0 ? 0 : seconds;
  std::string text;
  AppendTwoDigits(text, s / 60);
  text += ':';
  AppendTwoDigits(text, s % 60);
  return text;
}

std::string TimeUtil::GetTimeHourString(int seconds) {
  std::int64_t s = seconds < 0 ? 0 : seconds;
  std::int64_t h = s / 3600;
  std::string text;
  AppendTwoDigits(text, h);
  text += ':';
  // Minutes left after whole hours: 3725 seconds is 62 minutes less 60, giving "01:02:05". Hours
  // are not capped.
  AppendTwoDigits(text, s / 60 - h * 60);
  text += ':';
  AppendTwoDigits(text, s % 60);
  return text;
}

std::string TimeUtil::GetTimeDifference() {
  // One instant's offset: two clock readings could straddle a change.
  double h = engine::LocalClock::Now().utcOffsetMinutes / 60.0;
  // Only the plus is added by hand, since a negative number brings its own sign. The fraction is
  // decimal hours: 330 minutes gives "+5.50".
  return "(UTC" + std::string(h >= 0 ? "+" : "") + engine::FormatValue(h, "F2") + ")";
}

std::string TimeUtil::GetLocalTimeZoneDisplayName() {
  std::string name = engine::LocalClock::ZoneName();
  return name.empty() ? "NotFind" : name;
}

std::chrono::seconds TimeUtil::TimeSpanFromSeconds(std::int64_t totalSecs) { return std::chrono::seconds(totalSecs); }

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(time_util) {
  using ostrel::TimeUtil;
  // These strings are the names scripts use, so renaming one breaks its callers even though the
  // C++ still compiles.
  ostrel::lua::Class<TimeUtil>("ostrel", "TimeUtil")
      .Static("NowHour", &TimeUtil::NowHour)
      .Static("NowTimeToInt", &TimeUtil::NowTimeToInt)
      .Static("DateLocalTimeToLong", &TimeUtil::DateLocalTimeToLong)
      .Static("NowDateToString", &TimeUtil::NowDateToString)
      .Static("UTCToDateString", &TimeUtil::UTCToDateString)
      .Static("UTCToHourString", &TimeUtil::UTCToHourString)
      .Static("UTCToFullString", &TimeUtil::UTCToFullString)
      .Static("UTCToMonthString", &TimeUtil::UTCToMonthString)
      .Static("UTCToTimeString",
              [](std::uint32_t s, const std::string& pattern) { return TimeUtil::UTCToTimeString(s, pattern); })
      .Static("UTCNow", &TimeUtil::UTCNow)
      .Static("GetLeftDays", &TimeUtil::GetLeftDays)
      .Static("GetLastTime", &TimeUtil::GetLastTime)
      .Static("GetLeftTimes", &TimeUtil::GetLeftTimes)
      .Static("GetStandardTimeString", &TimeUtil::GetStandardTimeString)
      .Static("GetTimeSecString", &TimeUtil::GetTimeSecString)
      .Static("GetTimeString", &TimeUtil::GetTimeString)
      .Static("GetTimeHourString", &TimeUtil::GetTimeHourString)
      .Static("GetTimeDifference", &TimeUtil::GetTimeDifference)
      .Static("GetLocalTimeZoneDisplayName", &TimeUtil::GetLocalTimeZoneDisplayName)
      .StaticProperty("BEGIN_OF_1970", [] { return TimeUtil::BEGIN_OF_1970; })
      .StaticProperty("DATETIME_1970", [] { return TimeUtil::DATETIME_1970; })
      .Static("StandardDateString", &TimeUtil::StandardDateString)
      .Static("StandardHourString", &TimeUtil::StandardHourString)
      .Static("StandardTimeString",
              [](const TimeUtil::DateTime& dt, const std::string& pattern) { return TimeUtil::StandardTimeString(dt, pattern); })
      .Static("StandardFullString", &TimeUtil::StandardFullString)
      .Static("StandardMonthString", &TimeUtil::StandardMonthString)
      .Static("UTCToDateTime", &TimeUtil::UTCToDateTime)
      .Static("DateTimeToUTC", &TimeUtil::DateTimeToUTC)
      .Static("TimeSpanFromSeconds", &TimeUtil::TimeSpanFromSeconds);
}
