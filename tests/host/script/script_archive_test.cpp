// The script archive pack builds, read back by Info-ZIP and luac5.3.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "host/script/lua_manager.h"
#include "host/script/script_archive.h"
#include "host/script/zip_util.h"
#include "lua/lua.h"

namespace fs = std::filesystem;

namespace {

using ostrel::ABSettings;

// Also used for single scripts and luac output. The whole file is read as raw bytes, and one that
// cannot be opened gives an empty string.
std::string ReadArchive(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Scripts live in the lua folder below dir_, while archives and other output are written beside
// it, so they are never collected as input.
class ScriptArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel_script_archive_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    Write("Main.lua", "local W = require 'ui.Window' return W.title .. '!'");
    // Lua 5.3 stores a string's length in one byte when it is short, and as a full size_t from 254
    // characters on. With 300 characters this script has exactly one length whose width depends on
    // the platform, which the 32-bit comparison relies on.
    Write("ui/Window.lua", "return { title = '" + std::string(300, 'w') + "' }");  // a long string constant
    Write("editor/Tool.lua", "return 1");
    Write("notes.txt", "not a script");
    settings_.LuaEncryptKey = "Tz6pRj2Qn6Kk6Tt8By6uDi==";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((dir_ / "lua" / rel).parent_path());
    std::ofstream(dir_ / "lua" / rel, std::ios::binary) << text;
  }
  // Runs the archive's Main in a fresh machine, served from the archive.
  std::string RunMain(const std::string& zip) {
    ostrel::ZipUtil::EntryMap files;
    EXPECT_TRUE(ostrel::ZipUtil::UnzipFile(
        ostrel::ZipUtil::ByteView(reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()), files,
        ostrel::LuaManager::ArchivePassword(settings_.LuaEncryptKey)));
    ostrel::lua::LuaEnv env;
    // The name is rewritten in place: 'ui.Window' becomes ui/Window and is looked up as
    // ui/Window.bytes. An empty answer means that this loader does not have the module.
    env.AddLoader([&](std::string& name) -> std::optional<std::string> {
      for (char& c : name)
        if (c == '.') c = '/';
      auto it = files.find(name + ".bytes");
      if (it == files.end()) return std::nullopt;
      // Built from the byte range and not from a C string, because bytecode contains zero bytes.
      return std::string(it->second.begin(), it->second.end());
    });
    return env.Eval<std::string>("return require 'Main'");
  }

  fs::path dir_;
  ABSettings settings_;
};

TEST_F(ScriptArchiveTest, PlainScriptsInAnArchiveInfoZipOpens) {
  settings_.IS_ENCODE_LUA = false;
  settings_.isExcludeFolder = true;
  settings_.excludeLuaFolders = {"editor"};
  auto archives = ostrel::BuildScriptArchives(dir_ / "lua", settings_);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives[0].assetName, "LuaRes");
  const fs::path zip = dir_ / "LuaRes.zip";
  std::ofstream(zip, std::ios::binary) << archives[0].bytes;
  const std::string out = (dir_ / "out").string();
  ASSERT_EQ(std::system(("unzip -q -P pXq8Lm2Wc7Rv0Jd5hYg '" + zip.string() + "' -d '" + out + "'").c_str()), 0);
  // Plain scripts are stored byte for byte; only the extension changes from .lua to .bytes.
  EXPECT_EQ(ReadArchive(fs::path(out) / "ui/Window.bytes"), ReadArchive(dir_ / "lua/ui/Window.lua"));
  EXPECT_FALSE(fs::exists(fs::path(out) / "editor")) << "excluded folder";
  EXPECT_FALSE(fs::exists(fs::path(out) / "notes.bytes"));
  EXPECT_EQ(RunMain(archives[0].bytes), std::string(300, 'w') + "!");
}

TEST_F(ScriptArchiveTest, PrecompiledVariantsMatchLuac) {
  settings_.IS_ENCODE_LUA = true;
  auto archives = ostrel::BuildScriptArchives(dir_ / "lua", settings_);
  // Encoding gives one archive for each pointer width, the 32-bit one first; the checks below rely
  // on that order.
  ASSERT_EQ(archives.size(), 2u);
  EXPECT_EQ(archives[0].assetName, "LuaRes32");
  EXPECT_EQ(archives[1].assetName, "LuaRes64");
  // The 64-bit variant is what luac5.3 writes, and runs.
  const auto mine = ostrel::CollectScripts(dir_ / "lua", settings_);
  // luac writes the path it is given into the chunk as its source name, so it runs inside the lua
  // folder with the relative path. Any other spelling would break the byte comparison.
  ASSERT_EQ(std::system(("cd '" + (dir_ / "lua").string() + "' && luac5.3 -o ../w.luac ui/Window.lua").c_str()), 0);
  EXPECT_EQ(mine.at("ui/Window.bytes"), ReadArchive(dir_ / "w.luac"));
  EXPECT_EQ(RunMain(archives[1].bytes), std::string(300, 'w') + "!");
  // The 32-bit variant differs in the recorded width of size_t and in the
  // 4 bytes each long string's length loses.
  const auto narrow = ostrel::CollectScripts(dir_ / "lua", settings_, true);
  const std::string& w64 = mine.at("ui/Window.bytes");
  const std::string& w32 = narrow.at("ui/Window.bytes");
  // Byte 13 of a Lua 5.3 chunk records the size of size_t. It follows the 4-byte signature,
  // version, format, 6 check bytes and the size of int.
  EXPECT_EQ(w64[13], 8);
  EXPECT_EQ(w32[13], 4);
  // One long string means one length that shrinks from 8 to 4 bytes. Main has only short strings,
  // so its size is the same in both variants.
  EXPECT_EQ(w32.size() + 4, w64.size());
  EXPECT_EQ(narrow.at("Main.bytes").size(), mine.at("Main.bytes").size());
  // A chunk that ends early must be refused and not converted as far as it goes.
  EXPECT_THROW(ostrel::BytecodeFor32Bit(w64.substr(0, w64.size() - 3)), ostrel::ScriptArchiveError);
}

TEST_F(ScriptArchiveTest, AScriptThatDoesNotCompileNamesItsFile) {
  Write("broken/Bad.lua", "local x = = 1");
  try {
    // One bad script fails the whole build, and the error carries the path relative to the script
    // folder.
    ostrel::BuildScriptArchives(dir_ / "lua", settings_);
    FAIL();
  } catch (const ostrel::ScriptArchiveError& e) {
    EXPECT_NE(std::string(e.what()).find("broken/Bad.lua"), std::string::npos) << e.what();
  }
}

}  // namespace
