/*
 * Tests the helpers that turn table text into values: attribute fills and typed lookups from a
 * parameter map, vector parsing, list items created on demand, and FormatMaper, which cuts out the
 * text between markers. Failures take two forms: lookups and vector parsing fall back to a value,
 * with a log line when the text is malformed, while attribute fills and out-of-range list indexes
 * throw. The fixture gathers log lines in a vector, so a test can also show that an ordinary miss
 * logs nothing.
 */
#include "host/config/config_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/config/format_maper.h"
#include "host/core/testing/clean_state.h"

namespace ostrel::testing {
namespace {

class ConfigUtilsTest : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    // The sink holds the address of this fixture, so it must not be called after the fixture is
    // gone. It keeps the text alone and drops the log type.
    engine::Log::SetSink([this](engine::LogType, std::string_view text, std::string_view) { log.emplace_back(text); });
  }
  std::vector<std::string> log;
};

// Any attribute type with these two setters can be filled.
struct FakeAttr {
  // -1 marks a setter that was not called. None of the fills below produces it, so "untouched" can
  // be told from "set to 0".
  float addValue = -1;
  float addPercent = -1;
  void SetAddValue(float v) { addValue = v; }
  void SetAddPercent(float p) { addPercent = p; }
};

TEST_F(ConfigUtilsTest, AttributeFills) {
  ParamMap params{{"atk", "15%"}, {"def", " 3 "}, {"spd", "2.5"}, {"bad", "x%"}};
  FakeAttr a;
  // The percent sign chooses the setter: "15%" goes to SetAddPercent as 15 / 100 = 0.15. A plain
  // number such as " 3 " goes to SetAddValue, and the spaces around it do no harm.
  ConfigUtils::FillIntAttrFromParamMap(params, "atk", a);
  EXPECT_FLOAT_EQ(a.addPercent, 0.15f);
  EXPECT_FLOAT_EQ(a.addValue, -1);  // untouched
  FakeAttr d;
  ConfigUtils::FillIntAttrFromParamMap(params, "def", d);
  EXPECT_FLOAT_EQ(d.addValue, 3);
  EXPECT_FLOAT_EQ(d.addPercent, -1);
  FakeAttr f;
  ConfigUtils::FillFloatAttrFromParamMap(params, "spd", f);
  EXPECT_FLOAT_EQ(f.addValue, 2.5f);
  FakeAttr absent;
  ConfigUtils::FillIntAttrFromParamMap(params, "hp", absent);
  // A missing key does not leave the attribute alone: both values are set to 0 in place of the
  // initial -1.
  EXPECT_EQ(absent.addValue, 0);
  EXPECT_EQ(absent.addPercent, 0);
  FakeAttr i;
  EXPECT_THROW(ConfigUtils::FillIntAttrFromParamMap(params, "spd", i), engine::FormatError);  // 2.5 is no int
  EXPECT_THROW(ConfigUtils::FillIntAttrFromParamMap(params, "bad", i), engine::FormatError);
}

TEST_F(ConfigUtilsTest, ParameterMapLookups) {
  ParamMap params{{"n", "12"}, {"h", "0x10"}, {"f", "0.5"}, {"bad", "x"}};
  EXPECT_EQ(ConfigUtils::GetIntFromParmMap(params, "n", -1), 12);
  // The 0x prefix is understood, so "0x10" is read as hexadecimal 16.
  EXPECT_EQ(ConfigUtils::GetIntFromParmMap(params, "h", -1), 16);
  EXPECT_EQ(ConfigUtils::GetIntFromParmMap(params, "missing", -1), -1);
  EXPECT_TRUE(log.empty());
  // A value that is present but no number also gives the default, but unlike a missing key it
  // leaves a log line.
  EXPECT_EQ(ConfigUtils::GetIntFromParmMap(params, "bad", -1), -1);
  EXPECT_EQ(log, (std::vector<std::string>{"parse params map key bad value x to int failed!"}));
  EXPECT_FLOAT_EQ(ConfigUtils::GetFloatFromParmMap(params, "f", 0), 0.5f);
  EXPECT_FLOAT_EQ(ConfigUtils::GetFloatFromParmMap(params, "bad", 9), 9);
  ParamMap icons{{"icon", "atlas/items*sword"}};
  ABAsset icon = ConfigUtils::GetABAssetFromParmMap(icons, "icon");
  // The text is split at '*': the part before it is the bundle, the part after it the prefab.
  EXPECT_EQ(icon.ab + "|" + icon.prefab, "atlas/items|sword");
  EXPECT_TRUE(ConfigUtils::GetABAssetFromParmMap(icons, "none").IsEmpty());  // "*": both parts empty
  EXPECT_EQ(ConfigUtils::GetStringFromParmMap(params, "n", "d"), "12");
  EXPECT_EQ(ConfigUtils::GetStringFromParmMap(params, "zz", "d"), "d");
}

TEST_F(ConfigUtilsTest, Vectors) {
  EXPECT_EQ(ConfigUtils::ParseVector3("1,2,3", ','), glm::vec3(1, 2, 3));
  // Too few parts give the zero vector, and no log line.
  EXPECT_EQ(ConfigUtils::ParseVector3("1,2", ','), glm::vec3(0));
  EXPECT_TRUE(log.empty());
  // A part that is no number logs one line and ends the parsing. The 1 read before it stays, and
  // the 3 after it is not used, which gives (1, 0, 0).
  EXPECT_EQ(ConfigUtils::ParseVector3("1,x,3", ','), glm::vec3(1, 0, 0));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("'1,x,3'"), std::string::npos);
  EXPECT_EQ(ConfigUtils::ParseVector2("4;-5", ';'), glm::vec2(4, -5));
  EXPECT_EQ(ConfigUtils::ParseVector2("4", ';'), glm::vec2(0));
  EXPECT_EQ(ConfigUtils::ParseVector3List("1,2,3|4,5,6", '|', ','),
            (std::vector<glm::vec3>{glm::vec3(1, 2, 3), glm::vec3(4, 5, 6)}));
  EXPECT_TRUE(ConfigUtils::ParseVector3List("", '|', ',').empty());
}

TEST_F(ConfigUtilsTest, GetOrNewListItem) {
  std::vector<std::shared_ptr<int>> list{std::make_shared<int>(1), std::make_shared<int>(2)};
  // Index 2 equals the size of the two-item list, so with creation allowed a new item is appended
  // there.
  auto created = ConfigUtils::GetOrNewListItem(list, 2, 10, true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(*ConfigUtils::GetOrNewListItem(list, 1, 10, false), 2);
  // The limit is checked before the range: index 5 also lies beyond the three items, but it gives
  // null because it has reached the limit of 5.
  EXPECT_EQ(ConfigUtils::GetOrNewListItem(list, 5, 5, true), nullptr);  // at the limit: null, no log
  EXPECT_TRUE(log.empty());
  EXPECT_THROW(ConfigUtils::GetOrNewListItem(list, -1, 10, true), std::out_of_range);
  EXPECT_THROW(ConfigUtils::GetOrNewListItem(list, 4, 10, true), std::out_of_range);  // beyond the end
  // Index 3 is the next free place and could be created, but the last argument forbids it.
  EXPECT_THROW(ConfigUtils::GetOrNewListItem(list, 3, 10, false), std::out_of_range);
  // Each of the three throws above logged one line and left the list as it was.
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(ConfigUtilsTest, TemplateBlocks) {
  FormatMaper m;
  m.AddKey("@@");
  m.AddKey("$$");
  m.ReadText("head @@first\nsecond\nthird@@ tail dropped\n$$unfinished\n");
  // The block runs from just after the opening marker to just before the closing one, across
  // lines. "head " and " tail dropped" lie outside it.
  EXPECT_EQ(m.Get("@@"), "first\nsecond\nthird");
  EXPECT_EQ(m.Get("$$"), "");  // its block never closed
  EXPECT_EQ(m.Get("##"), std::nullopt);
  // The same object reads a new text here, and the block left open by the last one does not
  // swallow its beginning.
  m.ReadText("x$$one$$ y\n");
  EXPECT_EQ(m.Get("$$"), "one");
  // Markers are tried in the order they were registered.
  m.ReadText("$$ @@two@@\n");
  EXPECT_EQ(m.Get("@@"), "two");

  std::filesystem::path dir = std::getenv("OSTREL_TEST_TMP") ? std::getenv("OSTREL_TEST_TMP") : "/tmp";
  std::filesystem::create_directories(dir);
  auto path = (dir / "template_blocks.txt").string();
  std::ofstream(path) << "\xEF\xBB\xBF" "@@a\nb\n@@\n";
  FormatMaper f;
  f.AddKey("@@");
  f.ReadFormator(path);
  // The byte order mark at the start of the file does not hide the marker. Here the closing marker
  // has a line of its own, so the line break before it belongs to the block.
  EXPECT_EQ(f.Get("@@"), "a\nb\n");
  EXPECT_EQ(FormatMaper::GetStringAfterKey("k=v", "="), "v");
  EXPECT_EQ(FormatMaper::GetStringBeforeKey("k=v", "="), "k");
  EXPECT_TRUE(FormatMaper::IsHasKey("k=v", "="));
}

}  // namespace
}  // namespace ostrel::testing
