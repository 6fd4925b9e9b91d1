/*
 * Converts between instants, calendar fields and text by integer arithmetic, without the C
 * library's time functions. FromFields checks its input, computes the instant and passes it to
 * FromUnixMs, which derives the fields again, so both fill a DateTime alike. For text,
 * AppendDateTime expands a one-letter pattern through StandardPattern, and AppendCustom walks the
 * result run by run. It appends as it goes, so a pattern error found midway throws with the
 * earlier text already in the caller's string.
 */
#include "engine/base/date_time.h"

#include <charconv>

#include "engine/base/errors.h"

namespace engine {

namespace {

constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The width is a minimum and leaves out the sign: 7 at width 2 gives "07", -5 gives "-05", and
// 2024 stays whole.
void AppendPadded(std::string& out, std::int64_t value, int width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  for (int n = int(r.ptr - buf); n < width; ++n) out += '0';
  out.append(buf, r.ptr);
}

// For 330 minutes, a count of 1 gives "+5", 2 gives "+05" and 3 or more "+05:30". The sign is
// written before dividing, so -30 keeps its minus as "-00:30".
void AppendOffset(std::string& out, int minutes, int count) {
  out += minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  if (count == 1) {
    AppendPadded(out, minutes / 60, 1);
  } else {
    AppendPadded(out, minutes / 60, 2);
    if (count >= 3) {
      out += ':';
      AppendPadded(out, minutes % 60, 2);
    }
  }
}

[[noreturn]] void BadPattern(std::string_view pattern, const char* why) {
  std::string msg = "invalid date pattern \"";
  msg.append(pattern);
  msg += "\": ";
  msg += why;
  throw FormatError(msg);
}

std::string_view StandardPattern(char c) {
  switch (c) {
    case 'd': return "MM/dd/yyyy";
    case 'D': return "dddd, dd MMMM yyyy";
    case 'f': return "dddd, dd MMMM yyyy HH:mm";
    case 'F': return "dddd, dd MMMM yyyy HH:mm:ss";
    case 'g': return "MM/dd/yyyy HH:mm";
    case 'G': return "MM/dd/yyyy HH:mm:ss";
    case 'm': case 'M': return "MMMM dd";
    case 'o': case 'O': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffzzz";
    // GMT here, like the Z of 'u', is quoted literal text; it is true only because AppendDateTime
    // passes a value already moved to UTC.
    case 'r': case 'R': return "ddd, dd MMM yyyy HH':'mm':'ss 'GMT'";
    case 's': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
    case 't': return "HH:mm";
    case 'T': return "HH:mm:ss";
    case 'u': return "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
    case 'U': return "dddd, dd MMMM yyyy HH:mm:ss";
    case 'y': case 'Y': return "yyyy MMMM";
    // The empty view tells the caller that the letter is unknown.
    default: return {};
  }
}

// `p` is the pattern being expanded, `whole` the one the caller gave, used only in error messages.
void AppendCustom(std::string& out, const DateTime& dt, std::string_view p, std::string_view whole) {
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    // Equal letters in a row form one specifier, and the length of the run picks its form: "dd" is
    // a number, "dddd" a name.
    std::size_t run = 1;
    while (i + run < p.size() && p[i + run] == c) ++run;
    int n = int(run);
    switch (c) {
      case 'd':
        if (n <= 2) AppendPadded(out, dt.day, n);
        else if (n == 3) out.append(kDayNames[dt.dayOfWeek], 3);
        else out += kDayNames[dt.dayOfWeek];
        break;
      case 'M':
        if (n <= 2) AppendPadded(out, dt.month, n);
        else if (n == 3) out.append(kMonthNames[dt.month - 1], 3);
        else out += kMonthNames[dt.month - 1];
        break;
      case 'y':
        if (n <= 2) AppendPadded(out, dt.year % 100, n);
        else AppendPadded(out, dt.year, n);
        break;
      case 'h': {
        // Hours 0 and 12 both print as 12 on the twelve-hour clock.
        int h = dt.hour % 12;
        AppendPadded(out, h == 0 ? 12 : h, n >= 2 ? 2 : 1);
        break;
      }
      case 'H':
        AppendPadded(out, dt.hour, n >= 2 ? 2 : 1);
        break;
      case 'm':
        AppendPadded(out, dt.minute, n >= 2 ? 2 : 1);
        break;
      case 's':
        AppendPadded(out, dt.second, n >= 2 ? 2 : 1);
        break;
      case 'f':
      case 'F': {
        if (n > 7) BadPattern(whole, "more than seven fraction digits");
        std::int64_t fraction = std::int64_t(dt.millisecond) * 10000;  // in 100 ns units
        // Cuts the seven-digit fraction to n digits without rounding: 50 ms is 500000, and "fff"
        // divides four times to 50, padded to "050".
        for (int k = n; k < 7; ++k) fraction /= 10;
        if (c == 'f') {
          AppendPadded(out, fraction, n);
        } else {
          // Each trailing zero dropped also narrows the width, so leading zeros survive: 50 ms
          // under "FFF" becomes 5 at width 2, written "05".
          int digits = n;
          while (digits > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --digits;
          }
          if (digits > 0) {
            AppendPadded(out, fraction, digits);
          } else if (!out.empty() && out.back() == '.') {
            out.pop_back();  // "ss.FFF" of a whole second prints no dot
          }
        }
        break;
      }
      case 't':
        if (n == 1) out += dt.hour < 12 ? 'A' : 'P';
        else out += dt.hour < 12 ? "AM" : "PM";
        break;
      case 'g':
        out += "A.D.";
        break;
      case 'z':
        AppendOffset(out, dt.utcOffsetMinutes, n);
        break;
      case 'K':
        for (int k = 0; k < n; ++k) AppendOffset(out, dt.utcOffsetMinutes, 3);
        break;
      case '\'':
      case '"': {
        std::size_t j = i + 1;
        bool closed = false;
        while (j < p.size()) {
          if (p[j] == c) {
            closed = true;
            break;
          }
          if (p[j] == '\\') {
            // Takes the next character as it is, so an escaped quote does not close the literal. A
            // pattern that ends here is reported as unclosed.
            if (++j >= p.size()) break;
          }
          out += p[j++];
        }
        if (!closed) BadPattern(whole, "unclosed quote");
        // Replaces the counted run by the span from opening to closing quote. An empty pair counts
        // as a run of two, yet is read as open and close.
        run = j + 1 - i;
        break;
      }
      case '\\':
        if (i + 1 >= p.size()) BadPattern(whole, "trailing backslash");
        out += p[i + 1];
        run = 2;
        break;
      case '%':
        // "%d": one specifier on its own.
        if (i + 1 >= p.size() || p[i + 1] == '%') BadPattern(whole, "'%' without a specifier");
        // Consumes only the percent sign; the next pass reads the specifier. This is how a lone
        // "d" can mean the day number, as a one-character pattern is taken as a standard one.
        run = 1;
        break;
      default:
        // ':' and '/' are the invariant separators; everything else is literal.
        out.append(p.data() + i, run);
        break;
    }
    i += run;
  }
}

}  // namespace

std::int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end.
  std::int64_t y = std::int64_t(year) - (month <= 2 ? 1 : 0);
  std::int64_t era = FloorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (month + 9) % 12;
  // The division gives the days before each month counted from March: 0 for March, 31 for April,
  // 61 for May.
  std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year cycle has 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // March 1 of year 0, so that date yields 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  std::int64_t era = FloorDiv(days, 146097);
  std::int64_t doe = days - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on the cycle's
  // final day, 146096, which would otherwise land in year 400 instead of 399.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March-based count: January and February go back to the following calendar year.
  year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The month must be 1 to 12, since it indexes the table unchecked. 2000 is a leap year, 1900 is
// not.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

DateTime DateTime::FromUnixMs(std::int64_t unixMs, int utcOffsetMinutes) {
  DateTime dt;
  dt.unixMs = unixMs;
  dt.utcOffsetMinutes = utcOffsetMinutes;
  std::int64_t local = dt.LocalMs();
  // Floor division keeps the time of day from going negative: local -1 ms is day -1 at
  // 23:59:59.999.
  std::int64_t days = FloorDiv(local, 86400000);
  std::int64_t msOfDay = local - days * 86400000;
  CivilFromDays(days, dt.year, dt.month, dt.day);
  dt.hour = int(msOfDay / 3600000);
  dt.minute = int(msOfDay / 60000 % 60);
  dt.second = int(msOfDay / 1000 % 60);
  dt.millisecond = int(msOfDay % 1000);
  // The floored remainder stays within 0 to 6 before 1970 too: day -5 gives -1 + 7 = 6, a
  // Saturday.
  dt.dayOfWeek = int(days + 4 - FloorDiv(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
  dt.dayOfYear = int(days - DaysFromCivil(dt.year, 1, 1) + 1);
  return dt;
}

DateTime DateTime::FromFields(int year, int month, int day, int hour, int minute, int second, int millisecond,
                              int utcOffsetMinutes) {
  // The month test comes before DaysInMonth, and || stops at the first failure, so the table is
  // not indexed with a bad month.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999) {
    throw ArgumentError("date and time fields out of range");
  }
  std::int64_t local = DaysFromCivil(year, month, day) * 86400000 + std::int64_t(hour) * 3600000 +
                       std::int64_t(minute) * 60000 + std::int64_t(second) * 1000 + millisecond;
  // Local time minus the offset is UTC: 08:00 at +480 minutes is stored as 00:00 UTC.
  return FromUnixMs(local - std::int64_t(utcOffsetMinutes) * 60000, utcOffsetMinutes);
}

void AppendDateTime(std::string& out, const DateTime& dt, std::string_view pattern) {
  if (pattern.size() <= 1) {
    std::string_view standard = StandardPattern(pattern.empty() ? 'G' : pattern[0]);
    if (standard.empty()) BadPattern(pattern, "unknown standard pattern");
    char c = pattern.empty() ? 'G' : pattern[0];
    // These three are written at UTC.
    if (c == 'r' || c == 'R' || c == 'u' || c == 'U') {
      // Passes the caller's pattern along with the expanded one, so an error would quote what the
      // caller wrote.
      AppendCustom(out, dt.ToUtc(), standard, pattern);
    } else {
      AppendCustom(out, dt, standard, pattern);
    }
    return;
  }
  AppendCustom(out, dt, pattern, pattern);
}

std::string FormatDateTime(const DateTime& dt, std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 8);
  AppendDateTime(out, dt, pattern);
  return out;
}

}  // namespace engine
