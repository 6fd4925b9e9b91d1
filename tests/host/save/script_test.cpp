// Scripts set, save and read encrypted preferences and the game archive.
#include "engine/io/player_prefs.h"
#include "host/save/archive.h"
#include "host/save/encrypt_player_prefs.h"
#include "lua/lua.h"
#include "tests/host/save/save_fixture.h"

namespace {

using namespace save_test;
using SaveScriptTest = SaveTest;

TEST_F(SaveScriptTest, ScriptsSetSaveAndReadPreferences) {
  {
    ostrel::lua::LuaEnv env;
    env.DoString(R"(
      local P = ostrel.EncryptPlayerPrefs
      P.SetInt("coins", 5)
      P.SetFloat("speed", 1.5)
      P.SetString("name", "Ann")
      saved = P.Save()
      hash = P.GetHash("k")
      ok, err = pcall(P.SetInt, "coins", 5.5)
    )");
    EXPECT_TRUE(env.Eval<bool>("return saved"));
    EXPECT_EQ(env.Eval<std::string>("return hash"), "8ce4b16b22b58894aa86c421e8759df3");
    EXPECT_FALSE(env.Eval<bool>("return ok"));
  }
  Restart();
  ostrel::lua::LuaEnv env;
  EXPECT_EQ(env.Eval<int>("return ostrel.EncryptPlayerPrefs.GetInt('coins', 0)"), 5);
  EXPECT_EQ(env.Eval<float>("return ostrel.EncryptPlayerPrefs.GetFloat('speed')"), 1.5f);
  EXPECT_EQ(env.Eval<std::string>("return ostrel.EncryptPlayerPrefs.GetString('name', '')"), "Ann");
  EXPECT_EQ(env.Eval<int>("return ostrel.EncryptPlayerPrefs.GetInt('absent', 7)"), 7);
  EXPECT_FALSE(env.Eval<bool>("ostrel.EncryptPlayerPrefs.DeleteKey('name') return ostrel.EncryptPlayerPrefs.HasKey('name')"));
}

TEST_F(SaveScriptTest, ScriptsChangeTheGameArchive) {
  ostrel::lua::LuaEnv env;
  env.DoString(R"(
    local a = gameplay.Archive.Instance
    a:Load()
    a:ModGold(10, true)
    a:ModGold(5, false)
    a:SetIsDebugAD(true)
    flushed = a:Flush()
    saved = ostrel.SavedData.Save()
    gold, key, ad = a.gold, a:GetKey(), a.isDebugAD
  )");
  EXPECT_EQ(env.Eval<int>("return gold"), 15);
  EXPECT_EQ(env.Eval<std::string>("return key"), "game_archive");
  EXPECT_TRUE(env.Eval<bool>("return ad and flushed and saved"));
  Restart();
  gameplay::Archive::Instance().Load();
  EXPECT_EQ(gameplay::Archive::Instance().gold(), 15);
  EXPECT_TRUE(gameplay::Archive::Instance().isDebugAD());
}

TEST_F(SaveScriptTest, ScriptsUseTheCloudArchive) {
  ostrel::lua::LuaEnv env;
  env.DoString(R"(
    local C = ostrel.CloudArchive
    C.SetString("k", "5")
    stored = C.GetString("k", "")
    C.Save(function(ok, message) result = tostring(ok) .. " " .. message end)
    dup = pcall(C.SetString, "k", "6")
  )");
  EXPECT_EQ(env.Eval<std::string>("return stored"), "5mFD2A42Gqo6vmJLgfL2ww==");
  EXPECT_EQ(env.Eval<std::string>("return result"), "true success");
  EXPECT_FALSE(env.Eval<bool>("return dup"));
}

}  // namespace
