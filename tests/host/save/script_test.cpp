// Scripts set, save and read encrypted preferences and the game archive.
#include <sstream>

#include "engine/io/player_prefs.h"
#include "host/save/archive.h"
#include "host/save/encrypt_player_prefs.h"
#include "lua/lua.h"
#include "tests/host/save/save_fixture.h"

namespace {

using namespace save_test;
using SaveScriptTest = SaveTest;

// The first Lua environment is closed before the restart and a second one does the reading, so the
// values have to come from the saved preferences and not from Lua globals.
TEST_F(SaveScriptTest, ScriptsSetSaveAndReadPreferences) {
  {
    ostrel::lua::LuaEnv env;
    // SetInt is called through pcall with 5.5 to show that a number with a fraction raises an
    // error and is not cut to 5. The read after the restart still finds the earlier 5.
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
    // Stored entries are found by this hash, so its exact text is pinned.
    EXPECT_EQ(env.Eval<std::string>("return hash"), "8ce4b16b22b58894aa86c421e8759df3");
    EXPECT_FALSE(env.Eval<bool>("return ok"));
  }
  Restart();
  ostrel::lua::LuaEnv env;
  EXPECT_EQ(env.Eval<int>("return ostrel.EncryptPlayerPrefs.GetInt('coins', 0)"), 5);
  EXPECT_EQ(env.Eval<float>("return ostrel.EncryptPlayerPrefs.GetFloat('speed')"), 1.5f);
  EXPECT_EQ(env.Eval<std::string>("return ostrel.EncryptPlayerPrefs.GetString('name', '')"), "Ann");
  EXPECT_EQ(env.Eval<int>("return ostrel.EncryptPlayerPrefs.GetInt('absent', 7)"), 7);
  // Delete and check run in one chunk, and the chunk's return value is the answer.
  EXPECT_FALSE(env.Eval<bool>("ostrel.EncryptPlayerPrefs.DeleteKey('name') return ostrel.EncryptPlayerPrefs.HasKey('name')"));
}

TEST_F(SaveScriptTest, ScriptsChangeTheGameArchive) {
  ostrel::lua::LuaEnv env;
  // Scripts use a colon for methods of an instance, a dot for static calls such as SavedData.Save,
  // and plain field access for gold and isDebugAD. Setting 10 and adding 5 gives 15.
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
  // Reads the archive back from C++ after the restart, which shows that the script's flush and
  // save reached the disk.
  gameplay::Archive::Instance().Load();
  EXPECT_EQ(gameplay::Archive::Instance().gold(), 15);
  EXPECT_TRUE(gameplay::Archive::Instance().isDebugAD());
}

TEST_F(SaveScriptTest, ScriptsUseTheCloudArchive) {
  ostrel::lua::LuaEnv env;
  // Save's callback sets result, which is read right after this chunk, so the callback must have
  // run by then.
  env.DoString(R"(
    local C = ostrel.CloudArchive
    C.SetString("k", "5")
    stored = C.GetString("k", "")
    C.Save(function(ok, message) result = tostring(ok) .. " " .. message end)
    dup = pcall(C.SetString, "k", "6")
  )");
  // The script stored "5" but gets its encrypted form back: GetString does not decrypt here.
  EXPECT_EQ(env.Eval<std::string>("return stored"), "5mFD2A42Gqo6vmJLgfL2ww==");
  EXPECT_EQ(env.Eval<std::string>("return result"), "true success");
  // dup is the success flag of pcall; false means that setting a key a second time raised an
  // error.
  EXPECT_FALSE(env.Eval<bool>("return dup"));
}

}  // namespace

namespace {

// `ostrel exec --data-dir D` with a script; answers the exit status and what
// the script printed (the framework's log lines, which share stdout, left out).
test_support::RunResult Exec(const test_support::TempDir& tmp, const std::string& name, const std::string& lua) {
  test_support::WriteFile(tmp / name, lua);
  // Runs that are given the same tmp share one data folder, which is how a later run finds what an
  // earlier one saved. Error output is dropped.
  auto r = test_support::Shell(std::string(OSTREL_PROGRAM) + " exec " + test_support::Quote(tmp / name) +
                               " --data-dir " + test_support::Quote(tmp / "data") + " 2>/dev/null");
  std::istringstream lines(r.out);
  std::string line, printed;
  // Just debug and info lines are removed. A warning or an error on standard output stays in the
  // result and breaks the exact comparisons below.
  while (std::getline(lines, line))
    if (line.find(" [Debug]:") == std::string::npos && line.find(" [Info]:") == std::string::npos) printed += line + "\n";
  r.out = printed;
  return r;
}

TEST(SaveThroughTheProgram, ExecSetsSavesAndReadsValuesAcrossRuns) {
  test_support::TempDir tmp;
  // The assert stops the script before it prints if either save fails, so "saved" in the output
  // stands for two successful saves.
  auto first = Exec(tmp, "set.lua", R"(
    local P = ostrel.EncryptPlayerPrefs
    P.SetInt("coins", 42)
    P.SetString("name", "Ann")
    local a = gameplay.Archive.Instance
    a:Load()
    a:ModGold(7, true)
    a:Flush()
    assert(ostrel.SavedData.Save() and P.Save())
    print("saved")
  )");
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "saved\n");
  auto second = Exec(tmp, "get.lua", R"(
    local P = ostrel.EncryptPlayerPrefs
    local a = gameplay.Archive.Instance
    a:Load()
    print(P.GetInt("coins", 0), P.GetString("name", ""), a.isLoaded, a.gold, P.GetInt("absent", 3))
  )");
  ASSERT_EQ(second.status, 0);
  // Lua's print separates values with tabs. The last 3 is the default for a key that was not set.
  EXPECT_EQ(second.out, "42\tAnn\ttrue\t7\t3\n");
}

}  // namespace
