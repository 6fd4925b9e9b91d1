#include "host/boot/config_manager.h"

#include <gtest/gtest.h>

#include "host/boot/boot_services.h"
#include "host/config/config_loader.h"
#include "host/config/multi_thread_config_parser.h"
#include "host/core/testing/clean_state.h"

namespace gameplay {
namespace {

class ConfigManagerTest : public ostrel::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    engine::Log::SetSink([this](engine::LogType type, std::string_view text, std::string_view) {
      if (type >= engine::LogType::Error) errors.emplace_back(text);
    });
  }
  std::vector<std::string> errors;
};

TEST_F(ConfigManagerTest, GlobalConfigTableSetsTheSwitchesThroughItsFunctions) {
  GlobalConfig::Register(ostrel::ParseFuncRegistry::instance());
  GlobalConfig::IS_DEBUG_MODE = false;
  GlobalConfig::IS_DELETE_ARCHIVE = true;
  ostrel::VerticalConfigParser<GlobalConfig> p(std::make_shared<GlobalConfig>(), 0, '\t');
  p.SetColumn(1, 3, 4);
  p.LoadString("#switches\nx\tIS_DEBUG_MODE\tbool\t\t1\nx\tIS_DELETE_ARCHIVE\tbool\t\tfalse\n");
  EXPECT_TRUE(GlobalConfig::IS_DEBUG_MODE);
  EXPECT_FALSE(GlobalConfig::IS_DELETE_ARCHIVE);
  EXPECT_TRUE(errors.empty());

  EXPECT_EQ(GlobalConfig::ParseIntList("1*2*3"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(GlobalConfig::ParseStringList("a**b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST_F(ConfigManagerTest, InitPointsBothLoadersAtTheConfigBundleAndParseConfigNeverThrows) {
  ostrel::ConfigLoader::SetLoadFromAsset("ConfigAB");
  ConfigManager::Init();
  EXPECT_EQ(ostrel::ConfigLoader::CONFIG_AB_NAME(), "Config");
  EXPECT_EQ(ostrel::MultiThreadConfigParser::CONFIG_AB_NAME(), "Config");
  EXPECT_FALSE(ostrel::ConfigLoader::isEncrypt());  // no DynamicConfig: plain

  EXPECT_EQ(ConfigManager::global_config(), nullptr);
  ConfigManager::ParseConfig();  // no table in reach: three logged failures, no throw
  ASSERT_NE(ConfigManager::global_config(), nullptr);
  int failures = 0;
  for (const auto& e : errors) failures += e.rfind("parse ", 0) == 0;
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(ConfigManager::ui_config().GetData(1), nullptr);

  InstallConfigTables();
  EXPECT_NE(BootServices::instance().configTables, nullptr);
}

}  // namespace
}  // namespace gameplay
