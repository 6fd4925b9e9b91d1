/*
 * These tests pin down conversion between calendar fields and Unix milliseconds, the pattern
 * language of FormatDateTime, and the replaceable LocalClock. A DateTime carries an instant
 * together with an offset in minutes, so one instant can print as different dates. The clock is
 * process-wide state, which is why its tests use a fixture that restores it.
 */
#include "engine/base/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/base/clock.h"
#include "engine/base/errors.h"

namespace {

using engine::DateTime;
using engine::FormatDateTime;

// 2026-01-18 09:05:03.007 at UTC+8, a Sunday.
constexpr std::int64_t kInstant = 1768698303007;

TEST(DateTime, FieldsAndInstantAgree) {
  DateTime dt = DateTime::FromFields(2026, 1, 18, 9, 5, 3, 7, 480);
  EXPECT_EQ(dt.unixMs, kInstant);
  EXPECT_EQ(dt.dayOfWeek, 0);
  EXPECT_EQ(dt.dayOfYear, 18);

  // One millisecond before the epoch must round down into the previous day; truncating toward zero
  // would leave negative time fields.
  DateTime before = DateTime::FromUnixMs(-1);
  EXPECT_EQ(FormatDateTime(before, "yyyy-MM-dd HH:mm:ss.fff dddd"), "1969-12-31 23:59:59.999 Wednesday");

  // The same instant on either side of a leap day.
  EXPECT_EQ(FormatDateTime(DateTime::FromUnixMs(1709249400000, -300), "yyyy-MM-dd HH:mm ddd"), "2024-02-29 18:30 Thu");
  EXPECT_EQ(FormatDateTime(DateTime::FromUnixMs(1709249400000, 60), "yyyy-MM-dd HH:mm ddd"), "2024-03-01 00:30 Fri");
  // 2024 is a leap year, so March 1 is day 31 + 29 + 1 = 61.
  EXPECT_EQ(DateTime::FromUnixMs(1709249400000, 60).dayOfYear, 61);

  // Fields out of range are rejected rather than carried over: February 29 in a common year, hour
  // 24, month 13.
  EXPECT_THROW(DateTime::FromFields(2026, 2, 29), engine::ArgumentError);
  EXPECT_THROW(DateTime::FromFields(2026, 1, 1, 24), engine::ArgumentError);
  EXPECT_THROW(DateTime::FromFields(2026, 13, 1), engine::ArgumentError);
  EXPECT_NO_THROW(DateTime::FromFields(2024, 2, 29, 23, 59, 59, 999));
}

TEST(DateTime, Patterns) {
  DateTime dt = DateTime::FromUnixMs(kInstant, 480);
  DateTime evening = DateTime::FromFields(2026, 1, 18, 21, 5, 0, 0, 480);
  DateTime midnight = DateTime::FromFields(2026, 1, 18, 0, 0, 0, 0, 480);
  // A pattern of one letter selects a whole layout, so "d" prints 01/18/2026, while "%d" forces
  // the plain day, 18. Lowercase f keeps zeros and cuts without rounding: 7 ms is "00" as ff and
  // "00700" as fffff. Uppercase F drops trailing zeros, and the dot too when nothing remains. "u"
  // and "r" shift to UTC, so 09:05 at +08:00 becomes 01:05.
  struct Row {
    const DateTime& dt;
    const char* pattern;
    const char* want;
  } rows[] = {
      {dt, "yyyy-MM-dd HH:mm:ss.fff", "2026-01-18 09:05:03.007"},
      {dt, "yyyy-MM-dd HH:mm:ss", "2026-01-18 09:05:03"},
      {dt, "yyyy-MM-dd(HH:mm)", "2026-01-18(09:05)"},
      {dt, "yyyy-MM-dd", "2026-01-18"},
      {dt, "yyyyMMddhhmmss", "20260118090503"},
      {dt, "M\xE6\x9C\x88" "d\xE6\x97\xA5HH\xE7\x82\xB9mm\xE5\x88\x86", "1\xE6\x9C\x88" "18\xE6\x97\xA5" "09\xE7\x82\xB9" "05\xE5\x88\x86"},
      {dt, "MM/dd", "01/18"},
      {dt, "h:m:s tt", "9:5:3 AM"},
      {evening, "hh:mm tt t", "09:05 PM P"},
      {midnight, "h tt HH", "12 AM 00"},
      {dt, "ddd, dddd MMM MMMM", "Sun, Sunday Jan January"},
      {dt, "yy y yyyyy", "26 26 02026"},
      {dt, "'HH' \\y \"mm\" 'it\\'s'", "HH y mm it's"},
      {dt, "ss.FFF|ff|fffff|FFFFFFF", "03.007|00|00700|007"},
      {midnight, "HH:mm:ss.FFF", "00:00:00"},
      {dt, "zzz z zz", "+08:00 +8 +08"},
      {dt, "%d", "18"},
      {dt, "d", "01/18/2026"},
      {dt, "s", "2026-01-18T09:05:03"},
      {dt, "u", "2026-01-18 01:05:03Z"},
      {dt, "r", "Sun, 18 Jan 2026 01:05:03 GMT"},
      {dt, "o", "2026-01-18T09:05:03.0070000+08:00"},
      {dt, "t", "09:05"},
      {dt, "", "01/18/2026 09:05:03"},
  };
  for (const Row& r : rows) EXPECT_EQ(FormatDateTime(r.dt, r.pattern), r.want) << r.pattern;

  // In order: an unclosed quote, a trailing backslash, eight f's where seven are allowed, an
  // unknown letter, and a percent sign with no specifier after it.
  for (const char* bad : {"'open", "HH\\", "ffffffff", "Q", "%", "x%%"}) {
    EXPECT_THROW(FormatDateTime(dt, bad), engine::FormatError) << bad;
  }
}

class LocalClockTest : public ::testing::Test {
 protected:
  // A pinned clock would otherwise stay in force for later tests in the same process.
  void TearDown() override { engine::LocalClock::Reset(); }
};

TEST_F(LocalClockTest, PinnedClockDrivesEveryConversion) {
  engine::LocalClock::SetFixed(kInstant, 480);
  DateTime now = engine::LocalClock::Now();
  EXPECT_EQ(FormatDateTime(now, "yyyy-MM-dd HH:mm:ss.fff"), "2026-01-18 09:05:03.007");
  EXPECT_EQ(FormatDateTime(engine::LocalClock::At(0), "yyyy-MM-dd HH:mm"), "1970-01-01 08:00");
  EXPECT_EQ(engine::LocalClock::FromLocal(2026, 1, 18, 9, 5, 3, 7).unixMs, kInstant);

  std::int64_t t = 1000;
  // Each reading advances t by 500, so this also checks that one call reads the source once. The
  // first gives 1500, and Now gets 2000, which is 00:00:02 UTC, or 18:30:02 the day before at
  // -05:30.
  engine::LocalClock::Set([&t] { return t += 500; }, -330);
  EXPECT_EQ(engine::LocalClock::NowUnixMs(), 1500);
  EXPECT_EQ(FormatDateTime(engine::LocalClock::Now(), "HH:mm:ss.fff zzz"), "18:30:02.000 -05:30");
}

TEST_F(LocalClockTest, DeviceClockAfterReset) {
  // Pinning first gives Reset something to undo; without it the test would pass even if Reset did
  // nothing.
  engine::LocalClock::SetFixed(0);
  engine::LocalClock::Reset();
  using namespace std::chrono;
  std::int64_t system = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // The two clocks are read at slightly different moments, so up to a minute of difference is
  // tolerated.
  EXPECT_LT(std::abs(engine::LocalClock::NowUnixMs() - system), 60000);
  // Local fields and the instant round-trip through the device zone.
  DateTime noon = engine::LocalClock::FromLocal(2026, 6, 1, 12, 30);
  DateTime back = engine::LocalClock::At(noon.unixMs);
  EXPECT_EQ(FormatDateTime(back, "yyyy-MM-dd HH:mm"), "2026-06-01 12:30");
  EXPECT_EQ(back.utcOffsetMinutes, noon.utcOffsetMinutes);
}

}  // namespace
