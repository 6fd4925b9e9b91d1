// The table text format: lines, comments, header lines, settings cells and
// the standard conversions, read through the horizontal parser.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/config_parser.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "tests/host/config/test_records.h"

namespace ostrel::testing {
namespace {

using Parser = ConfigParser<Row>;

// Pins down the table text format by loading small texts and comparing the stored fields or the
// error text. The two tests of cell conversions share one path: OneColumn wraps a cell in a
// complete table, ErrorOf loads it and gives the error text, empty on success, and a local show
// function prints the field of record 1 for comparison. Other tests load whole texts for line
// ends, encodings and column binding, or call the header and number parsers directly. Parsers are
// made anew for each case, since a second load without Clear would go on counting lines from the
// first.
class TableFormatTest : public CleanState {};

// A table with the ID column and one more column of the given setting.
std::string OneColumn(const std::string& column, const std::string& setting, const std::string& cell) {
  // OneColumn("Order", "int", "5") gives the lines "ID Order", "int int" and "1 5" with tabs
  // between the cells, so the record is found under ID 1. The cell goes in as it is: a tab or line
  // end inside it would start another cell or line.
  return "ID\t" + column + "\nint\t" + setting + "\n1\t" + cell + "\n";
}

TEST_F(TableFormatTest, LinesAreCutAtEveryLineEndAndCommentsAreSkippedAnywhere) {
  // BOM, LF, CR and CRLF mixed; comments before, between and after the header
  // lines; the last line without an end mark.
  const std::string text =
      "\xEF\xBB\xBF#first\r\nID\tOrder\r#between\nint\tint\n#data follows\r\n1\t10\r2\t20\n# 3\t30\n4\t40";
  Parser p;
  p.LoadString(text);
  // Four data lines are written, but "# 3\t30" starts with '#' and is a comment, so records 1, 2
  // and 4 remain. The lone CR after 10 has to end a line, or record 2 would be lost.
  ASSERT_EQ(p.GetDatas().size(), 3u);
  EXPECT_EQ(p.GetData(1)->Order, 10);
  EXPECT_EQ(p.GetData(2)->Order, 20);
  EXPECT_EQ(p.GetData(4)->Order, 40);

  // One end mark at the end adds no line; blank lines are skipped.
  struct Case {
    std::string text;
    std::size_t records;
  };
  // The last two cases stop after the settings line, with and without an end mark: a table with
  // headers and no data is valid and empty.
  for (const Case& c : {Case{"ID\nint\n1\n", 1}, Case{"ID\nint\n1\n\n", 1}, Case{"ID\nint\n1\r\n\r\n", 1},
                        Case{"ID\nint\n", 0}, Case{"ID\nint", 0}}) {
    Parser q;
    q.LoadString(c.text);
    EXPECT_EQ(q.GetDatas().size(), c.records) << c.text;
  }
  // Lines are never trimmed: a leading blank is part of the cell.
  Parser q;
  // Only string fields show this, because the number conversions ignore blanks around the value: "
  // 42 " loads as 42 in an int column.
  q.LoadString("ID\tPlain\nint\tstring\n1\t  padded \n");
  EXPECT_EQ(q.GetData(1)->Plain, "  padded ");
}

TEST_F(TableFormatTest, Utf16TextIsReadByItsByteOrderMark) {
  std::string utf8 = "ID\tPlain\nint\tstring\n1\t\xC3\xA9t\xC3\xA9\n";
  std::string le = "\xFF\xFE";
  // Widens each ASCII character to two bytes, low byte first, the order that the mark FF FE
  // announces. The braces append a list of two chars, so the zero byte is kept; appended as a C
  // string, it would end the text and be dropped.
  for (unsigned char ch : std::string("ID\tPlain\nint\tstring\n1\t")) le += {char(ch), '\0'};
  // U+00E9 is below 0x100, so its high byte is zero too. In UTF-8 the same letter takes two bytes,
  // C3 A9, which is what the field must hold after loading.
  le += {'\xE9', '\0', 't', '\0', '\xE9', '\0', '\n', '\0'};
  Parser p;
  p.LoadString(le);
  EXPECT_EQ(p.GetData(1)->Plain, "\xC3\xA9t\xC3\xA9");
}

TEST_F(TableFormatTest, StandardConversionsByFieldType) {
  struct Case {
    std::string column, cell;
    std::string expect;  // the field's value as text, or "!" + part of the error
  };
  // Turns the named field into text, so that one string comparison serves fields of different
  // types. A null Name prints as null and an empty one would print as '', which keeps the two
  // apart. A column without a line here prints "?", so a case for another field needs its own
  // line.
  auto show = [](const Row& r, const std::string& col) -> std::string {
    if (col == "Order") return std::to_string(r.Order);
    if (col == "Small") return std::to_string(int(r.Small));
    if (col == "Mask") return std::to_string(r.Mask);
    if (col == "Big") return std::to_string(r.Big);
    if (col == "Speed") return engine::FormatValue(r.Speed);
    if (col == "Rate") return engine::FormatValue(r.Rate);
    if (col == "On") return r.On ? "true" : "false";
    if (col == "Letter") return std::string(1, r.Letter);
    if (col == "Tint") return std::to_string(int(r.Tint));
    if (col == "Gold") return r.Gold.ToString();
    if (col == "Name") return r.Name ? "'" + *r.Name + "'" : "null";
    if (col == "Plain") return "'" + r.Plain + "'";
    if (col == "Ids") return std::to_string(r.Ids.size());
    return "?";
  };
  // Hex digits fill the field's bits, while decimal text must lie in its range: 0xFF in the 8-bit
  // Small is -1, but 300 is an error. Leading zeros do not count towards the width, so
  // 0x000000001F is still 31, whereas 0x100000000 needs a 33rd bit and fails. Enum names match in
  // any case, and a comma joins flags: Blue is 4, and "Red, Blue" gives 5.
  const Case cases[] = {
      {"Order", " 42 ", "42"},
      {"Order", "+5", "5"},
      {"Order", "-7", "-7"},
      {"Order", "0x1F", "31"},
      {"Order", "0X1f", "31"},
      {"Order", "#ff", "255"},
      {"Order", "&H10", "16"},
      {"Order", "&h10", "16"},
      {"Order", "0xFFFFFFFF", "-1"},  // hex digits are the bit pattern
      {"Order", "2147483648", "!is not a valid Int32"},
      {"Order", "1.5", "!is not a valid Int32"},
      {"Order", "x", "!is not a valid Int32"},
      {"Order", "0x", "!is not a valid Int32"},
      {"Order", "0x1G", "!is not a valid Int32"},
      {"Order", "0x000000001F", "31"},  // more digits than the type holds, all leading zeros
      {"Order", "0x100000000", "!is not a valid Int32"},
      {"Small", "127", "127"},
      {"Small", "300", "!is not a valid SByte"},
      {"Small", "0xFF", "-1"},
      {"Mask", "4294967295", "4294967295"},
      {"Mask", "-1", "!is not a valid UInt32"},
      {"Mask", "0xFFFFFFFF", "4294967295"},
      {"Big", "0xFFFFFFFFFFFFFFFF", "-1"},
      {"Big", "-9223372036854775808", "-9223372036854775808"},
      {"Speed", "1.5e3", "1500"},
      {"Speed", "-0.25", "-0.25"},
      {"Speed", " .5 ", "0.5"},
      {"Speed", "1,5", "!is not a valid Single"},
      {"Speed", "inf", "!is not a valid Single"},
      {"Speed", "1e40", "!is not a valid Single"},
      {"Rate", "2.5", "2.5"},
      {"On", "1", "true"},
      {"On", "0", "false"},
      {"On", "True", "true"},
      {"On", "false", "false"},
      {"On", " TRUE ", "true"},
      {"On", "FaLsE", "false"},
      {"On", "tru", "!is not a valid Boolean"},
      {"On", "yes", "!is not a valid Boolean"},
      {"Letter", "z", "z"},
      {"Letter", "zz", "!is not a valid Char"},
      {"Tint", "Green", "2"},
      {"Tint", "blue", "4"},
      {"Tint", "Red, Blue", "5"},  // a flag set
      {"Tint", "2", "2"},
      {"Tint", "0x4", "4"},
      {"Tint", "Purple", "!is not a valid Color"},
      {"Gold", "12", "12"},
      {"Gold", "0x10", "16"},
      {"Gold", "abc", "!is not a valid Int32"},
      {"Name", "", "null"},  // an empty cell stays null, not ""
      {"Name", "shop", "'shop'"},
      {"Name", "{0} {braces}", "'{0} {braces}'"},
      {"Plain", "", "''"},
      {"Order", "", "0"},
      {"Ids", "", "0"},                                     // no parse function, empty: left alone
      {"Ids", "1*2", "!no standard conversion from '1*2'"},  // non-empty: needs one
  };
  for (const Case& c : cases) {
    Parser p;
    // The setting "x" names no parse function, so the type of the field alone decides how the cell
    // is read.
    std::string error = ErrorOf(p, OneColumn(c.column, "x", c.cell));
    // A leading '!' marks a case that must fail. The rest of the text only has to occur somewhere
    // in the message, because the parser also writes the column, the line and the row into it.
    if (c.expect[0] == '!') {
      EXPECT_NE(error.find(c.expect.substr(1)), std::string::npos) << c.column << " '" << c.cell << "': " << error;
    } else {
      // ASSERT ends the test here when a load failed; going on would dereference a record that was
      // not stored.
      ASSERT_EQ(error, "") << c.column << " '" << c.cell << "'";
      EXPECT_EQ(show(*p.GetData(1), c.column), c.expect) << c.column << " '" << c.cell << "'";
    }
  }
}

// Short decimal cells take a quicker path; it must give exactly what the
// full conversion gives, bit for bit, for every length and point position.
TEST_F(TableFormatTest, ShortNumberCellsMatchTheFullConversion) {
  // A fixed seed gives the same cells on each run, so a failure can be repeated. It must not be
  // zero: shifts and xors of zero stay zero, and the sequence would never leave it.
  std::uint64_t seed = 88172645463325252ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int n = 0; n < 200000; ++n) {
    // Gives 1 to 17 digits. The longest cells pass 2^53 = 9007199254740992, above which a double
    // no longer holds every integer, so rounding is tested too. An int64 holds any 17 digits, so
    // the decimal check further down cannot overflow.
    int digits = 1 + int(next() % 17);
    std::string cell = next() % 4 == 0 ? "-" : "";
    for (int i = 0; i < digits; ++i) cell += char('0' + next() % 10);
    // Here at is the number of digits behind the point: "-123" with at = 1 becomes "-12.3". The
    // limits leave at least one digit on each side, and 0 or the full digit count leaves the cell
    // a whole number.
    if (int at = int(next() % (digits + 1)); at > 0 && at < digits) cell.insert(cell.size() - std::size_t(at), ".");
    float f = 0, fFull = 0;
    double d = 0, dFull = 0;
    ASSERT_TRUE(cell_detail::ParseFloat(cell, f)) << cell;
    ASSERT_TRUE(cell_detail::ParseDouble(cell, d)) << cell;
    // Reads the text directly as a float and, on the next line, as a double. A quick path that
    // rounded to double first and then to float could differ in the last bit, and this reference
    // would show it.
    std::from_chars(cell.data(), cell.data() + cell.size(), fFull);
    std::from_chars(cell.data(), cell.data() + cell.size(), dFull);
    // Comparing bits also tells -0 from 0, which == calls equal; a cell such as "-0" can come up.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(fFull)) << cell;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(dFull)) << cell;
    // Only cells without a point are whole numbers, so the integer path is checked on those alone.
    if (cell.find('.') == std::string::npos) {
      std::int64_t v = 0, full = 0;
      ASSERT_TRUE(cell_detail::ParseDecimal(cell, v)) << cell;
      std::from_chars(cell.data(), cell.data() + cell.size(), full);
      ASSERT_EQ(v, full) << cell;
    }
  }
  float f = 0;
  for (const char* bad : {"1.", ".5", "-", "1.2.3", "1e5x", "--1"}) {
    bool full = cell_detail::ParseFloat(bad, f);
    auto r = std::from_chars(bad, bad + std::strlen(bad), f);
    // Compares acceptance, not values. from_chars reports success for a valid beginning, so the
    // end pointer must be checked as well: in "1.2.3" it stops at the second point and in "1e5x"
    // before the x, and both count as rejected.
    EXPECT_EQ(full, r.ec == std::errc() && r.ptr == bad + std::strlen(bad)) << bad;
  }
}

TEST_F(TableFormatTest, EInt32CellsAreStoredMasked) {
  Parser p;
  p.LoadString(OneColumn("Gold", "int", "1200"));
  // The pointer from GetData ends with this statement, but the reference stays valid because the
  // parser still holds the record.
  const EInt32& g = p.GetData(1)->Gold;
  EXPECT_EQ(g.value(), 1200);
  // The stored number is the value xored with the key, so a second xor with the same key brings
  // back 1200.
  EXPECT_EQ(g.encryptValue() ^ g.key(), 1200);
}

TEST_F(TableFormatTest, SettingsCellGrammar) {
  struct Case {
    std::string cell;
    std::vector<std::string> keys;  // the settings found, "key=name|parm|parm"
    std::string error;
  };
  // '&' cuts the cell into pieces, and what stands before the first '&' is free text, even with a
  // '=' in it. In "x&&&ParseFunc=ParseIntList&a=b=c&=z&q" the empty pieces, "=z" without a key and
  // "q" without '=' are dropped, and "a=b=c" keeps only b. Each '-' after the function name starts
  // a parameter, so "--" gives two empty ones.
  const Case cases[] = {
      {"int", {}, ""},
      {"free text with = and - ", {}, ""},
      {"int&ParseFunc=ParseIntList-;", {"ParseFunc=ParseIntList|;"}, ""},
      {"x&&&ParseFunc=ParseIntList&a=b=c&=z&q", {"ParseFunc=ParseIntList", "a=b"}, ""},
      {"&ParseFunc=ParseSerialIntList-,~", {"ParseFunc=ParseSerialIntList|,~"}, ""},
      {"&ParseFunc=ParseStringList-*-true", {"ParseFunc=ParseStringList|*|true"}, ""},
      {"&ParseFunc=ParseIntList--", {"ParseFunc=ParseIntList||"}, ""},
      {"a&ParseFunc=X&ParseFunc=Y", {}, "ParseSpecialMap duplicate value: ParseFunc"},
  };
  for (const Case& c : cases) {
    Header<Row> h;
    h.Name = "Ids";
    try {
      h.ParseSpecialMap(c.cell);
      // Reached only when nothing was thrown, so it fails a case that expected an error.
      EXPECT_EQ(c.error, "") << c.cell;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.error) << c.cell;
      // After an error there is no settings map worth comparing, so the case ends here.
      continue;
    }
    std::vector<std::string> found;
    for (const auto& [key, fun] : h.specialMap()) {
      std::string s = key + "=" + fun.name;
      for (const auto& parm : fun.parms) s += "|" + parm;
      found.push_back(s);
    }
    EXPECT_EQ(found, c.keys) << c.cell;
    // Holds for the cells without settings too: the flag and the pointer must agree whether or not
    // a function was named.
    EXPECT_EQ(h.hasParseFunc(), h.GetParseFunc() != nullptr);
  }
}

TEST_F(TableFormatTest, StandardParseFunctions) {
  struct Case {
    std::string column, setting, cell;
    std::string expect;  // printed value or "!" + part of the error
  };
  // The comma goes in front of each item except the first, which is known by s still being empty.
  // An empty list prints as "[]".
  auto join = [](const auto& list) {
    std::string s;
    for (const auto& v : list) s += (s.empty() ? "" : ",") + engine::FormatValue(v);
    return "[" + s + "]";
  };
  // Strings are put in angle brackets so that empty ones can be seen: "a**b" prints as <a><><b>,
  // and the empty key of a weight table as <>/1;. Weights print as key/weight, where a pair
  // written without a weight shows 1.
  auto show = [&](const Row& r, const std::string& col) -> std::string {
    if (col == "Ids") return join(r.Ids);
    if (col == "Floats") return join(r.Floats);
    if (col == "Tags") {
      std::string s;
      for (const auto& t : r.Tags) s += "<" + t + ">";
      return s;
    }
    if (col == "Vars") {
      std::string s;
      for (const auto& [k, v] : r.Vars) s += k + ":" + v + ";";
      return s;
    }
    if (col == "Icon") return r.Icon.ab + "|" + r.Icon.prefab;
    std::string s;
    if (col == "IntWeights")
      for (int i = 0; i < r.IntWeights.count(); ++i)
        s += std::to_string(r.IntWeights.GetKey(i)) + "/" + std::to_string(r.IntWeights.GetWeight(i)) + ";";
    if (col == "Weights")
      for (int i = 0; i < r.Weights.count(); ++i)
        s += "<" + r.Weights.GetKey(i) + ">/" + std::to_string(r.Weights.GetWeight(i)) + ";";
    return s;
  };
  // Parameters after the function name replace its separators: "-,~" makes ',' cut the items and
  // '~' the ranges, so "1~3,7" gives 1,2,3,7. By default '*' and '-' do this: "3-5*9*-2" gives
  // 3,4,5,9,-2, since a leading '-' is a sign. A falling range such as 5-3 is empty. The range up
  // to 2147483647 ends on the largest int, where a plain int counter would overflow when stepping
  // past it.
  const Case cases[] = {
      {"Ids", "int&ParseFunc=ParseIntList", "1*2*3", "[1,2,3]"},
      {"Ids", "int&ParseFunc=ParseIntList-;", "1;2;3", "[1,2,3]"},
      {"Ids", "&ParseFunc=ParseIntList", "", "[]"},
      {"Ids", "&ParseFunc=ParseIntList", " 4 * -5", "[4,-5]"},
      {"Ids", "&ParseFunc=ParseIntList", "1**2", "!'' is not a valid Int32"},
      {"Ids", "&ParseFunc=ParseIntList", "0x10", "!is not a valid Int32"},  // list items are decimal
      // Longer lists than the parse buffers on the stack.
      {"Ids", "&ParseFunc=ParseIntList", "1*2*3*4*5*6*7*8*9*10*11*12*13*14*15*16*17*18",
       "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]"},
      {"Ids", "&ParseFunc=ParseIntList", "1*2*3*4*5*6*7*8*9*10*11*12*13*14*15*16*x", "!'x' is not a valid Int32"},
      {"Ids", "&ParseFunc=ParseSerialIntList", "3-5*9*-2", "[3,4,5,9,-2]"},
      {"Ids", "&ParseFunc=ParseSerialIntList", "5-3", "[]"},
      {"Ids", "&ParseFunc=ParseSerialIntList-,~", "1~3,7", "[1,2,3,7]"},
      {"Ids", "&ParseFunc=ParseSerialIntList", "2147483646-2147483647", "[2147483646,2147483647]"},
      {"Ids", "&ParseFunc=ParseSerialIntList", "-5-3", "!is not a valid Int32"},
      {"Ids", "&ParseFunc=ParseSerialIntList", "0-2147483647", "!names more than 1048576 values"},
      {"Floats", "&ParseFunc=ParseFloatList", "1.5*-2*3e1", "[1.5,-2,30]"},
      {"Floats", "&ParseFunc=ParseFloatList", "", "[]"},
      {"Floats", "&ParseFunc=ParseFloatList", "0.5*1*2*3*4*5*6*7*8*9*10*11*12*13*14*15*16.25",
       "[0.5,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16.25]"},
      {"Floats", "&ParseFunc=ParseFloatList", "1*x", "!'x' is not a valid Single"},
      {"Tags", "list&ParseFunc=ParseStringList-;", "a;b;c", "<a><b><c>"},
      {"Tags", "&ParseFunc=ParseStringList", "a**b", "<a><><b>"},
      {"Tags", "&ParseFunc=ParseStringList-*-true", "a**b*", "<a><b>"},
      {"Tags", "&ParseFunc=ParseStringList-*-FALSE", "a**b", "<a><><b>"},
      {"Tags", "&ParseFunc=ParseStringList-*-maybe", "a", "!neither true nor false"},
      {"Tags", "&ParseFunc=ParseStringList", "", ""},
      {"Vars", "&ParseFunc=ParseMapVariables", "a=1,b=2,c,=4", "a:1;b:2;"},
      {"Vars", "&ParseFunc=ParseMapVariables", "a=1=x", "a:1;"},
      {"Vars", "&ParseFunc=ParseMapVariables-;:", "a:1;b:{x}", "a:1;b:{x};"},
      {"Vars", "&ParseFunc=ParseMapVariables", "a=1,a=2", "!duplicate key: a"},
      {"IntWeights", "&ParseFunc=ParseIntWeightTable", "1=2,3,0x4=5", "1/2;3/1;4/5;"},
      {"IntWeights", "&ParseFunc=ParseIntWeightTable", "", "!WeightTable can't parse pair '' key from  to Int32."},
      {"IntWeights", "&ParseFunc=ParseIntWeightTable", "1=2,z", "!WeightTable can't parse pair 'z' key from z to Int32."},
      {"Weights", "&ParseFunc=ParseStringWeightTable", "", "<>/1;"},
      {"Weights", "&ParseFunc=ParseStringWeightTable", "a=1=2,b", "<a>/1;<b>/1;"},
      {"Weights", "&ParseFunc=ParseStringWeightTable-;:", "a:3;b:4294967295", "<a>/3;<b>/4294967295;"},
      {"Weights", "&ParseFunc=ParseStringWeightTable", "x=abc", "!WeightTable can't parse pair 'x=abc' weight from abc to uint."},
      {"Weights", "&ParseFunc=ParseStringWeightTable", "x=4294967296", "!weight from 4294967296 to uint."},
      {"Icon", "&ParseFunc=ParseABAsset", "ui/main*Panel", "ui/main|Panel"},
      {"Icon", "&ParseFunc=ParseABAsset-;", "atlas/icons;sword;extra", "atlas/icons|sword"},
      {"Icon", "&ParseFunc=ParseABAsset", "no-separator", "|"},  // logged, an empty address
  };
  for (const Case& c : cases) {
    Parser p;
    std::string error = ErrorOf(p, OneColumn(c.column, c.setting, c.cell));
    // An expectation may be empty, as for a string list from an empty cell. Index 0 of an empty
    // std::string is its closing null character, so such a case takes the success branch.
    if (c.expect[0] == '!') {
      EXPECT_NE(error.find(c.expect.substr(1)), std::string::npos) << c.setting << " '" << c.cell << "': " << error;
    } else {
      ASSERT_EQ(error, "") << c.setting << " '" << c.cell << "'";
      EXPECT_EQ(show(*p.GetData(1), c.column), c.expect) << c.setting << " '" << c.cell << "'";
    }
  }
}

TEST_F(TableFormatTest, BindingErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The texts without a data row must fail while the header lines are read, before any record
  // exists. The last text gets past them, as its settings line merely ends early, and fails only
  // when the cell under the unbound Order column is converted.
  const Case cases[] = {
      {"ID\tNope\nint\tint\n", "config struct which not find property Nope"},
      {"ID\tName\t\nint\tstring\tx\n", "config struct which not find property "},  // trailing tab: an empty name
      {"ID\tname\nint\tstring\n", "config struct which not find property name"},   // names are case-sensitive
      {"ID\tIds\nint\t&ParseFunc=Nope\n", "struct Row not find parser Nope"},
      {"ID\tIds\nint\t&ParseFunc=\n", "struct Row not find parser "},
      // A registered function whose result is not the field's type.
      {"ID\tTags\nint\t&ParseFunc=ParseIntList\n", "struct Row not find parser ParseIntList for field Tags"},
      {"ID\tOrder\nint\tint\textra\n", "the settings line has a cell at col: 2"},
      // Line 1 shorter than line 0: the data of the unbound column fails.
      {"ID\tOrder\nint\n1\t2\n", "Parse Field Order failed,  not init success yet."},
  };
  for (const Case& c : cases) {
    Parser p;
    std::string error = ErrorOf(p, c.text);
    // A load that went through leaves the error empty, and no expected text occurs in an empty
    // string, so a missing error fails here as well.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " → " << error;
  }
}

}  // namespace
}  // namespace ostrel::testing
