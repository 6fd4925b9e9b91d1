/*
 * Turns numbers and composite format strings into text without consulting the process locale.
 * FormatTo copies literal text and hands each item to FormatArg::AppendTo, which sends numeric
 * kinds to AppendNumber. Plain decimal, hex and binary integers are printed directly; other finite
 * numbers become a NumberBuffer of decimal digits and a scale. The order there is fixed: generate
 * the digits, round them, then lay them out as a standard format or a custom pattern. Output is
 * appended to the caller's string, so text written before a FormatError is thrown stays in it.
 */
#include "engine/base/format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace engine {

const NumberFormat& NumberFormat::Invariant() {
  static const NumberFormat invariant;
  return invariant;
}

namespace {

// Big enough for every digit of a double printed with 1100 fixed decimals.
constexpr int kMaxDigits = 1536;
// Bounds the stack buffers: P999 asks for 999 + 2 + 20 decimals, and with up to 309 integer digits
// and the point that still fits in kMaxDigits + 64.
constexpr int kMaxPrecision = 999;
// Digits kept for custom patterns ("0.#"): double rounding through 15 (7 for
// float) significant digits is the behaviour game texts were written against.
constexpr int kDoubleCustomDigits = 15;
constexpr int kFloatCustomDigits = 7;
// The general form switches to an exponent past this many integer digits.
constexpr int kDoubleRoundTripDigits = 17;
constexpr int kFloatRoundTripDigits = 9;

// Being noreturn, it can end a switch case or a function without a break or a return value.
[[noreturn]] void BadSpecifier(std::string_view format, const char* why) {
  std::string msg = "invalid number format \"";
  msg.append(format);
  msg += "\": ";
  msg += why;
  throw FormatError(msg);
}

// value = 0.d1d2d3... * 10^scale; digits has no trailing zeros.
struct NumberBuffer {
  // 123.45 is held as "12345" with scale 3, and 0.0012 as "12" with scale -2. The extra byte is
  // for the terminator: the layout code reads up to '\0' and prints zeros from there on, so count
  // and terminator must move together.
  char digits[kMaxDigits + 1];
  int count = 0;
  int scale = 0;
  bool negative = false;
  // Set for float and double, whose sign survives rounding to zero: -0.4 with F0 prints "-0". An
  // integer that becomes zero loses its sign.
  bool floating = false;

  void Terminate() { digits[count] = '\0'; }
};

// Standard format: a letter and at most nine digits; anything else is a
// custom pattern ('\0').
char ParseSpecifier(std::string_view format, int& precision) {
  // -1 tells the callers that no precision was given, so each format can apply its own default.
  precision = -1;
  if (format.empty()) return 'G';
  char c = format[0];
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (!letter) return '\0';
  if (format.size() == 1) return c;
  // At most nine digits also keeps n within int. F1000 therefore throws below, while F1234567890
  // is too long and is taken as a custom pattern.
  if (format.size() > 10) return '\0';
  int n = 0;
  for (std::size_t i = 1; i < format.size(); ++i) {
    char d = format[i];
    if (d < '0' || d > '9') return '\0';
    n = n * 10 + (d - '0');
  }
  if (n > kMaxPrecision) BadSpecifier(format, "precision above 999");
  precision = n;
  return c;
}

// Reads the text of to_chars, plain, fixed or scientific. Integer digits raise the scale and zeros
// between the point and the first nonzero digit lower it: "0.0012" gives "12" with scale -2, and
// "1.5e+03" gives "15" with scale 1 + 3 = 4.
void ParseDigits(const char* p, const char* end, NumberBuffer& nb) {
  int count = 0;
  int scale = 0;
  bool point = false;
  bool started = false;
  for (; p < end && *p != 'e'; ++p) {
    char c = *p;
    if (c == '.') {
      point = true;
      continue;
    }
    if (!started) {
      if (c == '0') {
        if (point) --scale;
        continue;
      }
      started = true;
    }
    if (!point) ++scale;
    // Digits past the capacity are dropped, but the scale has already counted them, so the
    // magnitude stays right.
    if (count < kMaxDigits) nb.digits[count++] = c;
  }
  if (p < end) {
    ++p;
    bool neg = false;
    // from_chars does not accept a leading '+', so the sign is consumed by hand.
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    int e = 0;
    std::from_chars(p, end, e);
    scale += neg ? -e : e;
  }
  // A text such as "0.00" has lowered the scale to -2; zero has one form, no digits and scale 0.
  if (!started) scale = 0;
  while (count > 0 && nb.digits[count - 1] == '0') --count;
  nb.count = count;
  nb.scale = scale;
  nb.Terminate();
}

// Keeps `pos` significant digits, a half rounding up (away from zero, as
// the buffer holds the magnitude).
void RoundNumber(NumberBuffer& nb, int pos) {
  // A negative pos leaves i at 0 and can't match it below, so the number becomes zero: 0.009 with
  // F0 has scale -2, hence pos -2, and must not round up.
  int i = 0;
  while (i < pos && i < nb.count) ++i;
  // A carry runs back over nines, which drop off as trailing zeros: "1296" cut to 3 digits becomes
  // "13". If all kept digits are nines, "999" cut to 2, the result is "1" with the scale one
  // higher.
  if (i == pos && i < nb.count && nb.digits[i] >= '5') {
    while (i > 0 && nb.digits[i - 1] == '9') --i;
    if (i > 0) {
      ++nb.digits[i - 1];
    } else {
      ++nb.scale;
      nb.digits[0] = '1';
      i = 1;
    }
  } else {
    while (i > 0 && nb.digits[i - 1] == '0') --i;
  }
  if (i == 0) {
    if (!nb.floating) nb.negative = false;
    nb.scale = 0;
  }
  nb.count = i;
  nb.Terminate();
}

// A correctly rounded text at a few extra digits decides a half-way case
// unless it reads exactly "5" there: then only the exact expansion can tell.
bool LooksLikeTie(const NumberBuffer& nb, int pos) {
  // Relies on ParseDigits having stripped trailing zeros: 0.125 for F2 arrives as "125" with pos
  // 2, so count is 3 and the last digit is the 5 in question.
  return pos >= 0 && nb.count == pos + 1 && nb.digits[pos] == '5';
}

// Every digit of a finite double: a = M * 2^-n has exactly n decimals, so a
// fixed text with n decimals is exact (n is at most 1074).
void ExactDigits(NumberBuffer& nb, double a) {
  // For 2.5, frexp gives 0.625 and e = 2, so the mantissa is 5 * 2^50 and shift starts at -51. Its
  // 50 trailing zero bits bring shift to -1, hence one decimal: "2.5".
  int e = 0;
  double m = std::frexp(a, &e);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));
  int shift = e - 53;
  if (mantissa != 0) {
    shift += std::countr_zero(mantissa);
  }
  int decimals = shift >= 0 ? 0 : -shift;
  char buf[kMaxDigits + 64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, decimals);
  ParseDigits(buf, r.ptr, nb);
}

// Leaves at most `digits` significant digits in the buffer, rounded from the exact value where a
// tie is suspected.
void GenerateSignificant(NumberBuffer& nb, double a, int digits) {
  if (a == 0) {
    nb.count = nb.scale = 0;
    nb.Terminate();
    return;
  }
  char buf[kMaxDigits + 64];
  // The precision counts digits after the leading one, hence the -1; the 20 extra digits are what
  // LooksLikeTie inspects.
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, digits - 1 + 20);
  ParseDigits(buf, r.ptr, nb);
  if (LooksLikeTie(nb, digits)) ExactDigits(nb, a);
  RoundNumber(nb, digits);
}

// Like GenerateSignificant, but the cut is a number of decimals, so the count of digits to keep
// depends on the scale.
void GenerateFixed(NumberBuffer& nb, double a, int decimals) {
  if (a == 0) {
    nb.count = nb.scale = 0;
    nb.Terminate();
    return;
  }
  char buf[kMaxDigits + 64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, decimals + 20);
  ParseDigits(buf, r.ptr, nb);
  // 123.456 with one decimal has scale 3 and keeps 3 + 1 digits: "1234" followed by a 5 and more,
  // which rounds to "1235", or 123.5. The sum may be negative for small values.
  if (LooksLikeTie(nb, nb.scale + decimals)) ExactDigits(nb, a);
  RoundNumber(nb, nb.scale + decimals);
}

// The type matters: 0.1f gives "1" here, but the same value widened to double would give the
// digits of 0.10000000149011612.
template <class F>
void GenerateShortest(NumberBuffer& nb, F a) {
  if (a == 0) {
    nb.count = nb.scale = 0;
    nb.Terminate();
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  ParseDigits(buf, r.ptr, nb);
}

// The 20 digits of the largest magnitude fit, and the text is exact, so any rounding is left to
// the layout step.
void GenerateInteger(NumberBuffer& nb, std::uint64_t magnitude) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
  ParseDigits(buf, r.ptr, nb);
}

// minDigits pads the exponent without counting its sign: -5 with a minimum of 3 gives "-005" after
// the exponent letter.
void AppendExponent(std::string& out, int value, char expChar, int minDigits, bool positiveSign) {
  out += expChar;
  if (value < 0) {
    out += '-';
    value = -value;
  } else if (positiveSign) {
    out += '+';
  }
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  for (int n = int(r.ptr - buf); n < minDigits; ++n) out += '0';
  out.append(buf, r.ptr);
}

// Expects a buffer already rounded to `decimals`; digits beyond that would be cut off, not
// rounded. Unlike AppendGeneral it pads with zeros to the full number of decimals.
void AppendFixed(std::string& out, const NumberBuffer& nb, int decimals, bool group, const NumberFormat& nf) {
  int digPos = nb.scale;
  const char* dig = nb.digits;
  if (digPos > 0) {
    for (int k = digPos; k > 0; --k) {
      out += *dig ? *dig++ : '0';
      // k counts the integer digits still to print, including this one: for 1234567 a separator
      // follows k = 7 and k = 4. The k > 1 test stops one after the last digit.
      if (group && k > 1 && (k - 1) % 3 == 0) out += nf.groupSeparator;
    }
  } else {
    out += '0';
  }
  if (decimals > 0) {
    out += nf.decimalSeparator;
    // A negative scale is the number of zeros between the point and the first stored digit: 0.0012
    // with F4 writes "00" and then "12".
    if (digPos < 0) {
      int zeros = std::min(-digPos, decimals);
      out.append(std::size_t(zeros), '0');
      decimals -= zeros;
    }
    for (; decimals > 0; --decimals) out += *dig ? *dig++ : '0';
  }
}

// `digits` includes the one before the point, so 1 means no decimals and no separator.
void AppendScientific(std::string& out, const NumberBuffer& nb, int digits, char expChar, const NumberFormat& nf) {
  const char* dig = nb.digits;
  out += *dig ? *dig++ : '0';
  if (digits != 1) out += nf.decimalSeparator;
  while (--digits > 0) out += *dig ? *dig++ : '0';
  // One digit stands before the point, so the exponent is scale - 1: 1234 has scale 4 and ends in
  // E+003. Zero has scale 0 and would otherwise show -1.
  AppendExponent(out, nb.count == 0 ? 0 : nb.scale - 1, expChar, 3, true);
}

void AppendGeneral(std::string& out, const NumberBuffer& nb, int maxDigits, char expChar, const NumberFormat& nf) {
  int digPos = nb.scale;
  bool scientific = false;
  // 0.00012 has scale -3 and stays in fixed form; 0.000012 has scale -4 and becomes 1.2E-05.
  // Setting digPos to 1 then puts a single digit before the point.
  if (digPos > maxDigits || digPos < -3) {
    digPos = 1;
    scientific = true;
  }
  const char* dig = nb.digits;
  if (digPos > 0) {
    do {
      out += *dig ? *dig++ : '0';
    } while (--digPos > 0);
  } else {
    out += '0';
  }
  // The separator appears only when decimals follow, so whole numbers end without one.
  if (*dig || digPos < 0) {
    out += nf.decimalSeparator;
    for (; digPos < 0; ++digPos) out += '0';
    while (*dig) out += *dig++;
  }
  if (scientific) AppendExponent(out, nb.scale - 1, expChar, 2, true);
}

// Standard formats other than D, X and B. `maxDigits` is only read by G.
void AppendStandard(std::string& out, NumberBuffer& nb, char fmt, int precision, int maxDigits,
                    std::string_view format, const NumberFormat& nf) {
  // Integers arrive with all their digits and are rounded here. Floating-point values were already
  // rounded at the same position by their generator, and repeating that changes nothing.
  switch (fmt) {
    case 'C':
    case 'c': {
      if (precision < 0) precision = 2;
      RoundNumber(nb, nb.scale + precision);
      if (nb.negative) out += '(';
      out += "\xC2\xA4";  // the invariant currency sign
      AppendFixed(out, nb, precision, true, nf);
      if (nb.negative) out += ')';
      return;
    }
    case 'F':
    case 'f':
    case 'N':
    case 'n': {
      if (precision < 0) precision = 2;
      RoundNumber(nb, nb.scale + precision);
      if (nb.negative) out += '-';
      AppendFixed(out, nb, precision, fmt == 'N' || fmt == 'n', nf);
      return;
    }
    case 'E':
    case 'e': {
      if (precision < 0) precision = 6;
      // From here on precision is the count of significant digits, the leading one included.
      ++precision;
      RoundNumber(nb, precision);
      if (nb.negative) out += '-';
      AppendScientific(out, nb, precision, fmt, nf);
      return;
    }
    case 'G':
    case 'g': {
      // For R and for G without a precision, maxDigits is at least nb.count, so no digit of the
      // shortest text is lost.
      RoundNumber(nb, maxDigits);
      if (nb.negative) out += '-';
      AppendGeneral(out, nb, maxDigits, fmt == 'G' ? 'E' : 'e', nf);
      return;
    }
    case 'P':
    case 'p': {
      if (precision < 0) precision = 2;
      // Multiplies by 100 by moving the point: 0.256 goes from scale 0 to 2 and prints as 25.60 %.
      if (nb.count > 0) nb.scale += 2;
      RoundNumber(nb, nb.scale + precision);
      if (nb.negative) out += '-';
      AppendFixed(out, nb, precision, true, nf);
      out += " %";
      return;
    }
    default:
      BadSpecifier(format, "unknown format specifier");
  }
}

// Where the n-th ';'-separated section starts; 0 (the first) when absent or empty.
std::size_t FindSection(std::string_view f, int section) {
  // Section 0 is for positive values, 1 for negative and 2 for zero. The scan skips quoted text
  // and escaped characters, so a ';' in them does not separate sections.
  if (section == 0) return 0;
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i++];
    if (c == '\'' || c == '"') {
      while (i < f.size() && f[i++] != c) {
      }
    } else if (c == '\\') {
      if (i < f.size()) ++i;
    } else if (c == ';') {
      if (--section != 0) continue;
      // In "0;;none" the negative section is empty, so negative values use the first section,
      // which adds the minus sign itself.
      if (i < f.size() && f[i] != ';') return i;
      return 0;
    }
  }
  return 0;
}

bool IsPerMille(std::string_view f, std::size_t i) {
  // compare shortens the range at the end of the text, so a cut-off sequence is simply unequal; i
  // must not be past the end.
  return f.compare(i, 3, "\xE2\x80\xB0") == 0;
}

// Goes over the chosen section twice. The first pass counts placeholders and finds the point,
// commas and scaling, which fix where to round; the second writes the digits and literals. Both
// passes must skip quotes, escapes and exponents alike, or the counted positions would not match
// the written ones.
void AppendCustom(std::string& out, NumberBuffer& nb, std::string_view f, const NumberFormat& nf) {
  std::size_t section = FindSection(f, nb.count == 0 ? 2 : nb.negative ? 1 : 0);
  int digitCount, decimalPos, firstDigit, lastDigit, thousandPos, thousandCount, scaleAdjust;
  bool scientific, thousandSeps;
  for (;;) {
    digitCount = 0;
    decimalPos = -1;
    firstDigit = 0x7FFFFFFF;
    lastDigit = 0;
    scientific = false;
    thousandPos = -1;
    thousandCount = 0;
    thousandSeps = false;
    scaleAdjust = 0;
    std::size_t i = section;
    while (i < f.size() && f[i] != ';') {
      char c = f[i++];
      switch (c) {
        case '#':
          ++digitCount;
          break;
        case '0':
          // firstDigit is the index of the first '0' placeholder and lastDigit is one past the
          // last; 0x7FFFFFFF means there is none.
          if (firstDigit == 0x7FFFFFFF) firstDigit = digitCount;
          ++digitCount;
          lastDigit = digitCount;
          break;
        case '.':
          if (decimalPos < 0) decimalPos = digitCount;
          break;
        case ',':
          // A comma between placeholders turns on grouping, while commas right before the point or
          // the end divide by 1000 each. "#,##0," has both: 1234567 loses 3 from its scale and
          // prints as 1,235.
          if (digitCount > 0 && decimalPos < 0) {
            if (thousandPos >= 0) {
              if (thousandPos == digitCount) {
                ++thousandCount;
                break;
              }
              thousandSeps = true;
            }
            thousandPos = digitCount;
            thousandCount = 1;
          }
          break;
        case '%':
          scaleAdjust += 2;
          break;
        case '\'':
        case '"':
          while (i < f.size() && f[i++] != c) {
          }
          break;
        case '\\':
          if (i < f.size()) ++i;
          break;
        case 'E':
        case 'e':
          // An E is an exponent only when a zero follows, directly or after a sign; otherwise it
          // is literal text.
          if ((i < f.size() && f[i] == '0') ||
              (i + 1 < f.size() && (f[i] == '+' || f[i] == '-') && f[i + 1] == '0')) {
            while (++i < f.size() && f[i] == '0') {
            }
            scientific = true;
          }
          break;
        default:
          if (IsPerMille(f, i - 1)) {
            scaleAdjust += 3;
            i += 2;
          }
          break;
      }
    }
    // Without a point, all placeholders are integer digits.
    if (decimalPos < 0) decimalPos = digitCount;
    if (thousandPos >= 0) {
      if (thousandPos == decimalPos) {
        scaleAdjust -= thousandCount * 3;
      } else {
        thousandSeps = true;
      }
    }
    if (nb.count > 0) {
      nb.scale += scaleAdjust;
      // The placeholders after the point are the decimals to keep: "0.##" has 3 placeholders and
      // its point at 1, so two. With an exponent, the placeholders are the significant digits
      // instead.
      RoundNumber(nb, scientific ? digitCount : nb.scale + digitCount - decimalPos);
      if (nb.count == 0) {
        // A value that rounds to zero moves to the zero section if there is one: 0.001 with
        // "0.0;-0.0;none" prints "none". The new section needs its own scan, and as count is now 0
        // the loop ends after it.
        std::size_t zero = FindSection(f, 2);
        if (zero != section) {
          section = zero;
          continue;
        }
      }
    } else {
      nb.scale = 0;
    }
    break;
  }

  // Both become positions relative to the point, where 1 is the units digit and 0 the first
  // decimal. "000.0#" gives firstDigit 3 and lastDigit -1: three forced integer digits and one
  // forced decimal.
  firstDigit = firstDigit < decimalPos ? decimalPos - firstDigit : 0;
  lastDigit = lastDigit > decimalPos ? decimalPos - lastDigit : 0;
  int digPos, adjust;
  if (scientific) {
    digPos = decimalPos;
    adjust = 0;
  } else {
    digPos = std::max(nb.scale, decimalPos);
    // Positive means more integer digits than placeholders: 1234 with "0" has 3 to write ahead of
    // the placeholder. Negative means placeholders that come before the first stored digit: 5 with
    // "000" has 2.
    adjust = nb.scale - decimalPos;
  }
  // Group separators follow digit positions 3, 6, 9... below this bound.
  int groupLimit = 0;
  if (thousandSeps) {
    // Leading placeholders without a digit don't count unless forced: 12 with "#,##0" prints 12,
    // but with "0,000" it prints 0,012.
    int totalDigits = digPos + (adjust < 0 ? adjust : 0);
    groupLimit = std::max(firstDigit, totalDigits);
  }
  auto maybeGroup = [&] {
    if (thousandSeps && digPos > 1) {
      int p = digPos - 1;
      if (p % 3 == 0 && p < groupLimit) out += nf.groupSeparator;
    }
  };

  // Only the first section prints a sign: the others bring their own.
  if (nb.negative && section == 0 && nb.count > 0) out += '-';

  bool decimalWritten = false;
  const char* dig = nb.digits;
  std::size_t i = section;
  while (i < f.size() && f[i] != ';') {
    char c = f[i++];
    // The surplus digits go before the first placeholder or point, so literals ahead of it stay in
    // front. Including '.' lets ".00" print 12.5 as 12.50.
    if (adjust > 0 && (c == '#' || c == '0' || c == '.')) {
      while (adjust > 0) {
        out += *dig ? *dig++ : '0';
        maybeGroup();
        --digPos;
        --adjust;
      }
    }
    switch (c) {
      case '#':
      case '0': {
        char ch;
        if (adjust < 0) {
          ++adjust;
          // Ahead of the first stored digit, a zero is written from the first forced position on,
          // which includes the zeros right after the point.
          ch = digPos <= firstDigit ? '0' : '\0';
        } else {
          // Once the digits run out, only positions up to the last '0' placeholder are filled, so
          // a trailing '#' prints nothing.
          ch = *dig ? *dig++ : digPos > lastDigit ? '0' : '\0';
        }
        if (ch) {
          out += ch;
          maybeGroup();
        }
        --digPos;
        break;
      }
      case '.':
        if (digPos != 0 || decimalWritten) break;
        // The point is left out when nothing would follow it: 5 with "0.#" prints 5.
        if (lastDigit < 0 || (decimalPos < digitCount && *dig)) {
          out += nf.decimalSeparator;
          decimalWritten = true;
        }
        break;
      case ',':
        break;
      case '%':
        out += '%';
        break;
      case '\'':
      case '"':
        while (i < f.size() && f[i] != c) out += f[i++];
        if (i < f.size()) ++i;
        break;
      case '\\':
        if (i < f.size()) out += f[i++];
        break;
      case 'E':
      case 'e': {
        bool positiveSign = false;
        int zeros = 0;
        if (scientific) {
          if (i < f.size() && f[i] == '0') {
            ++zeros;
          } else if (i + 1 < f.size() && f[i] == '+' && f[i + 1] == '0') {
            positiveSign = true;
          } else if (i + 1 < f.size() && f[i] == '-' && f[i + 1] == '0') {
          } else {
            out += c;
            break;
          }
          while (++i < f.size() && f[i] == '0') ++zeros;
          zeros = std::min(zeros, 10);
          // The exponent makes up for the digits placed before the point: 1234 with "0.0e+00" has
          // scale 4 and one integer placeholder, giving 1.2e+03.
          AppendExponent(out, nb.count == 0 ? 0 : nb.scale - decimalPos, c, zeros, positiveSign);
          // Only the first exponent is filled in; a later one is copied as text.
          scientific = false;
        } else {
          out += c;
          // The sign and zeros are copied here so that the zeros are not taken for placeholders,
          // just as the first pass skipped them.
          if (i < f.size() && (f[i] == '+' || f[i] == '-')) out += f[i++];
          while (i < f.size() && f[i] == '0') out += f[i++];
        }
        break;
      }
      default:
        out += c;
        break;
    }
  }
}

void AppendFloating(std::string& out, double value, bool isFloat, float fvalue, std::string_view format,
                    const NumberFormat& nf) {
  // NaN and the infinities are written before the format is parsed, so even an invalid format is
  // accepted for them.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  int precision;
  char fmt = ParseSpecifier(format, precision);
  NumberBuffer nb;
  nb.floating = true;
  // signbit also catches -0.0, which a comparison with zero would miss.
  nb.negative = std::signbit(value);
  double a = std::fabs(value);
  int roundTrip = isFloat ? kFloatRoundTripDigits : kDoubleRoundTripDigits;
  auto shortest = [&] {
    if (isFloat) {
      GenerateShortest(nb, std::fabs(fvalue));
    } else {
      GenerateShortest(nb, a);
    }
  };
  switch (fmt) {
    case '\0':
      GenerateSignificant(nb, a, isFloat ? kFloatCustomDigits : kDoubleCustomDigits);
      AppendCustom(out, nb, format, nf);
      return;
    case 'R':
    case 'r':
      shortest();
      AppendStandard(out, nb, fmt == 'R' ? 'G' : 'g', -1, std::max(nb.count, roundTrip), format, nf);
      return;
    case 'G':
    case 'g':
      // G0 means the same as G: the shortest text that reads back as the same value.
      if (precision <= 0) {
        shortest();
        AppendStandard(out, nb, fmt, -1, std::max(nb.count, roundTrip), format, nf);
      } else {
        GenerateSignificant(nb, a, precision);
        AppendStandard(out, nb, fmt, precision, precision, format, nf);
      }
      return;
    case 'E':
    case 'e':
      GenerateSignificant(nb, a, (precision < 0 ? 6 : precision) + 1);
      break;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
    case 'C':
    case 'c':
      GenerateFixed(nb, a, precision < 0 ? 2 : precision);
      break;
    case 'P':
    case 'p':
      // The percent shift turns two decimals into integer digits, so two more are needed here for
      // the final rounding to be right.
      GenerateFixed(nb, a, (precision < 0 ? 2 : precision) + 2);
      break;
    default:
      BadSpecifier(format, "not a floating-point format");
  }
  AppendStandard(out, nb, fmt, precision, 0, format, nf);
}

// magnitude feeds the decimal forms and bitsValue, the two's complement pattern, the X and B
// forms.
void AppendInteger(std::string& out, bool negative, std::uint64_t magnitude, std::uint64_t bitsValue, int bits,
                   std::string_view format, const NumberFormat& nf) {
  int precision;
  char fmt = ParseSpecifier(format, precision);
  char buf[72];
  switch (fmt) {
    case 'G':
    case 'g':
      // G with a precision may have to round or use an exponent, so it leaves for the buffer path
      // below: 12345 with G3 gives 1.23E+04.
      if (precision > 0) break;
      [[fallthrough]];
    case 'D':
    case 'd': {
      auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
      if (negative) out += '-';
      // The padding does not count the sign: -5 with D3 gives -005. Without a precision n is never
      // below -1, so nothing is added.
      for (int n = int(r.ptr - buf); n < precision; ++n) out += '0';
      out.append(buf, r.ptr);
      return;
    }
    case 'X':
    case 'x':
    case 'B':
    case 'b': {
      // Drops the sign extension beyond the integer's width: -1 with 8 bits gives FF, not sixteen
      // Fs. Shifting by 64 would be undefined, so the full width is handled apart.
      std::uint64_t v = bits >= 64 ? bitsValue : bitsValue & ((std::uint64_t(1) << bits) - 1);
      int base = (fmt == 'X' || fmt == 'x') ? 16 : 2;
      auto r = std::to_chars(buf, buf + sizeof buf, v, base);
      if (fmt == 'X') {
        for (char* p = buf; p < r.ptr; ++p) {
          if (*p >= 'a' && *p <= 'f') *p = char(*p - 'a' + 'A');
        }
      }
      for (int n = int(r.ptr - buf); n < precision; ++n) out += '0';
      out.append(buf, r.ptr);
      return;
    }
    case 'R':
    case 'r':
      BadSpecifier(format, "not an integer format");
    default:
      break;
  }
  NumberBuffer nb;
  nb.negative = negative;
  GenerateInteger(nb, magnitude);
  if (fmt == '\0') {
    AppendCustom(out, nb, format, nf);
  } else {
    // Precision is passed twice because G reads it as maxDigits. Letters that no format uses end
    // in the FormatError of AppendStandard.
    AppendStandard(out, nb, fmt, precision, precision, format, nf);
  }
}

std::size_t CodePoints(const std::string& s, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one for each
    // code point.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

[[noreturn]] void BadFormat(std::string_view fmt, std::size_t pos, const char* why) {
  std::string msg = "invalid format string at ";
  msg += std::to_string(pos);
  msg += " (";
  msg += why;
  msg += "): \"";
  msg.append(fmt);
  msg += '"';
  throw FormatError(msg);
}

}  // namespace

void AppendNumber(std::string& out, std::int64_t value, std::string_view format, int bits, const NumberFormat& nf) {
  // Negating as unsigned also works for the smallest int64, whose magnitude 2^63 does not fit in
  // the signed type.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  AppendInteger(out, value < 0, magnitude, static_cast<std::uint64_t>(value), bits, format, nf);
}

void AppendNumber(std::string& out, std::uint64_t value, std::string_view format, int bits, const NumberFormat& nf) {
  AppendInteger(out, false, value, value, bits, format, nf);
}

void AppendNumber(std::string& out, double value, std::string_view format, const NumberFormat& nf) {
  AppendFloating(out, value, false, 0.0f, format, nf);
}

void AppendNumber(std::string& out, float value, std::string_view format, const NumberFormat& nf) {
  // The widened value serves the checks and the fixed-precision formats; the float itself is
  // needed for the shortest text.
  AppendFloating(out, value, true, value, format, nf);
}

// The format reaches only numbers and custom types: a string, char or bool prints the same with
// any format, and a null prints nothing.
void FormatArg::AppendTo(std::string& out, std::string_view format) const {
  switch (kind_) {
    case Kind::Null:
      return;
    case Kind::Bool:
      out += v_.b ? "True" : "False";
      return;
    case Kind::Char:
      out += v_.c;
      return;
    case Kind::Int:
      AppendNumber(out, v_.i, format, bits_);
      return;
    case Kind::UInt:
      AppendNumber(out, v_.u, format, bits_);
      return;
    case Kind::Float:
      AppendNumber(out, v_.f, format);
      return;
    case Kind::Double:
      AppendNumber(out, v_.d, format);
      return;
    case Kind::String:
      out.append(v_.s.data, v_.s.size);
      return;
    case Kind::Custom:
      // From stored only the address of the value, so the original argument must still be alive at
      // this point; the same goes for string data.
      v_.custom.fn(out, v_.custom.value, format);
      return;
  }
}

void FormatTo(std::string& out, std::string_view fmt, std::span<const FormatArg> args) {
  constexpr int kMaxIndex = 1000000;
  constexpr int kMaxWidth = 1000000;
  std::size_t i = 0;
  const std::size_t n = fmt.size();
  while (i < n) {
    // Literal text up to the next brace.
    std::size_t start = i;
    while (i < n && fmt[i] != '{' && fmt[i] != '}') ++i;
    out.append(fmt.data() + start, i - start);
    if (i >= n) break;
    char brace = fmt[i];
    // A doubled brace is tested before a lone '}' is rejected. "{{0}" thus writes "{0" and then
    // throws at the last brace.
    if (i + 1 < n && fmt[i + 1] == brace) {
      out += brace;
      i += 2;
      continue;
    }
    if (brace == '}') BadFormat(fmt, i, "unescaped '}'");

    // {index[,alignment][:format]}
    std::size_t item = i++;
    if (i >= n || fmt[i] < '0' || fmt[i] > '9') BadFormat(fmt, i, "expected an argument index");
    int index = 0;
    while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
      index = index * 10 + (fmt[i++] - '0');
      // Checking after each digit keeps the value far below the int limit, however long the run of
      // digits.
      if (index >= kMaxIndex) BadFormat(fmt, i, "argument index too large");
    }
    while (i < n && fmt[i] == ' ') ++i;
    int width = 0;
    bool left = false;
    if (i < n && fmt[i] == ',') {
      ++i;
      while (i < n && fmt[i] == ' ') ++i;
      if (i < n && fmt[i] == '-') {
        left = true;
        ++i;
      }
      if (i >= n || fmt[i] < '0' || fmt[i] > '9') BadFormat(fmt, i, "expected an alignment");
      while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        width = width * 10 + (fmt[i++] - '0');
        if (width >= kMaxWidth) BadFormat(fmt, i, "alignment too large");
      }
      while (i < n && fmt[i] == ' ') ++i;
    }
    std::string_view itemFormat;
    if (i < n && fmt[i] == ':') {
      // The format ends at the first '}', so a closing brace cannot be part of it, not even in
      // quotes.
      std::size_t formatStart = ++i;
      while (i < n && fmt[i] != '}') {
        if (fmt[i] == '{') BadFormat(fmt, i, "'{' inside a format string");
        ++i;
      }
      itemFormat = fmt.substr(formatStart, i - formatStart);
    }
    if (i >= n || fmt[i] != '}') BadFormat(fmt, i, "missing '}'");
    ++i;
    if (std::size_t(index) >= args.size()) {
      std::string msg = "format item ";
      msg.append(fmt.substr(item, i - item));
      msg += " has no argument (";
      msg += std::to_string(args.size());
      msg += " given): \"";
      msg.append(fmt);
      msg += '"';
      throw FormatError(msg);
    }

    // Marks where this item begins, so the width applies to its own text and not to what precedes
    // it.
    std::size_t before = out.size();
    args[std::size_t(index)].AppendTo(out, itemFormat);
    if (width > 0) {
      // Width is a minimum in code points, not bytes: a two-byte "é" with width 3 gets two spaces.
      // Longer text is left whole.
      std::size_t len = CodePoints(out, before);
      if (len < std::size_t(width)) {
        std::size_t pad = std::size_t(width) - len;
        if (left) {
          out.append(pad, ' ');
        } else {
          out.insert(before, pad, ' ');
        }
      }
    }
  }
}

}  // namespace engine
