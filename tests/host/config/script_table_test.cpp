// Tables of the game's own, read for the scripts: typed by their header,
// keyed by ID, with errors that name the line and the cell.
#include "host/config/script_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/base/errors.h"
#include "host/config/config_loader.h"
#include "host/core/testing/clean_state.h"
#include "lua/lua.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Checks the tables that scripts read: text becomes rows of typed cells, and bad text gives an
// error that opens with its line and cell. The first two tests hand text straight to Parse and
// Check. The fixture writes kLevels to a file, points ConfigLoader at its directory and reads the
// table back through ostrel.Tables.Load in Lua. Both routes use kLevels, so a changed cell there
// may need new expected values in the C++ test and in the Lua one.
const char* const kLevels =
    "ID\tName\tHp\tSpeed\tBoss\tWaves\tDrops\tArt\n"
    "# one row a level\n"
    "int\tstring\tint\tfloat\tbool\tlist&ParseFunc=ParseIntList\tweights&ParseFunc=ParseStringWeightTable\t"
    "&ParseFunc=ParseABAsset\n"
    "1\tMeadow\t100\t1.5\t0\t3*4\tgem=1,coin=9\tlevels/one*Meadow\n"
    "7\tCave\t#ff\t2\ttrue\t\tcoin\tlevels/two*Cave\n";

TEST(ScriptTable, ColumnsAreTypedByTheHeader) {
  ScriptTable t = ScriptTable::Parse(kLevels);
  ASSERT_EQ(t.rows().size(), 2u);
  EXPECT_EQ(t.idColumn(), 0);
  const auto& cave = t.rows()[1];
  EXPECT_EQ(cave[0].integer, 7);
  EXPECT_EQ(cave[1].text, "Cave");
  EXPECT_EQ(cave[2].integer, 255);  // hexadecimal as the record parsers read it
  EXPECT_EQ(cave[3].kind, ScriptValue::Kind::Number);
  EXPECT_TRUE(cave[4].boolean);
  // The Waves cell of the Cave row is empty, which gives an empty list and no error.
  EXPECT_TRUE(cave[5].list.empty());
  ASSERT_EQ(t.rows()[0][5].list.size(), 2u);
  EXPECT_EQ(t.rows()[0][5].list[1].integer, 4);
  EXPECT_EQ(t.rows()[0][6].map[1].key, "coin");
  // Map entries keep the order of the cell: in "gem=1,coin=9" index 1 is coin.
  EXPECT_EQ(t.rows()[0][6].map[1].value.integer, 9);
  EXPECT_EQ(t.rows()[0][7].map[0].value.text, "levels/one");
}

TEST(ScriptTable, ProblemsNameTheLineAndTheCell) {
  struct Case {
    const char* text;
    const char* problem;
  } cases[] = {
      {"ID\tHp\nint\tint\n1\tlots\n", "3:2: column \"Hp\": cannot read \"lots\": "},
      {"ID\tHp\nint\tint\n#\n1\n", "4:2: the row has 1 cells; column \"Hp\" has none"},
      {"ID\tHp\nint\tint\n1\t2\n1\t3\n", "4:1: a second row with ID 1"},
      {"ID\tHp\tHp\nint\tint\tint\n", "1:3: a second column named \"Hp\""},
      {"ID\tTags\nint\tlist&ParseFunc=ParseNothing\n1\tx\n", "3:2: column \"Tags\": cannot read \"x\": \"ParseNothing\""},
      {"ID\tHp\n", "1:1: a table needs a column names line and a settings line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ScriptTable::Parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const engine::FormatError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.problem, 0), 0u) << e.what();
    }
  }
  // The check goes on after a bad line.
  EXPECT_EQ(ScriptTable::Check("ID\tHp\nint\tint\n1\tx\n2\ty\n3\t4\n").size(), 2u);
}

class ScriptTablesFromScripts : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    // The process id in the name keeps test processes that run side by side out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("script-tables-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "Levels.txt") << kLevels;
    std::ofstream(dir_ / "Bad.txt") << "ID\tHp\nint\tint\n1\tlots\n";
    ConfigLoader::SetLoadFromFile(dir_.string());
  }
  void TearDown() override {
    fs::remove_all(dir_);
    testing::CleanState::TearDown();
  }
  fs::path dir_;
};

TEST_F(ScriptTablesFromScripts, RecordsByIdAsLuaTables) {
  lua::LuaEnv env;
  env.DoString("levels = ostrel.Tables.Load('Levels')");
  EXPECT_EQ(env.Eval<std::string>("return levels[7].Name"), "Cave");
  // Cave's Hp is written #ff, so the sum is 100 + 255 = 355.
  EXPECT_EQ(env.Eval<int>("return levels[1].Hp + levels[7].Hp"), 355);
  // math.type tells Lua's integer 100 from the float 100.0, which a plain comparison would treat
  // as equal.
  EXPECT_EQ(env.Eval<bool>("return math.type(levels[1].Hp) == 'integer' and levels[7].Boss"), true);
  // Lua lists start at 1, so Waves[2] is the 4 of "3*4", and 4 + 9 coins make 13.
  EXPECT_EQ(env.Eval<int>("return levels[1].Waves[2] + levels[1].Drops.coin"), 13);
  EXPECT_EQ(env.Eval<std::string>("return levels[1].Art.bundle .. '|' .. levels[1].Art.asset"), "levels/one|Meadow");
  // A bad or missing table, or a name that is a path, is an error naming it.
  EXPECT_EQ(env.Eval<std::string>("return select(2, pcall(ostrel.Tables.Load, 'Bad'))").find("Bad:3:2: column \"Hp\""),
            0u);
  EXPECT_NE(env.Eval<std::string>("return select(2, pcall(ostrel.Tables.Load, 'Nope'))").find("no table Nope"),
            std::string::npos);
  EXPECT_NE(env.Eval<std::string>("return select(2, pcall(ostrel.Tables.Load, '../Levels'))").find("not a table name"),
            std::string::npos);
}

}  // namespace
}  // namespace ostrel
