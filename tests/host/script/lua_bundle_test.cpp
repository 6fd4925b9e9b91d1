// Bundle mode against a real script bundle, loaded through the resource
// manager and released through the reference manager.
#include <gtest/gtest.h>

#include <fstream>

#include "host/script/lua_manager.h"
#include "host/script/script_archive.h"
#include "tests/host/resource/bundle_fixture.h"

namespace {

using ostrel::LuaManager;

class LuaBundleTest : public ostrel::testing::BundleFixture {};

TEST_F(LuaBundleTest, ScriptsLoadFromTheirBundleWhichIsReleasedAtOnce) {
  const auto lua = dir_ / "src" / "lua";
  std::filesystem::create_directories(lua / "ui");
  // Main needs a second script from a subfolder, so the test also covers how the module name
  // ui.Window is matched to a path in the archive.
  std::ofstream(lua / "Main.lua") << "local W = require 'ui.Window' Main = {} function Main:Start() started = W.title end";
  std::ofstream(lua / "ui" / "Window.lua") << "return { title = 'from the bundle' }";
  // One settings object serves the archive builder and the manager, so both work with the same
  // key, encoding and bundle name.
  auto settings = std::make_shared<ostrel::ABSettings>();
  settings->IS_LUA_USE_FILE = false;
  settings->IS_ENCODE_LUA = true;
  settings->LuaEncryptKey = "Tz6pRj2Qn6Kk6Tt8By6uDi==";
  engine::BundleWriter w(settings->LuaABName);
  for (auto& a : ostrel::BuildScriptArchives(lua, *settings))
    w.Add(a.assetName, "TextAsset", a.bytes, "assets/" + a.assetName + ".bytes", false);
  w.Write(streaming() / settings->LuaABName);
  // The script bundle is listed with no dependencies.
  manifest_.push_back({settings->LuaABName, {}});
  Start();
  // Under this policy a bundle goes as soon as its last hold is released, which is what makes the
  // Open check below meaningful.
  Policy(ostrel::EnumABUnloadMode::UNLOAD_IMMEDIATELY);

  LuaManager::SetConfig(settings);
  auto progress = std::make_shared<ostrel::SimpleProgress>();
  auto handle = app_->routines().Start(LuaManager::instance().InitAsync(progress, 0.3f, 0.4f));
  StepUntil([&] { return handle.isDone(); });
  // InitAsync starts at 0.3 and owns a share of 0.4, so it must end at 0.7.
  EXPECT_FLOAT_EQ(progress->value(), 0.7f);
  EXPECT_EQ(LuaManager::instance().luaFiles().size(), 2u);
  EXPECT_LE(Total(settings->LuaABName), 0) << "the asset hold is given back";
  EXPECT_FALSE(Open(settings->LuaABName)) << "and the script bundle unloads at once";

  // The bundle is already closed here, so Main and ui.Window have to run from what the manager
  // kept in luaFiles.
  LuaManager::instance().Start();
  EXPECT_EQ(LuaManager::instance().env()->GetGlobal<std::string>("started"), "from the bundle");
}

}  // namespace
