/*
 * Checks the text side of the updater: reading and ordering versions, parsing and writing the
 * bundle index, judging relative paths and digest texts, and quoting strings for the log. An index
 * text is a version line followed by path|digest|size lines. ParseText loads it and gathers
 * problems in parseError instead of throwing, so the tests look at the entries and the problem
 * text after each call. An index object may be parsed into repeatedly, and each call replaces what
 * the one before left. Where log lines matter, the LogCapture is set up before the parse.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "host/update/ab_index_info.h"
#include "host/update/safe_path.h"
#include "host/update/version.h"
#include "host/update/update_log.h"
#include "tests/host/update/temp_dir.h"

namespace ostrel {
namespace {

using testing::LogCapture;

// Two different texts of 32 hex digits. Nothing is hashed in these tests, the parser only needs
// digests of the right form.
const std::string kMd5A = "0123456789abcdef0123456789abcdef";
const std::string kMd5B = "fedcba9876543210fedcba9876543210";

// Parts compare as numbers, so 1.10 is above 1.9. When all shared parts are equal the longer
// version is greater, which puts 1.0 below 1.0.0.
TEST(VersionTest, ReadsComparesAndWritesBack) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  } cases[] = {
      {"1.0", "1.0.0", -1}, {"1.10", "1.9", 1},  {"1.2.3.4", "1.2.3.4", 0},
      {"2.0", "1.9.9.9", 1}, {"01.002", "1.2", 0}, {"1.0.0", "1.0", 1},
  };
  for (const auto& c : cases) {
    Version a(c.a), b(c.b);
    int got = (a <=> b) < 0 ? -1 : (a <=> b) > 0 ? 1 : 0;
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
  }
  // Leading zeros go, but the last ".0" has to stay because the number of parts counts in a
  // comparison.
  EXPECT_EQ(Version("01.002.0").ToString(), "1.2.0");
  for (const char* bad : {"", "1", "1.2.3.4.5", "1..2", "1.a", "-1.0", " 1.0", "1.0\n", "1.0."})
    EXPECT_FALSE(Version::Parse(bad).has_value()) << '"' << bad << '"';
}

TEST(ABIndexInfoTest, ParsesEntriesAndSkipsEmptyLines) {
  LogCapture log;
  ABIndexInfo index;
  // A new index already answers with a version, so isInited is what tells it from a loaded one.
  EXPECT_EQ(index.resVersion().ToString(), "0.0.1");
  EXPECT_FALSE(index.isInited());
  index.ParseText("1.2.3\n"
                  "ui/main|" + kMd5A + "|12\n"
                  "\n"
                  "lua/luaab|" + kMd5B + "|4096\r\n");
  EXPECT_TRUE(index.isInited());
  EXPECT_EQ(index.resVersion().ToString(), "1.2.3");
  ASSERT_EQ(index.abFiles().size(), 2u);
  EXPECT_EQ(index.abFiles().Find("ui/main")->size, 12);
  EXPECT_EQ(index.abFiles().Find("lua/luaab")->size, 4096);
  EXPECT_EQ(index.parseError(), "");  // empty lines are not errors
  EXPECT_FALSE(log.Contains("index file is empty"));

  // "Same bundle" compares digests without regard to case.
  EXPECT_TRUE(index.Has(ABFileInfo("ui/main", kMd5A, 12)));
  std::string upper = kMd5A;
  // toupper needs a value in the range of unsigned char; a negative char would be undefined
  // behaviour.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(index.Has(ABFileInfo("ui/main", upper, 12)));
  // Each of the next three differs from the stored entry in one thing: the digest, the size, then
  // the path.
  EXPECT_FALSE(index.Has(ABFileInfo("ui/main", kMd5B, 12)));
  EXPECT_FALSE(index.Has(ABFileInfo("ui/main", kMd5A, 13)));
  EXPECT_FALSE(index.Has(ABFileInfo("ui/other", kMd5A, 12)));
}

TEST(ABIndexInfoTest, AVersionLineAloneIsAnIndexWithoutEntriesAndNoTextIsAnError) {
  LogCapture log;
  ABIndexInfo index;
  // Leaves one entry behind, so the loop below also shows that a later parse clears old entries.
  index.ParseText("2.0\nx|" + kMd5A + "|1\n");
  ASSERT_EQ(index.abFiles().size(), 1u);
  // The version line alone, with or without its line feed, as ToText writes
  // an index without entries: that version, no entries, no problem.
  for (const char* text : {"3.0\n", "3.0"}) {
    index.ParseText(text);
    EXPECT_TRUE(index.abFiles().empty());
    EXPECT_EQ(index.resVersion().ToString(), "3.0");
    EXPECT_EQ(index.parseError(), "");
    EXPECT_EQ(ABIndexInfo::ToText("3.0", {}), "3.0\n");
  }
  // No text at all, or an unreadable version line, is a problem, never version 0.0.1.
  for (const char* text : {"", "\n"}) {
    // Without this the message logged for the first text would also satisfy the check for the
    // second.
    log.Clear();
    index.ParseText(text);
    EXPECT_TRUE(index.abFiles().empty());
    EXPECT_NE(index.parseError().find("empty index"), std::string::npos) << index.parseError();
    EXPECT_TRUE(log.Contains("[Error]:==============tmp: index file is empty")) << log.All();
  }
  ABIndexInfo bad;
  bad.ParseText("x.y\n");
  EXPECT_NE(bad.parseError().find("unreadable resource version"), std::string::npos);
}

TEST(ABIndexInfoTest, RejectsUnreadableAndUnsafeEntries) {
  struct Case {
    std::string line;
    const char* problem;
  } cases[] = {
      {"../x|" + kMd5A + "|1", "unsafe path"},
      {"/etc/passwd|" + kMd5A + "|1", "unsafe path"},
      {"a//b|" + kMd5A + "|1", "unsafe path"},
      {"a\\..\\b|" + kMd5A + "|1", "unsafe path"},
      {"a/./b|" + kMd5A + "|1", "unsafe path"},
      {"ok|../../evil|1", "bad digest"},
      {"ok|" + kMd5A + "|12x", "bad size"},
      {"ok|" + kMd5A + "|-5", "bad size"},
      {"ok|" + kMd5A + "|", "bad size"},
      {"two|fields", "malformed line 3"},
      {"a|" + kMd5A + "|1|", "malformed line 3"},
      {"a|" + kMd5A + "|1|extra|more", "malformed line 3"},
      {"no separator at all", "malformed line 3"},
      {"esc\x1b[2J|x", "malformed line 3: \"esc\\x1b[2J|x\""},
  };
  for (const auto& c : cases) {
    ABIndexInfo index;
    index.ParseText("1.0\nfine/one|" + kMd5A + "|3\n" + c.line + "\n");
    // A bad entry is left out alone; the good one before it stays.
    EXPECT_EQ(index.abFiles().size(), 1u) << c.line;
    EXPECT_NE(index.parseError().find(c.problem), std::string::npos) << c.line << ": " << index.parseError();
  }
  ABIndexInfo dup;
  // The first entry of a repeated path wins, and the second is reported.
  dup.ParseText("1.0\na|" + kMd5A + "|3\na|" + kMd5B + "|4\n");
  EXPECT_EQ(dup.abFiles().Find("a")->md5, kMd5A);
  EXPECT_NE(dup.parseError().find("repeated path"), std::string::npos);

  ABIndexInfo bad_version;
  // Without a readable version the entries are dropped too, even a well-formed one.
  bad_version.ParseText("1.x\na|" + kMd5A + "|3\n");
  EXPECT_TRUE(bad_version.abFiles().empty());
  EXPECT_NE(bad_version.parseError().find("resource version"), std::string::npos);
}

TEST(ABIndexInfoTest, TextRoundTripKeepsFirstReadOrder) {
  // The paths are not in alphabetical order, so a sorting container would fail here. A size of 0
  // is valid.
  std::string text = "1.0.2\nz/last|" + kMd5A + "|1\na/first|" + kMd5B + "|22\nm|" + kMd5A + "|0\n";
  ABIndexInfo index;
  index.ParseText(text);
  EXPECT_EQ(index.ToText(), text);
  std::vector<ABFileInfo> list(index.abFiles().begin(), index.abFiles().end());
  EXPECT_EQ(ABIndexInfo::ToText("1.0.2", list), text);
}

TEST(SafePathTest, AcceptsOnlyPlainRelativePaths) {
  for (const char* ok : {"ui/main", "a", "lua/luaab.ab", "x-y_z/1.2/b c"}) EXPECT_TRUE(IsSafeRelativePath(ok)) << ok;
  for (const char* bad : {"", "/a", "a/", "a//b", "./a", "a/..", "..", "a\\b", "c:/x", "a\n", "a/./b"})
    EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
  // The explicit length keeps the zero byte in the view; as a C string this would be just "a",
  // which is accepted.
  EXPECT_FALSE(IsSafeRelativePath(std::string_view("a\0b", 3)));
  EXPECT_TRUE(IsDigestText("0123456789ABCDEF0123456789abcdef"));
  // One digit short, then the right length with a letter that is no hex digit.
  EXPECT_FALSE(IsDigestText("0123456789abcdef0123456789abcde"));
  EXPECT_FALSE(IsDigestText("0123456789abcdef0123456789abcdeg"));
}

}  // namespace
}  // namespace ostrel

// The backslash is doubled so that a literal one cannot be taken for the start of an escape. The
// cut keeps 200 characters and states the full length, 250.
TEST(UpdateLogTest, QuoteEscapesControlBytesAndCutsLongText) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain 1.0", "plain 1.0"},
      {"a\nb\r\t", "a\\x0ab\\x0d\\x09"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"back\\slash", "back\\\\slash"},
      {"\xff\xfe", "\\xff\\xfe"},
      {std::string(250, 'x'), std::string(200, 'x') + "... (250 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ostrel::update_log::Quote(c.in), c.out) << c.in;
}
