/*
 * Checks how table text becomes static switches and records at start-up, and how scripts read
 * them. One test feeds text straight into a parser, one runs Init and then ParseConfig with no
 * table to be found, and one loads two tables from strings and reads them through a Lua
 * environment. The switches and the parsers behind ConfigManager are reached through static
 * members, so the tests set the values they rely on first. The fixture gathers error log lines,
 * which lets a test count the failures.
 */
#include "host/boot/config_manager.h"

#include <gtest/gtest.h>

#include "host/boot/boot_services.h"
#include "host/config/config_loader.h"
#include "host/config/multi_thread_config_parser.h"
#include "host/core/testing/clean_state.h"
#include "lua/lua.h"

namespace gameplay {
namespace {

class ConfigManagerTest : public ostrel::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    // The sink captures this and appends to errors, so it may only be called while the fixture is
    // alive.
    engine::Log::SetSink([this](engine::LogType type, std::string_view text, std::string_view) {
      if (type >= engine::LogType::Error) errors.emplace_back(text);
    });
  }
  std::vector<std::string> errors;
};

TEST_F(ConfigManagerTest, GlobalConfigTableSetsTheSwitchesThroughItsFunctions) {
  GlobalConfig::Register(ostrel::ParseFuncRegistry::instance());
  // Both switches start at the opposite of what the table holds, so a row that is not applied
  // fails the test.
  GlobalConfig::IS_DEBUG_MODE = false;
  GlobalConfig::IS_DELETE_ARCHIVE = true;
  ostrel::VerticalConfigParser<GlobalConfig> p(std::make_shared<GlobalConfig>(), 0, '\t');
  // Split at tabs, the first row gives 0 x, 1 IS_DEBUG_MODE, 2 bool, 3 empty, 4 the value 1. Index
  // 1 is thus the name, 3 the empty cell and 4 the value.
  p.SetColumn(1, 3, 4);
  p.LoadString("#switches\nx\tIS_DEBUG_MODE\tbool\t\t1\nx\tIS_DELETE_ARCHIVE\tbool\t\tfalse\n");
  EXPECT_TRUE(GlobalConfig::IS_DEBUG_MODE);
  EXPECT_FALSE(GlobalConfig::IS_DELETE_ARCHIVE);
  EXPECT_TRUE(errors.empty());

  EXPECT_EQ(GlobalConfig::ParseIntList("1*2*3"), (std::vector<int>{1, 2, 3}));
  // Items part at & and each item parts at * into bundle and prefab. The double & encloses an
  // empty item, hence three entries and not two.
  auto list = GlobalConfig::ParseABAssetList("ui/a*A&&ui/b*B");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ToString(), ostrel::ABAsset("ui/a", "A").ToString());
  EXPECT_TRUE(list[1].IsEmpty());  // an empty item is kept, as an empty address
  EXPECT_EQ(list[2].prefab, "B");
  // Empty text gives no items at all, unlike an empty item between two separators.
  EXPECT_TRUE(GlobalConfig::ParseABAssetList("").empty());
  EXPECT_EQ(GlobalConfig::ParseABAsset("fx/hit*Spark").ab, "fx/hit");
  EXPECT_EQ(GlobalConfig::ParseStringList("a**b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST_F(ConfigManagerTest, InitPointsBothLoadersAtTheConfigBundleAndParseConfigFailsLoudly) {
  // Starts from another bundle name, so the check for "config" below shows that Init replaced it.
  ostrel::ConfigLoader::SetLoadFromAsset("ConfigAB");
  ConfigManager::Init();
  EXPECT_EQ(ostrel::ConfigLoader::CONFIG_AB_NAME(), "config");
  EXPECT_EQ(ostrel::MultiThreadConfigParser::CONFIG_AB_NAME(), "config");
  EXPECT_FALSE(ostrel::ConfigLoader::isEncrypt());  // no DynamicConfig: plain

  EXPECT_EQ(ConfigManager::global_config(), nullptr);
  // No table in reach: each is tried and logged, then one error names them all.
  try {
    ConfigManager::ParseConfig();
    ADD_FAILURE() << "no error";
  } catch (const engine::Error& e) {
    const std::string what = e.what();
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(what.rfind("the game-wide tables did not load: ", 0), 0u) << what;
    for (const char* table : {"GlobalConfig: ", "UIConfig: ", "AudioConfig: "})
      EXPECT_NE(what.find(table), std::string::npos) << what;
  }
  ASSERT_NE(ConfigManager::global_config(), nullptr);
  int failures = 0;
  // The comparison adds 1 for each line that starts with "parse ", which comes to one line for
  // each of the three tables.
  for (const auto& e : errors) failures += e.rfind("parse ", 0) == 0;
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(ConfigManager::ui_config().GetData(1), nullptr);

  InstallConfigTables();
  EXPECT_NE(BootServices::instance().configTables, nullptr);
}

TEST_F(ConfigManagerTest, ScriptsReadTheRecordsOfTheGameWideTables) {
  ConfigManager::ui_config().LoadString(
      "ID\tKeyName\tABName\tPrefab\tOrder\tIsFullOcclusion\n"
      "int\tstring\tstring\tstring\tint\tbool\n"
      "1\tAD_TEST\tui/ad\tAdPanel\t30\t1\n");
  // Two variants with weights 0 and 5: the draw can only give loop_b, while count still reports
  // both.
  ConfigManager::audio_config().LoadString(
      "ID\tABName\tPrefabs\tExclusiveAudios\n"
      "int\tstring\t&ParseFunc=ParseStringWeightTable\t&ParseFunc=ParseIntList\n"
      "7\taudio/bgm\tloop_a=0,loop_b=5\t2*3\n");
  GlobalConfig::IS_DEBUG_MODE = true;
  ostrel::lua::LuaEnv env;
  // The results go into Lua globals, so the Eval calls further down read what held before
  // ParseConfig ran. That is why noGlobal stays true although global_config exists by then.
  env.DoString(R"(
    local ui = gameplay.ConfigManager.ui_config:GetData(1)
    window = ui.ID .. " " .. ui.KeyName .. " " .. ui.ABName .. "*" .. ui.Prefab .. " " .. ui.Order .. " " ..
             tostring(ui.IsFullOcclusion)
    local audio = gameplay.ConfigManager.audio_config:GetData(7)
    clip = audio.Prefabs:GetRandom()
    variants = audio.Prefabs.count
    exclusive = #audio.ExclusiveAudios
    missing = gameplay.ConfigManager.ui_config:GetData(99) == nil
    debug = gameplay.GlobalConfig.IS_DEBUG_MODE
    local ids = {}
    for id, rec in pairs(gameplay.ConfigManager.ui_config:GetDatas()) do ids[#ids + 1] = id .. rec.KeyName end
    every = table.concat(ids, ',')
    noGlobal = gameplay.ConfigManager.global_config == nil
  )");
  EXPECT_EQ(env.Eval<std::string>("return every"), "1AD_TEST");
  EXPECT_TRUE(env.Eval<bool>("return noGlobal"));
  // No table bundle here: the load fails naming the tables, and the record
  // scripts read is there all the same.
  EXPECT_THROW(ConfigManager::ParseConfig(), std::exception);
  // Evaluated afresh after the failed load, and still sees the switch set from C++ above.
  EXPECT_TRUE(env.Eval<bool>("return gameplay.ConfigManager.global_config.IS_DEBUG_MODE"));
  EXPECT_EQ(env.Eval<std::string>("return window"), "1 AD_TEST ui/ad*AdPanel 30 true");
  EXPECT_EQ(env.Eval<std::string>("return clip"), "loop_b");  // the weight-0 variant is never drawn
  EXPECT_EQ(env.Eval<int>("return variants"), 2);
  EXPECT_EQ(env.Eval<int>("return exclusive"), 2);
  EXPECT_TRUE(env.Eval<bool>("return missing"));
  EXPECT_TRUE(env.Eval<bool>("return debug"));
}

}  // namespace
}  // namespace gameplay
