// Time and number texts against a table that Python's decimal, fractions
// and zoneinfo modules compute at test time (format_golden.py), plus the
// numeric helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/errors.h"
#include "host/core/number_format.h"
#include "host/core/testing/clean_state.h"
#include "host/core/time_util.h"

namespace ostrel {
namespace {

using Row = std::vector<std::string>;

// Runs the script through the shell and reads its whole output before splitting it. A pipe that
// cannot be opened gives no rows. A missing python3 also gives none, because the shell starts but
// prints nothing to the pipe, so the caller has to check the row count. In a row the first field
// names the function, the last is the expected text and those between are its arguments.
std::vector<Row> GoldenRows() {
  std::string command = std::string("python3 ") + OSTREL_SOURCE_DIR + "/tests/host/core/format_golden.py";
  // A stream from popen must be closed with pclose, not fclose. The deleter does that on every
  // return and is not run for a null pipe.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<Row> rows;
  if (!pipe) return rows;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Row row;
    std::size_t start = 0;
    // Empty fields are kept, since each one may be an argument or an expected text: "f\t\tx"
    // becomes "f", "" and "x".
    for (;;) {
      auto tab = line.find('\t', start);
      // For the last field tab is npos, so the length is huge and substr cuts it at the end of the
      // line.
      row.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Sets TZ for the device clock while alive.
class ZoneScope {
 public:
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  // tzset then makes the C library read the new zone.
  explicit ZoneScope(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) had_ = true, old_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  // A TZ that was not set has to be removed again, because an empty value is a setting of its own.
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

long long I(const std::string& s) { return std::stoll(s); }

class FormattingGolden : public testing::CleanState {};

TEST_F(FormattingGolden, EveryRowMatchesTheIndependentFormatter) {
  auto rows = GoldenRows();
  // An empty table would pass the loop below without a single failure, so the test stops here.
  ASSERT_GT(rows.size(), 1000u) << "format_golden.py did not run (python3 missing?)";
  std::map<std::string, int> checked;
  int failures = 0;
  // Kept across rows so that TZ changes only when the zone name does. The last scope puts the old
  // TZ back when the test ends.
  std::unique_ptr<ZoneScope> zone;
  std::string zone_name;
  for (const auto& r : rows) {
    const std::string& fn = r[0];
    const std::string& expected = r.back();
    std::string actual;
    // Fixes the clock at a time in milliseconds and a zone offset in minutes, where 480 is UTC+8.
    auto pin = [&](const std::string& ms, const std::string& off) {
      engine::LocalClock::SetFixed(I(ms), int(I(off)));
    };
    if (fn == "SysConvert") {
      actual = FormatNumber::SysConvert(std::stod(r[1]));
    } else if (fn == "DoubleConvert") {
      actual = FormatNumber::DoubleConvert(std::stof(r[1]));
    } else if (fn == "FormatSize") {
      actual = FormatUtil::FormatSize(I(r[1]));
    } else if (fn == "FormatSizeIn") {
      actual = FormatUtil::FormatSize(I(r[1]), r[2]);
    } else if (fn == "ByteToMB") {
      actual = FormatUtil::ByteToMB(I(r[1]));
    } else if (fn == "FixLenNum") {
      actual = FormatUtil::FixLenNum(int(I(r[1])), int(I(r[2])));
    } else if (fn == "GetTimeString") {
      actual = TimeUtil::GetTimeString(int(I(r[1])));
    } else if (fn == "GetTimeHourString") {
      actual = TimeUtil::GetTimeHourString(int(I(r[1])));
    } else if (fn == "GetStandardTimeString") {
      // Matches the prefix only at position 0. "UTCNow" does not begin with "UTCTo" and reaches
      // its own branch below.
      actual = TimeUtil::GetStandardTimeString(std::stod(r[1]));
    } else if (fn.rfind("UTCTo", 0) == 0) {
      // Earlier rows may have pinned the clock to a fixed offset; these rows need the zone from
      // TZ.
      engine::LocalClock::Reset();
      if (zone_name != r[1]) {
        // The old scope must end before the new one starts. Otherwise the new scope would save the
        // old scope's zone, and the old destructor, running last, would overwrite the zone just
        // set.
        zone.reset();
        zone = std::make_unique<ZoneScope>(r[1]);
        zone_name = r[1];
      }
      auto s = static_cast<std::uint32_t>(I(r[2]));
      if (fn == "UTCToDateString") actual = TimeUtil::UTCToDateString(s);
      if (fn == "UTCToHourString") actual = TimeUtil::UTCToHourString(s);
      if (fn == "UTCToFullString") actual = TimeUtil::UTCToFullString(s);
      if (fn == "UTCToMonthString") actual = TimeUtil::UTCToMonthString(s);
    } else if (fn == "GetTimeDifference") {
      engine::LocalClock::SetFixed(0, int(I(r[1])));
      actual = TimeUtil::GetTimeDifference();
    } else if (fn == "NowTimeToInt") {
      pin(r[1], r[2]);
      actual = std::to_string(TimeUtil::NowTimeToInt());
    } else if (fn == "NowHour") {
      pin(r[1], r[2]);
      actual = std::to_string(TimeUtil::NowHour());
    } else if (fn == "DateLocalTimeToLong") {
      // Rows with this name check NowDateToString.
      pin(r[1], r[2]);
      actual = TimeUtil::NowDateToString();
    } else if (fn == "UTCNow") {
      pin(r[1], r[2]);
      actual = std::to_string(TimeUtil::UTCNow());
    } else if (fn == "GetLeftDays") {
      pin(r[1], r[2]);
      actual = std::to_string(TimeUtil::GetLeftDays(static_cast<std::uint32_t>(I(r[3])), int(I(r[4]))));
    } else if (fn == "GetLastTime") {
      pin(r[1], r[2]);
      actual = std::to_string(TimeUtil::GetLastTime(int(I(r[3])), int(I(r[4])), int(I(r[5]))));
    } else if (fn == "GetLeftTimes") {
      pin(r[1], r[2]);
      actual = TimeUtil::GetLeftTimes(int(I(r[3])), int(I(r[4])), int(I(r[5])));
    } else if (fn == "DateTimeToUTC") {
      auto dt = engine::DateTime::FromFields(int(I(r[1])), int(I(r[2])), int(I(r[3])), int(I(r[4])),
                                             int(I(r[5])), int(I(r[6])), 0, int(I(r[7])));
      actual = std::to_string(TimeUtil::DateTimeToUTC(dt));
    } else {
      ADD_FAILURE() << "unknown row " << fn;
      continue;
    }
    ++checked[fn];
    // Every mismatch is counted, but only the first 25 are printed.
    if (actual != expected && ++failures <= 25) {
      std::string args;
      // Skips the name and the expected text: {"f", "1", "2", "x"} gives "1, 2".
      for (std::size_t i = 1; i + 1 < r.size(); ++i) args += (i > 1 ? ", " : "") + r[i];
      ADD_FAILURE() << fn << "(" << args << ") = '" << actual << "', expected '" << expected << "'";
    }
  }
  EXPECT_EQ(failures, 0);
  // Four UTCTo functions and 18 other names. A function whose rows vanish from the table fails
  // here, though no row mismatched.
  EXPECT_EQ(checked.size(), 22u);
}

TEST_F(FormattingGolden, CasesThatDecideTheRules) {
  // The few cases a reader checks by eye; the table above covers the rest.
  EXPECT_EQ(FormatNumber::SysConvert(123456), "123.46K");
  EXPECT_EQ(FormatNumber::SysConvert(2500000), "2.5M");
  // Both zeros stay here, while 2.5M above has lost its one.
  EXPECT_EQ(FormatNumber::SysConvert(15000000), "15.00M");
  // 999.999 rounds to 1000.00 at two decimals, so the unit has to be settled after rounding.
  EXPECT_EQ(FormatNumber::SysConvert(999999), "1M");       // not "1000K"
  EXPECT_EQ(FormatNumber::DoubleConvert(1.201f), "1.2");   // no trailing zero
  // 1280 / 1024 is exactly 1.25; rounding half up would give 1.3.
  EXPECT_EQ(FormatUtil::FormatSize(1280), "1.2K");         // a tie to the even tenth
  // An unknown unit falls back to the automatic choice.
  EXPECT_EQ(FormatUtil::FormatSize(1536, "X"), "1.5K");
  EXPECT_EQ(FormatUtil::FixLenNum(1234, 0), "1234");       // the number never vanishes
  EXPECT_EQ(TimeUtil::GetTimeString(-75), "00:00");
  // Hours are not wrapped at 24 and may take three digits: 360000 / 3600 = 100.
  EXPECT_EQ(TimeUtil::GetTimeHourString(360000), "100:00:00");
  // A life that never ends stays the largest count instead of wrapping.
  EXPECT_EQ(TimeUtil::GetLeftDays(4294967295u, 2147483647), 2147483647);
}

TEST_F(FormattingGolden, PatternsAndBadClockFields) {
  engine::LocalClock::SetFixed(1768700000000, 480);  // 2026-01-18 09:33:20 at UTC+8
  auto dt = engine::LocalClock::Now();
  EXPECT_EQ(TimeUtil::StandardTimeString(dt, "yyyy/MM/dd HH:mm"), "2026/01/18 09:33");
  // A pattern is a date pattern, never a printf or strftime format.
  EXPECT_EQ(TimeUtil::StandardTimeString(dt, "%s %n 'yy'"), "20 n yy");
  // The eight hours are taken off again, so the local reading returns to the UTC second it came
  // from.
  EXPECT_EQ(TimeUtil::DateTimeToUTC(dt), 1768700000u);
  EXPECT_EQ(TimeUtil::GetLocalTimeZoneDisplayName(), "NotFind");  // a pinned offset has no name
  // Hour 24 and minute 60 are each one past the last valid value.
  EXPECT_THROW(TimeUtil::GetLastTime(24, 0, 0), engine::ArgumentError);
  EXPECT_THROW(TimeUtil::GetLeftTimes(10, 60, 0), engine::ArgumentError);
  EXPECT_EQ(TimeUtil::TimeSpanFromSeconds(90).count(), 90);
  // The length is passed because the data starts with a zero byte, which would end a plain
  // literal. Bytes from 0x80 up must give two digits, without sign extension.
  EXPECT_EQ(FormatUtil::BytesToString(std::string("\x00\x7f\xab\xff", 4)), "007fabff");
}

TEST(NumberUtilTest, RangesClampsAndWraps) {
  // The bounds may come in either order, and both ends belong to the range.
  EXPECT_TRUE(NumberUtil::IsInRange(5, 10, 0));
  EXPECT_TRUE(NumberUtil::IsInRange(10, 10, 0));
  EXPECT_FALSE(NumberUtil::IsInRange(11, 0, 10));
  EXPECT_EQ(NumberUtil::Clamp(15, 10, 0), 10);
  EXPECT_EQ(NumberUtil::Clamp(-3, 10, 0), 0);
  EXPECT_EQ(NumberUtil::Clamp(4, 0, 10), 4);
  EXPECT_FLOAT_EQ(NumberUtil::Clamp(1.5f, 1.0f, 0.0f), 1.0f);
  // A value past one end jumps to the opposite end; it is no modulo, which would give 0.5 here.
  EXPECT_FLOAT_EQ(NumberUtil::Wrap(1.5f, 0, 1), 0.0f);
  EXPECT_FLOAT_EQ(NumberUtil::Wrap(-0.5f, 0, 1), 1.0f);
  EXPECT_FLOAT_EQ(NumberUtil::Wrap(0.5f, 0, 1), 0.5f);
  EXPECT_TRUE(NumberUtil::FloatEqual(0.1f + 0.2f, 0.3f));
  // A difference of 0.0001 near 1 is already too large to count as equal.
  EXPECT_FALSE(NumberUtil::FloatEqual(1.0f, 1.0001f));
  int a = 1, b = 2;
  NumberUtil::Swap(a, b);
  EXPECT_EQ(a * 10 + b, 21);
}

}  // namespace
}  // namespace ostrel
