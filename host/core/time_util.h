#pragma once
// Dates, UTC seconds and countdown texts. Local means the device's zone, as
// engine::LocalClock reports it (tests pin it there). UTC seconds count from
// 1970-01-01 00:00:00 UTC.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/date_time.h"

namespace ostrel {

class TimeUtil {
 public:
  using DateTime = engine::DateTime;

  // 1970-01-01 00:00:00, and the seconds from 0001-01-01 to it.
  static const DateTime DATETIME_1970;
  static constexpr std::int64_t BEGIN_OF_1970 = 62135596800;

  static int NowHour();
  // year * 10000 + month * 100 + day of today.
  static int NowTimeToInt();
  // Wall-clock seconds from 1970-01-01 00:00 local to now local. This is not
  // Unix time (it moves with the zone's offset): never compare it with a
  // server's UTC seconds.
  static std::int64_t DateLocalTimeToLong();
  static std::string NowDateToString();

  static std::string StandardDateString(const DateTime& dt);   // "yyyy-MM-dd"
  static std::string StandardHourString(const DateTime& dt);   // "yyyy-MM-dd(HH:mm)"
  // dt with a date pattern ("yyyy-MM-dd HH:mm:ss", "MM/dd", quoted
  // literals); letters without a meaning are copied. Throws
  // engine::FormatError for a malformed pattern.
  static std::string StandardTimeString(const DateTime& dt, std::string_view typestr);
  static std::string StandardFullString(const DateTime& dt);   // "yyyy-MM-dd HH:mm:ss"
  static std::string StandardMonthString(const DateTime& dt);  // "M月d日HH点mm分"

  // The local date and time of UTC seconds.
  static DateTime UTCToDateTime(std::uint32_t seconds);
  static std::string UTCToDateString(std::uint32_t seconds);
  static std::string UTCToHourString(std::uint32_t seconds);
  static std::string UTCToFullString(std::uint32_t seconds);
  static std::string UTCToMonthString(std::uint32_t seconds);
  static std::string UTCToTimeString(std::uint32_t seconds, std::string_view typestr);

  // UTC seconds of dt, modulo 2^32 (exact until 2106).
  static std::uint32_t DateTimeToUTC(const DateTime& dt);
  // UTC seconds of now.
  static std::int64_t UTCNow();

  // Days left of a period of lifedays days that began on the local day of
  // begin_time_sc, rounded up; 0 once it is over.
  static int GetLeftDays(std::uint32_t begin_time_sc, int lifedays);
  // UTC seconds of the latest local hours:minutes:seconds before now.
  // Throws engine::ArgumentError for a field out of range.
  static std::int64_t GetLastTime(int hours, int minutes, int seconds);
  // "HH : MM : SS" until the next hours:minutes:seconds (only the hour is
  // compared: at 10:30 a target of 10:45 lies on the next day).
  static std::string GetLeftTimes(int hours, int minutes, int seconds);

  // The whole part with a leading zero below 10 ("05"); "" below 0.
  static std::string GetStandardTimeString(double time);
  static std::string GetTimeSecString(int seconds);
  // "MM:SS" (minutes not capped) and "HH:MM:SS"; negative durations are 0.
  static std::string GetTimeString(int seconds);
  static std::string GetTimeHourString(int seconds);
  // "(UTC+8.00)", "(UTC-5.00)", "(UTC+5.50)".
  static std::string GetTimeDifference();
  // The local zone's name, or "NotFind".
  static std::string GetLocalTimeZoneDisplayName();
  static std::chrono::seconds TimeSpanFromSeconds(std::int64_t totalSecs);
};

}  // namespace ostrel
