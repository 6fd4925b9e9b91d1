// The horizontal and vertical parsers and the registry of callable functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/config/config_parser.h"
#include "host/config/vertical_config_parser.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "tests/host/config/test_records.h"

namespace ostrel::testing {

namespace {

using Parser = ConfigParser<Row>;

class ParsersTest : public CleanState {};

TEST_F(ParsersTest, HeaderOnlyTableIsEmptyAndSecondLoadWithoutClearReadsDataOnly) {
  Parser p;
  // Comment lines may stand between the two header lines: ID is still taken as the names line and
  // int as the type line.
  p.LoadString("#x\nID\tName\n#y\nint\tstring\n");
  EXPECT_TRUE(p.GetDatas().empty());
  ASSERT_EQ(p.GetHeads().size(), 2u);
  EXPECT_EQ(p.GetHeads()[1].Name, "Name");
  EXPECT_TRUE(p.GetHeads()[1].isInitOk());

  // Without Clear the line count goes on: the next text's names line is data.
  std::string error = ErrorOf(p, "ID\tName\nint\tstring\n");
  // Row 3 follows from the count that went on: two header lines of the first text, without its
  // comments, and then this line.
  EXPECT_NE(error.find("convert filed 'ID' from value 'ID' failed! line: 'ID\tName' row:3 col: 0"), std::string::npos)
      << error;
  // Clear sets the line count back, so the next text starts with its header lines again.
  p.Clear();
  p.LoadString("ID\tName\nint\tstring\n5\tfive\n");
  EXPECT_EQ(*p.GetData(5)->Name, "five");
}

TEST_F(ParsersTest, BadCellNamesColumnRowAndCause) {
  Parser p;
  std::string error = ErrorOf(p, "ID\tName\tOrder\nint\tstring\tint\n#c\n1\ta\t1\n2\tb\tx{0}\n3\tc\t3\n");
  // Comment lines are not counted, so the failing line is row 4 although it is the fifth line of
  // the text. Rows count from 1 and columns from 0. The {0} in the cell comes through unchanged,
  // so cell text is not treated as a format pattern.
  EXPECT_EQ(error,
            "convert filed 'Order' from value 'x{0}' failed! line: '2\tb\tx{0}' row:4 col: 2 \n"
            "engine::FormatError: 'x{0}' is not a valid Int32");
  // Records before the failing line stay; the load ended there.
  EXPECT_EQ(p.GetDatas().size(), 1u);
  EXPECT_TRUE(p.GetDatas().contains(1));
}

TEST_F(ParsersTest, DuplicateIdFailsOnTheSecondRowAndMissingCellsAreOutOfRange) {
  Parser p;
  std::string error = ErrorOf(p, "ID\tOrder\nint\tint\n7\t1\n7\t2\n");
  EXPECT_NE(error.find("duplicate config id 7 at row 4: '7\t2'"), std::string::npos) << error;
  ASSERT_EQ(p.GetDatas().size(), 1u);
  EXPECT_EQ(p.GetData(7)->Order, 1);

  Parser q;
  try {
    q.LoadString("ID\tOrder\nint\tint\n\n1\n");  // a line short of a cell
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("the line has 1 cells, no cell at col: 1"), std::string::npos) << e.what();
  }
  // Cells are converted in order: a bad cell before the missing one is the error.
  Parser s;
  error = ErrorOf(s, "ID\tOrder\tSmall\nint\tint\tint\n1\tx\n");
  EXPECT_NE(error.find("convert filed 'Order' from value 'x' failed!"), std::string::npos) << error;
  // Empty cells beyond the columns (a trailing separator) are padding.
  Parser r;
  r.LoadString("ID\tOrder\nint\tint\n1\t2\t\t\n");
  EXPECT_EQ(r.GetData(1)->Order, 2);
}

// Damage that used to load as a smaller or different table is an error
// naming the row and column.
TEST_F(ParsersTest, DamagedTablesFailInsteadOfLoadingWrong) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "the table is empty: no column names line"},
      {"comments only", "#a\n#b\n", "the table is empty: no column names line"},
      {"byte-order mark only", "\xEF\xBB\xBF", "the table is empty: no column names line"},
      {"blank lines only", "\n\n", "the table is empty: no column names line"},
      {"no settings line", "ID\tOrder\n5\t1\n6\t2\n",
       "the column settings line holds the ID '5' at col: 0: a data row, is the settings line missing?"},
      {"repeated column", "ID\tOrder\tOrder\nint\tint\tint\n1\t2\t3\n", "column name 'Order' repeated at col: 2 (first at col: 1)"},
      {"empty ID", "ID\tOrder\nint\tint\n1\t1\n\t2\n", "convert filed 'ID' from value '' failed! line: '\t2' row:4 col: 0"},
      {"extra cell", "ID\tOrder\nint\tint\n1\t2\t3\n",
       "the line has a cell at col: 2 but only 2 columns are named, line: '1\t2\t3' row:3"},
  };
  for (const auto& c : cases) {
    Parser p;
    const std::string error = ErrorOf(p, c.text);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
  // A blank line among the data is skipped, not a row that ends the table.
  Parser p;
  p.LoadString("ID\tOrder\nint\tint\n1\t10\n\n2\t20\n\r\n3\t30\n");
  EXPECT_EQ(p.GetDatas().size(), 3u);
  EXPECT_EQ(p.GetData(3)->Order, 30);
}

TEST_F(ParsersTest, OtherSeparatorKeepsTabsInCells) {
  Parser p;
  // Has to be set before the load, since the header lines are split with the same separator as the
  // records.
  p.set_spliter(',');
  p.LoadString("ID,Plain\nint,string\n1,a\tb\n");
  EXPECT_EQ(p.GetData(1)->Plain, "a\tb");
}

TEST_F(ParsersTest, GetDataOfMissingIdLogsAndAnswersNull) {
  auto log = CaptureLog();
  Parser p;
  p.LoadString("ID\nint\n1\n");
  EXPECT_EQ(p.GetData(999), nullptr);
  // The message names the record type and the id, so the log shows which table was asked.
  EXPECT_EQ(log->Count("[Error]:not find config Row id:999"), 1);
  // Records outlive Clear for whoever holds them.
  auto held = p.GetData(1);
  p.Clear();
  EXPECT_EQ(held->ID, 1);
}

TEST_F(ParsersTest, ParseTableName) {
  // The folder goes first, up to the last slash, and then one extension: "x.tar.gz" gives "x.tar".
  // In "a.b/c" the dot belongs to the folder, so the name is "c".
  const std::pair<std::string, std::string> cases[] = {
      {"a/b/UIConfig.txt", "UIConfig"}, {"UIConfig", "UIConfig"}, {"a.b/c", "c"},
      {"x.tar.gz", "x.tar"},            {"/abs/T.txt", "T"},      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(Parser::ParseTableName(path), name) << path;
}

// Takes the place of the built-in strategy to show what the parser does on its own. The text
// "skip" is its one kind of comment and it claims no header, so the other lines arrive in
// ParseData with the number the parser gave them.
class RecordingStrategy : public IConfigParseStrategy {
 public:
  bool IsComment(std::string_view str) override { return str == "skip"; }
  bool IsHeader(int, std::string_view) override { return false; }
  void ParseHeader(int, std::string_view) override { ++headers; }
  void ParseData(int line, std::string_view str) override { data.push_back(std::to_string(line) + ":" + std::string(str)); }
  void OnParseComplete() override { complete = true; }
  int headers = 0;
  std::vector<std::string> data;
  bool complete = false;
};

TEST_F(ParsersTest, ReplacedStrategyReceivesEveryNonCommentLine) {
  Parser p;
  RecordingStrategy s;
  // The parser is handed a plain address, so the strategy has to stay alive for the load.
  p.set_parse_strategy(&s);
  p.LoadString("ID\nskip\n#kept\nx\n");
  EXPECT_EQ(s.headers, 0);
  EXPECT_EQ(s.data, (std::vector<std::string>{"0:ID", "1:#kept", "2:x"}));
  EXPECT_TRUE(s.complete);
  EXPECT_TRUE(p.GetDatas().empty());

  Parser q;
  q.set_parse_strategy(nullptr);  // ignores everything
  q.LoadString("garbage\tthat\twould\tfail\n1\n");
  EXPECT_TRUE(q.GetHeads().empty());
}

// Records what it is given and then passes the line on to LineHandler. The returned text is what
// the parser goes on with, so the override must not drop it.
class CountingHandler : public LineHandler {
 public:
  std::string HandleLine(std::string_view str) override {
    lines.emplace_back(str);
    return LineHandler::HandleLine(str);
  }
  void OnReadComplete() override { ++completes; }
  std::vector<std::string> lines;
  int completes = 0;
};

TEST_F(ParsersTest, LineHandlerSeesEveryLineAndFileLoadsCloseOnError) {
  auto handler = std::make_shared<CountingHandler>();
  Parser p;
  p.SetLineHandler(handler);
  p.LoadString("ID\n#c\nint\n1\n");
  // The comment line is in the list too, so the handler runs before comments are sorted out. The
  // final line break does not add an empty line.
  EXPECT_EQ(handler->lines, (std::vector<std::string>{"ID", "#c", "int", "1"}));
  EXPECT_EQ(handler->completes, 1);

  std::string dir = std::string(std::getenv("OSTREL_TEST_TMP") ? std::getenv("OSTREL_TEST_TMP") : "/tmp");
  std::filesystem::create_directories(dir);
  std::string path = dir + "/parsers_test_table.txt";
  std::ofstream(path) << "ID\tOrder\nint\tint\n1\t2\n";
  Parser f;
  f.Load(path);
  EXPECT_EQ(f.GetData(1)->Order, 2);
  Parser missing;
  // Loading a file directly lets the error reach the caller, unlike ConfigLoader, which logs it.
  EXPECT_THROW(missing.Load(dir + "/no-such-table.txt"), engine::IOError);
}

// Record-specific functions, and functions table text must not reach.
struct Item : Config {
  std::vector<int> Doubled;
  std::string Label;
};
// Describes the fields so they can be found by name at run time, as the header line requires. A
// new field has to be added here too; ID is reached through the base Config.
BOOST_DESCRIBE_STRUCT(Item, (Config), (Doubled, Label))

TEST_F(ParsersTest, OnlyRegisteredFunctionsAreCallableAndRecordFunctionsStayWithTheirType) {
  auto& registry = ParseFuncRegistry::instance();
  registry.AddRecordCellFunc<Item, std::vector<int>>(
      "ParseDoubled", [](Item& record, std::string_view data, const ParseParms&) {
        std::vector<int> out;
        // The function gets the record along with the cell. ID stands left of Doubled and is
        // already converted, so "1*2" with ID 1 gives 1 * 2 + 1 = 3 and 2 * 2 + 1 = 5.
        for (int v : ConfigUtils::ParseIntList(data, '*')) out.push_back(v * 2 + record.ID);
        return out;
      });
  ConfigParser<Item> p;
  p.LoadString("ID\tDoubled\nint\t&ParseFunc=ParseDoubled\n1\t1*2\n");
  EXPECT_EQ(p.GetData(1)->Doubled, (std::vector<int>{3, 5}));

  // Another record type does not offer it; nor does anything unregistered,
  // such as a member function that merely exists.
  Parser q;
  // The text ends after the type line, so the function is looked up when that line is read and not
  // at the first record.
  EXPECT_NE(ErrorOf(q, "ID\tIds\nint\t&ParseFunc=ParseDoubled\n").find("struct Row not find parser ParseDoubled"),
            std::string::npos);
  Parser r;
  EXPECT_NE(ErrorOf(r, "ID\tIds\nint\t&ParseFunc=GetSplitter\n").find("not find parser GetSplitter"), std::string::npos);
}

// ---- vertical tables ----

struct Filled {
  int a = 0, b = 0;
};

// Registers two kinds of function for Settings. Those added with AddLineFunc return a value, which
// the parser stores in the field named by the line. Those added with AddRecordLineFunc get the
// record and write to it themselves, so their key need not be a field.
void RegisterSettingsFunctions() {
  auto& r = ParseFuncRegistry::instance();
  r.AddLineFunc<Settings>("ParseIntList", +[](std::string_view data) { return ConfigUtils::ParseIntList(data, '*'); });
  // The + turns the lambda into a plain function pointer, whose type carries the parameters. Join
  // takes two values, and a line that offers fewer is reported as an error.
  r.AddLineFunc<Settings>("Join", +[](std::string_view a, std::string_view b) { return std::string(a) + "+" + std::string(b); });
  r.AddRecordLineFunc<Settings>("ParseNamesList", [](Settings& s, std::string_view a, std::string_view b) {
    s.Names = {std::string(a), std::string(b)};
  });
  r.AddRecordLineFunc<Settings>("ParseFillStruct", [](Settings& s, std::string_view a) {
    // Lets the test see how an exception thrown inside a registered function is logged.
    if (a == "bad") throw engine::FormatError("cannot fill from bad");
    s.Filled = std::stoi(std::string(a));
  });
}

TEST_F(ParsersTest, VerticalTableFillsOneRecordAndLogsBadLines) {
  RegisterSettingsFunctions();
  auto log = CaptureLog();
  auto settings = std::make_shared<Settings>();
  Settings::IS_DEBUG_MODE = false;
  VerticalConfigParser<Settings> p(settings, 1, '\t');
  p.SetColumn(1, 3, 4);
  p.Clear();
  const std::string text =
      "#comment lines do not count\n"
      "skipped\tLevel\tint\t\t99\n"  // the one ignored line
      "x\tLevel\tint\t\t7\n"
      "x\tEnabled\tbool\t\t1\n"
      "x\tIS_DEBUG_MODE\tbool\t\tTrue\n"
      "x\tScale\tfloat\t\t1.5\n"
      "x\tTitle\tstring\t\t{0} has braces\n"
      "\n"
      "x\tIds\tlist\tParseIntList\t1*2*3\n"
      "x\tPair\tstring\tJoin\tl\tr\n"
      "x\tNamesList\tlist\t\tn1\tn2\n"
      "x\tFillStruct\t\t\t42\n";
  p.LoadString(text);
  // The faulty lines in a second load: within one load a key sets its field once.
  const std::string faulty =
      "x\tLevel\tint\t\t\n"  // an empty value cell is a value: it fails
      "x\tUnknown{0}\tint\t\t3\n"  // braces reach the log verbatim
      "x\tScale\tfloat\t\tfast\n"
      "x\tIds\tlist\tNope\t1\n"
      "x\tPair\tstring\tJoin\tonly-one\n"
      "x\tTitle\tstring\tParseIntList\t1\n"
      "x\tOtherList\t\t\t1\n"
      "x\tFillStruct\t\t\tbad\n"
      "x\tLevel\tint\t\n";  // no cell at the data column: nothing happens
  p.LoadString(faulty);
  EXPECT_EQ(settings->Level, 7);
  EXPECT_TRUE(settings->Enabled);
  EXPECT_TRUE(Settings::IS_DEBUG_MODE);
  EXPECT_FLOAT_EQ(settings->Scale, 1.5f);
  EXPECT_EQ(settings->Title, "{0} has braces");
  EXPECT_EQ(settings->Ids, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(settings->Pair, "l+r");
  EXPECT_EQ(settings->Names, (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(settings->Filled, 42);

  const std::vector<std::string> errors = {
      "[Error]:converter filed Level from value  failed! detail:'' is not a valid Int32",
      "[Error]:config struct which not find property Unknown{0}",
      "[Error]:converter filed Scale from value fast failed! detail:'fast' is not a valid Single",
      "[Error]:ConvertWithFunc failed! not find parse function Nope with key Ids",
      "[Error]:converter filed Pair from func Join failed! detail:Join takes 2 values, the line has 1",
      "[Error]:converter filed Title from func ParseIntList failed! detail:ParseIntList does not give a String for field Title",
      "[Error]:struct which not find parser ParseOtherList",
      "[Error]:invoke ParseFillStruct failed! row:x\tFillStruct\t\t\tbad\nengine::FormatError: cannot fill from bad",
  };
  std::vector<std::string> logged;
  for (const auto& [lv, line] : log->lines())
    if (lv == LogLvl::Error) logged.push_back(line);
  EXPECT_EQ(logged, errors);

  // Clear keeps the record and the count: nothing is skipped the second time.
  p.Clear();
  p.LoadString("x\tLevel\tint\t\t8\n");
  EXPECT_EQ(settings->Level, 8);
}

TEST_F(ParsersTest, VerticalBoolsAndShortLines) {
  // The words of the horizontal rule, nothing else: any other text is an
  // error and leaves the field as it was.
  const std::pair<std::string, std::optional<bool>> cases[] = {
      {"0", false},          {"1", true},         {"false", false},      {"FALSE", false},    {"true", true},
      {"yes", std::nullopt}, {"no", std::nullopt}, {" ", std::nullopt}, {"0 ", std::nullopt}, {"2", std::nullopt},
      {"nonsense", std::nullopt}};
  for (const auto& [text, expect] : cases) {
    auto log = CaptureLog();
    for (bool before : {false, true}) {
      auto s = std::make_shared<Settings>();
      s->Enabled = before;
      VerticalConfigParser<Settings> p(s, 0, '\t');
      p.LoadString("Enabled\t\t\t" + text + "\n");  // the default columns: key 0, function 2, data 3
      EXPECT_EQ(s->Enabled, expect.value_or(before)) << "'" << text << "'";
    }
    EXPECT_EQ(log->Count("failed! detail:not a bool (0, 1, true or false)"), expect ? 0 : 2) << "'" << text << "'";
  }
  // A field set twice in one table is an error naming both rows, and the
  // failed load sets nothing, static fields included.
  {
    auto twice = std::make_shared<Settings>();
    twice->Scale = 0.5f;
    Settings::IS_DEBUG_MODE = false;
    VerticalConfigParser<Settings> p(twice, 1, '\t');
    try {
      p.LoadString("skipped\nIS_DEBUG_MODE\t\t\t1\nLevel\t\t\t1\n#c\nScale\t\t\t2\nLevel\t\t\t3\n");
      FAIL() << "no error";
    } catch (const engine::FormatError& e) {
      EXPECT_STREQ(e.what(), "key 'Level' is set again at row:5 (first at row:3)");
    }
    EXPECT_EQ(twice->Level, 0);
    EXPECT_EQ(twice->Scale, 0.5f);
    EXPECT_FALSE(Settings::IS_DEBUG_MODE);
    // The next load starts as the failed one did (its first line skipped again).
    p.LoadString("skipped\nIS_DEBUG_MODE\t\t\t1\nLevel\t\t\t4\n");
    EXPECT_EQ(twice->Level, 4);
    EXPECT_TRUE(Settings::IS_DEBUG_MODE);
    Settings::IS_DEBUG_MODE = false;
  }
  auto s = std::make_shared<Settings>();
  VerticalConfigParser<Settings> p(s, 0, '\t');
  p.SetColumn(1, 3, 4);
  EXPECT_THROW(p.LoadString("x\tLevel\n"), std::out_of_range);
}

}  // namespace
}  // namespace ostrel::testing
