#pragma once
// A local date and time with the instant it stands for, and .NET-style date
// patterns ("yyyy-MM-dd HH:mm:ss.fff", "MM/dd", "hh:mm tt", "dddd", quoted
// literals, backslash escapes) with the invariant culture's names.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct DateTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 4;  // 0 = Sunday
  int dayOfYear = 1;  // 1..366
  std::int64_t unixMs = 0;   // the instant: milliseconds since 1970-01-01 00:00 UTC
  int utcOffsetMinutes = 0;  // local time minus UTC at that instant

  // The fields of an instant seen at a fixed offset from UTC.
  static DateTime FromUnixMs(std::int64_t unixMs, int utcOffsetMinutes = 0);
  // The instant of calendar fields read at a fixed offset. Throws
  // ArgumentError for a field out of range (month 13, February 30, hour 24...).
  static DateTime FromFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                             int millisecond = 0, int utcOffsetMinutes = 0);

  // Milliseconds since 1970-01-01 00:00 on the local wall clock.
  std::int64_t LocalMs() const { return unixMs + std::int64_t(utcOffsetMinutes) * 60000; }
  // The same instant at UTC.
  DateTime ToUtc() const { return FromUnixMs(unixMs, 0); }

  bool operator==(const DateTime& o) const { return unixMs == o.unixMs && utcOffsetMinutes == o.utcOffsetMinutes; }
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);
int DaysInMonth(int year, int month);

// dt written with a custom pattern or a one-letter standard one ("d", "G",
// "s", "o", "u"...); an empty pattern is "G". Characters with no meaning are
// copied. Throws FormatError for an unclosed quote, a trailing backslash, more
// than seven fraction digits or an unknown one-letter pattern.
std::string FormatDateTime(const DateTime& dt, std::string_view pattern);
void AppendDateTime(std::string& out, const DateTime& dt, std::string_view pattern);

}  // namespace engine
