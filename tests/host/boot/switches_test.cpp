/*
 * Checks two holders of boot settings: DynamicConfig, a component whose switches are set by name
 * from text, and ABSettings, which joins a data path with an asset path and holds bundle names.
 * The switch test runs on the boot fixture because it needs game objects and captured log lines,
 * while the path test is a plain list of cases.
 */
#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "host/boot/ab_settings.h"
#include "host/boot/dynamic_config.h"

namespace gameplay {
namespace {

class SwitchesTest : public ostrel::testing::BootFixture {};

TEST_F(SwitchesTest, OneDynamicConfigAndSwitchesSetFromText) {
  auto* dc = engine::GameObject::Create("Config")->AddComponent<DynamicConfig>();
  // Creation order matters: the first component stays the instance, and the second is reported as
  // one error.
  auto* extra = engine::GameObject::Create("Extra")->AddComponent<DynamicConfig>();
  EXPECT_EQ(DynamicConfig::instance(), dc);
  EXPECT_EQ(LogCount("DynamicConfig should be single!", engine::LogType::Error), 1);
  (void)extra;

  dc->SetSwitch("isDebugMode", "false");
  dc->SetSwitch("isDeleteAll", "TRUE");
  dc->SetSwitch("enableABUpdate", "1");
  dc->SetSwitch("versionUrl", "http://127.0.0.1:9/v");
  dc->SetSwitch("testLanguageId", "");
  EXPECT_FALSE(dc->isDebugMode);
  EXPECT_TRUE(dc->isDeleteAll);
  EXPECT_TRUE(dc->enableABUpdate);
  EXPECT_EQ(dc->versionUrl, "http://127.0.0.1:9/v");

  struct Bad {
    const char* name;
    const char* text;
    const char* message;
  };
  for (Bad b : {Bad{"isDebugMode", "maybe", "switch isDebugMode takes true or false, not \"maybe\""},
                Bad{"noSuchSwitch", "1", "unknown switch \"noSuchSwitch\" (switches: isDeleteAll, "}}) {
    try {
      dc->SetSwitch(b.name, b.text);
      ADD_FAILURE() << b.name;
    } catch (const engine::ArgumentError& e) {
      // rfind with position 0 matches only at the start, so the second message is pinned up to the
      // first switch name and not through the whole list.
      EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(DynamicConfig::SwitchNames().size(), 17u);
}

TEST(ABSettings, FullPathsStripOnlyATrailingAssetsFolder) {
  struct Case {
    const char* dataPath;
    const char* expect;
  };
  // With "/x/Assets/game/Assets" only the last folder goes, leaving "/x/Assets/game" in front of
  // "Assets/Lua/". "/x/MyAssets" is kept whole, because the folder name must be exactly Assets.
  for (Case c : {Case{"/p/Assets", "/p/Assets/Lua/"}, Case{"/p/Assets/", "/p/Assets/Lua/"},
                 Case{"/x/Assets/game/Assets", "/x/Assets/game/Assets/Lua/"},
                 Case{"/x/Assets/game", "/x/Assets/game/Assets/Lua/"}, Case{"/x/MyAssets", "/x/MyAssets/Assets/Lua/"}}) {
    EXPECT_EQ(ostrel::ABSettings::GetAssetFullPath(c.dataPath, "Assets/Lua/"), c.expect) << c.dataPath;
  }
  ostrel::ABSettings s;
  EXPECT_EQ(s.LuaABName, "luaab");
  EXPECT_EQ(s.ConfigABName, "ConfigAB");
  EXPECT_TRUE(s.LuaEncryptKey.empty());  // key material comes from the shipped asset only
}

}  // namespace
}  // namespace gameplay
