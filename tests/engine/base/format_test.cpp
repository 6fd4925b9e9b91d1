/*
 * Tables of formatted results are compared with expected text, covering composite strings,
 * integers, floating-point values and custom number patterns. Format parses the placeholders and
 * applies width and specifier to each argument, FormatValue formats a single value, and
 * AppendNumber writes onto an existing string with selectable separators. The types declared first
 * exercise the ways a user type can supply its text. Malformed input is expected to throw
 * FormatError.
 */
#include "engine/base/format.h"

#include <gtest/gtest.h>

#include <boost/describe/enum.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace fmt_test {

enum class Phase { Idle, Running, Done };
// Describing the enum makes its names available, so Running prints as text. Plain is not described
// and prints its number.
BOOST_DESCRIBE_ENUM(Phase, Idle, Running, Done)

enum Plain { kA = 3 };

// Has no Formatter of its own; its ToString supplies the text.
struct Named {
  std::string ToString() const { return "Named!"; }
};

struct Money {
  long cents;
};

}  // namespace fmt_test

// The specialization must be declared before the first use of Format with Money, or the primary
// template would already have been chosen.
template <>
struct engine::Formatter<fmt_test::Money> {
  // Receives the text after the colon, or an empty view when there is none. Any format but "short"
  // falls to the "USD " form, so 1250 cents give "USD 12.50" by default and "$12.50" with "short".
  static void Append(std::string& out, const fmt_test::Money& m, std::string_view format) {
    out += format == "short" ? "$" : "USD ";
    AppendNumber(out, double(m.cents) / 100, "F2");
  }
};

namespace {

using engine::Format;
using engine::FormatValue;

// The result is owned as a string because Format returns a temporary; the expected text is a
// literal and needs only a pointer.
struct Case {
  std::string got;
  const char* want;
};

// Checks the whole table even after a mismatch and reports the index, since the rows carry no
// names.
void ExpectAll(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(Format, CompositeSyntax) {
  // Width pads after the specifier has been applied: 3 with D2 becomes "03", then -4 fills it on
  // the right to "03  ". Text wider than its field is never cut. A null C string and nullptr print
  // as nothing, a char prints as a character, and an unsigned char prints as a number.
  ExpectAll({
      {Format("{0}", 5), "5"},
      {Format("{1}-{0}-{1}", "a", 2), "2-a-2"},
      {Format("{{{0}}}", 7), "{7}"},
      {Format("{{0}}"), "{{0}}"},  // no arguments: verbatim
      {Format("{{0}}", 1), "{0}"},
      {Format("[{0,5}]", 42), "[   42]"},
      {Format("[{0,-5}]", 42), "[42   ]"},
      {Format("[{0 , -4 :D2}]", 3), "[03  ]"},
      {Format("[{0,2}]", "toolong"), "[toolong]"},
      {Format("[{0,3}]", "\xC3\xA9"), "[  \xC3\xA9]"},  // width counts characters, not bytes
      {Format("{0} Stamp: {1:f0}ms Total: {2:f0}ms", "load", 12.5, 1999.49), "load Stamp: 13ms Total: 1999ms"},
      {Format("{3}-[{4}/{5}] {0,-20} {1,-10} {2,-10}|", "Tick", 12.25, 3, 60, 1, 2),
       "60-[1/2] Tick                 12.25      3         |"},
      {Format("{0:d2} : {1:d2} : {2:d2}", 5, 0, 59), "05 : 00 : 59"},
      {Format("{0:0.#} M", 1.25f), "1.3 M"},
      {Format("{0:0.#} M", 12.0f), "12 M"},
      {Format("{0}", std::string("str")), "str"},
      {Format("{0}{1}", std::string_view("sv"), static_cast<const char*>(nullptr)), "sv"},
      {Format("{0}|{1}|{2}", true, false, nullptr), "True|False|"},
      {Format("{0}{1}", 'x', static_cast<unsigned char>(65)), "x65"},
      {Format("{0:unused}", "text"), "text"},
  });
}

TEST(Format, ArgumentsOfEveryKind) {
  using fmt_test::Phase;
  // A value without an enumerator, like 9, falls back to its number, and D asks for the number
  // even when a name exists. The two 64-bit limits would lose digits if they passed through
  // double.
  ExpectAll({
      {Format("{0}", Phase::Running), "Running"},
      {Format("{0:D}", Phase::Done), "2"},
      {Format("{0}", static_cast<Phase>(9)), "9"},
      {Format("{0}", fmt_test::kA), "3"},
      {Format("{0}", fmt_test::Named{}), "Named!"},
      {Format("{0} {0:short}", fmt_test::Money{1250}), "USD 12.50 $12.50"},
      {Format("{0} {1}", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()),
       "-9223372036854775808 18446744073709551615"},
  });
}

TEST(Format, IntegerFormats) {
  // Hex output follows the argument's own width: -1 gives eight F's as an int and sixteen as a
  // 64-bit value, and -2 as a 16-bit value gives FFFE. The D precision counts digits without the
  // sign, so -42 with d4 is -0042.
  ExpectAll({
      {FormatValue(42, "D5"), "00042"},
      {FormatValue(-42, "d4"), "-0042"},
      {FormatValue(255, "X"), "FF"},
      {FormatValue(10, "x2"), "0a"},
      {FormatValue(-1, "X"), "FFFFFFFF"},
      {FormatValue(std::int64_t(-1), "x"), "ffffffffffffffff"},
      {FormatValue(std::int16_t(-2), "X"), "FFFE"},
      {FormatValue(5, "B8"), "00000101"},
      {FormatValue(1234567, "N0"), "1,234,567"},
      {FormatValue(-1234, "N"), "-1,234.00"},
      {FormatValue(123, "F1"), "123.0"},
      {FormatValue(12345, "E2"), "1.23E+004"},
      {FormatValue(12355, "G3"), "1.24E+04"},
      {FormatValue(123, "G"), "123"},
      {FormatValue(1, "P0"), "100 %"},
      {FormatValue(-5, "C"), "(\xC2\xA4" "5.00)"},
  });
}

TEST(Format, FloatingDefaultIsShortestRoundTrip) {
  // The digits are the fewest that read back as the same value in the argument's own type, so a
  // third is 0.33333334 as a float. Large values change to exponent form later for double than for
  // float: 1e16 is still written out as a double, while 1e10f is already 1E+10.
  ExpectAll({
      {FormatValue(0.1f), "0.1"},
      {FormatValue(1.0), "1"},
      {FormatValue(-60.0), "-60"},
      {FormatValue(0.1 + 0.2), "0.30000000000000004"},
      {FormatValue(1.0f / 3), "0.33333334"},
      {FormatValue(-0.0), "-0"},
      {FormatValue(1e16), "10000000000000000"},
      {FormatValue(1e20), "1E+20"},
      {FormatValue(1.5e-7), "1.5E-07"},
      {FormatValue(0.0001), "0.0001"},
      {FormatValue(1e7f), "10000000"},
      {FormatValue(1e10f), "1E+10"},
      {FormatValue(std::nan("")), "NaN"},
      {FormatValue(-std::numeric_limits<double>::infinity()), "-Infinity"},
      {FormatValue(1.0 / 3, "R"), "0.3333333333333333"},
      {FormatValue(1234.5678, "G6"), "1234.57"},
      {FormatValue(0.000012345, "g3"), "1.23e-05"},
  });
}

TEST(Format, FixedRoundsHalfAwayFromZeroOnTheExactValue) {
  // Rounding looks at the stored binary value, not the decimal in the source. 0.125 is stored
  // exactly, so it is a true half and goes up to 0.13; 1.005 is stored slightly lower and gives
  // 1.00. A negative value that rounds to zero keeps its sign here, as in -0.00.
  ExpectAll({
      {FormatValue(2.5, "F0"), "3"},
      {FormatValue(-2.5, "F0"), "-3"},
      {FormatValue(0.5, "f0"), "1"},
      {FormatValue(0.125, "F2"), "0.13"},
      {FormatValue(1.005, "F2"), "1.00"},     // 1.00499999999999989...
      {FormatValue(123.455, "F2"), "123.45"}, // 123.45499999999999829...
      {FormatValue(0.1, "F20"), "0.10000000000000000555"},
      {FormatValue(9.995, "F2"), "9.99"},
      {FormatValue(9.9951, "F2"), "10.00"},
      {FormatValue(-0.001, "F2"), "-0.00"},
      {FormatValue(1e21, "F0"), "1000000000000000000000"},
      {FormatValue(5e-324, "F2"), "0.00"},
      {FormatValue(1234567.891, "N2"), "1,234,567.89"},
      {FormatValue(0.999, "N0"), "1"},
      {FormatValue(12345.678, "E2"), "1.23E+004"},
      {FormatValue(0.0, "e"), "0.000000e+000"},
      {FormatValue(0.5, "P1"), "50.0 %"},
      {FormatValue(0.12345, "P"), "12.35 %"},
      {FormatValue(1.5f, "F3"), "1.500"},
      {FormatValue(0.125, "E1"), "1.3E-001"},
      {FormatValue(2.5, "G1"), "3"},
      {FormatValue(1e23, "F0"), "99999999999999991611392"},
      {FormatValue(1234.5, "N0"), "1,235"},
      {FormatValue(0.1f, "F10"), "0.1000000015"},
  });
}

TEST(Format, CustomPatterns) {
  // Custom patterns differ from the fixed ones in two ways. 0.15 is stored just below the half yet
  // gives 0.2, and -0.4 rounds to "0" without a sign. The section is settled after rounding, so
  // -0.001 under "0.0;neg;zero" takes the zero section. Each trailing comma divides by a thousand:
  // 1234567 with "0,," prints 1.
  ExpectAll({
      {FormatValue(2.5, "#0"), "3"},
      {FormatValue(2.4, "#0"), "2"},
      {FormatValue(-0.4, "#0"), "0"},
      {FormatValue(0.15, "0.0"), "0.2"},   // through 15 significant digits first
      {FormatValue(1.25f, "0.#"), "1.3"},
      {FormatValue(1.04, "0.#"), "1"},
      {FormatValue(1234.5, "#,##0.00"), "1,234.50"},
      {FormatValue(-1234, "#,##0"), "-1,234"},
      {FormatValue(1234567, "#,#"), "1,234,567"},
      {FormatValue(1234567, "0,,"), "1"},
      {FormatValue(0.5, "0%"), "50%"},
      {FormatValue(0, "#.##"), ""},
      {FormatValue(0.5, "#.##"), ".5"},
      {FormatValue(1.5, "00.00"), "01.50"},
      {FormatValue(123, "00000"), "00123"},
      {FormatValue(-1.5, "0.0;(0.0)"), "(1.5)"},
      {FormatValue(0, "0;-0;zero"), "zero"},
      {FormatValue(-0.001, "0.0;neg;zero"), "zero"},
      {FormatValue(5, "'#'0\\%"), "#5%"},
      {FormatValue(12345, "0.0E+0"), "1.2E+4"},
      {FormatValue(0.000123, "0.00e0"), "1.23e-4"},
      {FormatValue(7, "F2x"), "F2x"},  // not a standard specifier: literal text
  });
}

TEST(Format, OtherSeparators) {
  // The decimal separator comes first and the group separator second, so 1234.5 becomes 1.234,5.
  engine::NumberFormat comma{',', '.'};
  std::string out;
  engine::AppendNumber(out, 1234.5, "N1", comma);
  out += ' ';
  engine::AppendNumber(out, 1.5f, "0.0", comma);
  EXPECT_EQ(out, "1.234,5 1,5");
}

TEST(Format, MalformedFormatsThrow) {
  const char* bad[] = {"{0", "{0}}", "}", "{a}", "{1}", "{0,}", "{0,-}", "{0:{}", "x{", "{ 0}"};
  for (const char* f : bad) {
    // One argument is passed on purpose: with none the text would be returned verbatim and nothing
    // would throw. It also makes {1} out of range.
    EXPECT_THROW(Format(f, 1), engine::FormatError) << f;
  }
  EXPECT_THROW(FormatValue(1, "Q"), engine::FormatError);
  // D and X accept integers only and R floating-point values only, so a specifier can be valid for
  // one kind and an error for the other.
  EXPECT_THROW(FormatValue(1.5, "D2"), engine::FormatError);
  EXPECT_THROW(FormatValue(1.5, "X"), engine::FormatError);
  EXPECT_THROW(FormatValue(1, "R"), engine::FormatError);
  EXPECT_THROW(FormatValue(1, "F1000"), engine::FormatError);
  try {
    Format("value {2}", 1, 2);
    FAIL();
  } catch (const engine::FormatError& e) {
    // The message must quote the failing placeholder, so that it can be found in a long format
    // string.
    EXPECT_NE(std::string(e.what()).find("{2}"), std::string::npos) << e.what();
  }
}

}  // namespace
