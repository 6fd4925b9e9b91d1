// LuaManager in file mode and in bundle mode, against a script archive made
// by Info-ZIP (an independent writer).
#include <gtest/gtest.h>

#include "host/resource/ab_loader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/assets/text_asset.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "host/core/testing/clean_state.h"
#include "host/script/lua_manager.h"

namespace fs = std::filesystem;

namespace {

using ostrel::LuaManager;
using ostrel::lua::LuaError;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, with no error raised here.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A load the test completes by hand, holding a text asset.
class ManualLoad : public ostrel::IAssetLoadProgress {
 public:
  bool isDone() const override { return done; }
  int totalTask() const override { return 1; }
  int completeTask() const override { return done ? 1 : 0; }
  float progress() const override { return value; }
  // Handlers are dropped and never called, so code waiting on this load can only learn of its end
  // by polling isDone.
  void AddCompleted(CompletedHandler) override {}
  void RemoveCompleted(const CompletedHandler&) override {}
  std::shared_ptr<engine::Object> asset() const override { return result; }
  const Assets* allAssets() const override { return nullptr; }

  // Tests write these fields directly. They are independent: a load can be done with a null
  // result, which is how the missing-asset case is made.
  bool done = false;
  float value = 0;
  std::shared_ptr<engine::Object> result;
};

// Serves one archive as the text asset (bundle, name); counts holds.
class ArchiveSource : public ostrel::ILuaScriptSource {
 public:
  // Each call replaces load, the handle through which the test finishes the request. It stays null
  // until the manager asks for its archive, so a frame callback may touch it only after InitAsync
  // has reached this call.
  std::shared_ptr<ostrel::IAssetLoadProgress> LoadAssetAsync(const std::string& ab, const std::string& asset) override {
    requested = ab + "*" + asset;
    ++holds;
    load = std::make_shared<ManualLoad>();
    return load;
  }
  // Takes back one hold. A count of zero at the end of a test means that requests and releases
  // balance; a second release would show as -1.
  void DecAssetRef(const std::string& ab, const std::string& asset) override {
    released = ab + "*" + asset;
    --holds;
  }
  std::string requested, released;
  int holds = 0;
  std::shared_ptr<ManualLoad> load;
};

class LuaManagerTest : public ostrel::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    // The process id in the folder name keeps test processes that run at the same time apart. The
    // folder is cleared first because a run that was cut short may have left files under the same
    // id.
    dir_ = fs::temp_directory_path() / ("ostrel_lua_manager_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Assets");
    // Assets is the data path, so loose scripts go to Assets/Lua below it, and chunk names are
    // counted from its parent folder.
    engine::DataPaths::SetDataPath((dir_ / "Assets").string());
    settings_ = std::make_shared<ostrel::ABSettings>();
    settings_->LuaEncryptKey = "Tz6pRj2Qn6Kk6Tt8By6uDi==";
    LuaManager::SetConfig(settings_);
  }
  // A fresh process state with the same data folder and settings.
  void Restart() {
    // The reset drops the data path and the manager's configuration, so both are set again here.
    // Files on disk and edits made to settings_ survive, as do app_, source_ and error_.
    ostrel::testing::ResetProcessState();
    engine::DataPaths::SetDataPath((dir_ / "Assets").string());
    LuaManager::SetConfig(settings_);
  }
  void TearDown() override {
    // The data path is reset before its folder is deleted, and the base class cleans up last,
    // mirroring the order of SetUp.
    engine::DataPaths::Reset();
    fs::remove_all(dir_);
    CleanState::TearDown();
  }

  // Runs InitAsync to its end, stepping frames; answers the progress seen
  // in each frame.
  std::vector<float> RunInit(const std::function<void(int frame)>& eachFrame = {}) {
    // InitAsync is given a start of 0.3 and a share of 0.4, so a finished run stands at 0.3 + 0.4
    // = 0.7. The last value is added after the loop, so the list is never empty, even when the
    // routine ends inside Start.
    auto progress = std::make_shared<ostrel::SimpleProgress>();
    auto handle = app_.routines().Start(Catching(LuaManager::instance().InitAsync(progress, 0.3f, 0.4f)));
    std::vector<float> seen;
    // The limit of 20 frames turns a load that never ends into a failed expectation instead of a
    // hang. Progress is noted before the callback and the step, so seen[n] is the state after n
    // steps, and a change made by the callback in frame n shows from seen[n + 1] on.
    for (int frame = 0; frame < 20 && !handle.isDone(); ++frame) {
      seen.push_back(progress->value());
      if (eachFrame) eachFrame(frame);
      app_.Step(0.016f);
    }
    seen.push_back(progress->value());
    return seen;
  }
  // Wraps a routine so that an exception ends up as text in error_ and does not travel into the
  // frame loop. The routine is taken by value, so it lives in this coroutine's own frame for as
  // long as it is awaited.
  engine::Routine Catching(engine::Routine r) {
    try {
      co_await std::move(r);
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }

  // An archive of Info-ZIP's own making; `names` maps entry names to text.
  std::string MakeArchive(const std::map<std::string, std::string>& names, const std::string& password) {
    // The source folder is emptied on each call so that entries of an earlier archive do not slip
    // into the next one. A name ending in a slash makes an empty folder. A backslash is an
    // ordinary character in a file name here, so it reaches the archive unchanged.
    const fs::path src = dir_ / "src";
    fs::remove_all(src);
    for (const auto& [name, text] : names) {
      if (name.back() == '/') fs::create_directories(src / name);
      else Write(src / name, text);
    }
    const fs::path out = dir_ / "LuaRes.zip";
    // zip updates an archive that already exists instead of starting afresh, so the old one has to
    // go first.
    fs::remove(out);
    // Changing into the source folder makes the entry names relative to it. Paths and password
    // stand in single quotes, so none of them may contain one.
    std::string cmd = "cd '" + src.string() + "' && zip -q -r " + (password.empty() ? "" : "-P '" + password + "' ") +
                      "'" + out.string() + "' .";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return ReadAll(out);
  }

  // Call this after Restart, which forgets the script source, and before RunInit. SetConfig is not
  // called again: the two flags reach the manager through the settings object it was already
  // given.
  void UseBundles(bool encode) {
    settings_->IS_LUA_USE_FILE = false;
    settings_->IS_ENCODE_LUA = encode;
    source_ = std::make_shared<ArchiveSource>();
    LuaManager::SetScriptSource(source_);
  }

  engine::Application app_;
  fs::path dir_;
  std::shared_ptr<ostrel::ABSettings> settings_;
  std::shared_ptr<ArchiveSource> source_;
  // Text of the exception that ended the last failing routine; empty as long as none has failed.
  std::string error_;
};

// Each life-cycle function appends one word to Main.calls, with its argument where it has one. The
// assert on self raises an error if the host calls without passing the table first. Window is
// required while the script loads, so a broken require shows before Start is called.
constexpr const char* kMain = R"(
  local Window = require 'ui.Window'
  Main = { calls = {} }
  local function note(self, what) assert(self == Main, 'called in method form') self.calls[#self.calls + 1] = what end
  function Main:Start() note(self, 'Start:' .. Window.title) end
  function Main:Update() note(self, 'Update') end
  function Main:OnApplicationPause(p) note(self, 'Pause:' .. tostring(p)) end
  function Main:OnApplicationFocus(f) note(self, 'Focus:' .. tostring(f)) end
  function Main:OnApplicationQuit() note(self, 'Quit') end
  function Main:OnEvent(e) note(self, 'Event:' .. e) end
  function Main:Release() note(self, 'Release') end
)";

std::string Calls(LuaManager& m) {
  return m.env()->Eval<std::string>("return table.concat(Main.calls, ' ')");
}

TEST_F(LuaManagerTest, FileModeReadsScriptsOnDemandAndForwardsTheLifeCycle) {
  Write(dir_ / "Assets/Lua/Main.lua", kMain);
  Write(dir_ / "Assets/Lua/ui/Window.lua", "return { title = 'win', source = debug.getinfo(1, 'S').source }");
  const auto seen = RunInit();
  // The first value is taken before any frame is stepped, so file mode must report all of 0.3 +
  // 0.4 during the routine's first run, having no archive to wait for.
  EXPECT_FLOAT_EQ(seen.front(), 0.7f);  // the whole share at once

  auto& m = LuaManager::instance();
  m.Start();
  m.Tick();
  m.OnApplicationPause(true);
  m.OnApplicationFocus(false);
  m.OnApplicationQuit();
  m.OnEvent("login");
  m.Release();
  // The words appear in the order of the calls above. "Start:win" also proves that 'ui.Window' was
  // found as ui/Window.lua, since the title comes from that file.
  EXPECT_EQ(Calls(m), "Start:win Update Pause:true Focus:false Quit Event:login Release");
  // The chunk is named by its file, from the game folder: errors read
  // "Lua/ui/Window.lua:3: ...".
  EXPECT_EQ(m.env()->Eval<std::string>("return require('ui.Window').source"), "@Lua/ui/Window.lua");
  // A missing file is the machine's module-not-found, with nothing logged.
  std::vector<std::string> logged;
  // The sink is installed only now, so lines logged by the calls above do not count against the
  // expectation of silence.
  engine::Log::SetSink([&](engine::LogType, std::string_view t, std::string_view) { logged.emplace_back(t); });
  EXPECT_THROW(m.env()->DoString("require 'no.such'"), LuaError);
  EXPECT_TRUE(logged.empty());
}

// Both cases use source text as scripts, so what the encode flag changes here is the asset that is
// asked for and how progress is split between loading and unzipping.
TEST_F(LuaManagerTest, BundleModeUnzipsTheArchiveWithItsSplitOfProgress) {
  struct Case {
    bool encode;
    const char* asset;
    float share;  // of percent that follows the bundle load
  } cases[] = {{false, "luaab*LuaRes", 0.8f}, {true, "luaab*LuaRes64", 0.2f}};
  for (const auto& c : cases) {
    // The manager is one instance for the process, so without a restart the second case would find
    // the first one's scripts and source still in place.
    Restart();
    UseBundles(c.encode);
    const std::string zip = MakeArchive(
        {{"Main.bytes", kMain}, {"ui/", ""}, {"ui\\Window.bytes", "return { title = 'zipped' }"}},
        LuaManager::ArchivePassword(settings_->LuaEncryptKey));
    const auto seen = RunInit([&](int frame) {
      source_->load->value = 0.5f;
      // Two frames pass at half progress before the load is finished. Since seen[2] is noted
      // before this callback runs in frame 2, it still shows the unfinished load.
      if (frame == 2) {
        source_->load->result = std::make_shared<engine::TextAsset>("LuaRes", zip);
        source_->load->done = true;
      }
    });
    EXPECT_EQ(source_->requested, c.asset);
    // With half the bundle loaded, the plain case stands at 0.3 + 0.5 * 0.8 * 0.4 = 0.46 and the
    // encoded one at 0.3 + 0.5 * 0.2 * 0.4 = 0.34. The remainder of the share belongs to the
    // unzipping.
    EXPECT_NEAR(seen[2], 0.3f + 0.5f * c.share * 0.4f, 1e-5) << c.asset;
    EXPECT_FLOAT_EQ(seen.back(), 0.7f);
    EXPECT_EQ(source_->holds, 0) << "the hold is given back";
    EXPECT_EQ(source_->released, c.asset);
    EXPECT_EQ(LuaManager::instance().luaFiles().count("ui/Window.bytes"), 1u);
    EXPECT_EQ(LuaManager::instance().luaFiles().size(), 2u) << "folders are not scripts";
    auto& m = LuaManager::instance();
    m.Start();
    EXPECT_EQ(Calls(m), "Start:zipped");
  }
}

TEST_F(LuaManagerTest, BundleModeFailures) {
  UseBundles(false);
  std::vector<std::string> logged;
  engine::Log::SetSink([&](engine::LogType, std::string_view t, std::string_view) { logged.emplace_back(t); });
  // Looks for the text anywhere in any logged line, so a prefix or extra detail around it does not
  // matter.
  auto has = [&](const std::string& text) {
    for (const auto& l : logged)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };

  // A wrong password: the unzip error, the completion line with False, and
  // no script at all, so the start fails at Main.
  const std::string zip = MakeArchive({{"Main.bytes", kMain}}, "not-the-password");
  // The load itself succeeds in the first frame, so whatever fails afterwards comes from unzipping
  // and not from a missing asset.
  RunInit([&](int) {
    source_->load->result = std::make_shared<engine::TextAsset>("LuaRes", zip);
    source_->load->done = true;
  });
  EXPECT_TRUE(has("[ZipUtility.UnzipFile]: "));
  EXPECT_TRUE(has("==============tmp: unzip all complete  False"));
  EXPECT_TRUE(LuaManager::instance().luaFiles().empty());
  EXPECT_THROW(LuaManager::instance().Start(), LuaError);
  EXPECT_TRUE(has("not find lua file: Main.bytes"));

  // A missing asset: a defined error, and the hold is given back.
  Restart();
  UseBundles(false);
  // Finished, but with a null result. This failure leaves InitAsync as an exception, which
  // Catching turns into error_, and the hold must be returned on that path too.
  RunInit([&](int) { source_->load->done = true; });
  EXPECT_NE(error_.find("did not load"), std::string::npos) << error_;
  EXPECT_EQ(source_->holds, 0);
}

TEST_F(LuaManagerTest, ScriptsWithoutMainOrWithoutUpdate) {
  Write(dir_ / "Assets/Lua/Main.lua", "x = 1");
  // No RunInit here: in file mode Start works without InitAsync, because scripts are read from
  // disk when they are required.
  auto& m = LuaManager::instance();
  m.Start();  // no table: nothing to call
  EXPECT_NO_THROW(m.Tick());
  EXPECT_NO_THROW(m.OnApplicationPause(true));

  // Main.lua has already run in the old machine, so the new text takes effect only after a
  // restart.
  Restart();
  Write(dir_ / "Assets/Lua/Main.lua", "Main = {} function Main:Start() end");
  auto& n = LuaManager::instance();
  n.Start();
  try {
    // Having no Main table is accepted in silence, but a Main table that lacks Update is an error
    // at the first tick.
    n.Tick();
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "no such function Update");
  }
  // Life-cycle calls before Start do nothing.
  ostrel::testing::ResetProcessState();
  EXPECT_NO_THROW(LuaManager::instance().OnApplicationQuit());
  EXPECT_NO_THROW(LuaManager::instance().Tick());
}

TEST_F(LuaManagerTest, ScriptTasksComeFromTheCreatorLookedUpOnce) {
  // The creator exists only once defineCreator has run, which lets the test choose when it
  // appears. Each task gets the next number as its id and keeps its own status; OnAwake adds that
  // id to a global sum.
  Write(dir_ / "Assets/Lua/Main.lua", R"(
    made = 0
    function defineCreator()
      LuaTaskCreator = {}
      function LuaTaskCreator:NewTask(name, params, task)
        made = made + 1
        local t = { id = made, status = tonumber(params) }
        function t:OnUpdate() return self.status end
        function t:OnAwake() awoken = (awoken or 0) + self.id end
        return t
      end
    end
  )");
  auto& m = LuaManager::instance();
  m.Start();
  // No creator: a null-reference error, now and later, even once one appears.
  EXPECT_THROW(m.NewLuaTask("Patrol", "2", {}), engine::NullReferenceError);
  m.env()->DoString("defineCreator()");
  // The creator is now there, but the failed lookup of the first call is remembered, so the result
  // does not change until the process state is reset.
  EXPECT_THROW(m.NewLuaTask("Patrol", "2", {}), engine::NullReferenceError);

  Restart();
  auto& n = LuaManager::instance();
  n.Start();
  n.env()->DoString("defineCreator()");
  // Params travel as text, and the script turns "2" into the number that OnUpdate returns. The
  // third argument is handed over as well, though this script ignores it.
  auto a = n.NewLuaTask("Patrol", "2", ostrel::lua::AnyValue::Of(std::string("task-a")));
  auto b = n.NewLuaTask("Patrol", "1", {});
  EXPECT_EQ(a->OnUpdate(), 2);
  EXPECT_EQ(b->OnUpdate(), 1);
  a->OnAwake();
  b->OnAwake();
  // Two tasks made give 20, and ids 1 + 2 give 3, so 23. Had both wrappers held the same Lua
  // object, the sum would be 2 or 4 and the result 22 or 24.
  EXPECT_EQ(n.env()->Eval<int>("return made * 10 + awoken"), 23);  // two objects, each its own
  EXPECT_THROW(a->OnEnd(), LuaError);                                // "no such function OnEnd"
}

TEST_F(LuaManagerTest, HousekeepingRunsOncePerSecondOfGameTime) {
  Write(dir_ / "Assets/Lua/Main.lua", "Main = {} function Main:Start() end function Main:Update() end");
  auto& m = LuaManager::instance();
  m.Start();
  // Makes one pending release. The reference is a temporary that dies at once, and its release is
  // queued instead of carried out on the spot. The pop restores the Lua stack, since At leaves the
  // value there.
  auto drop = [&] {
    m.env()->DoString("held = function() end");
    lua_getglobal(m.env()->state(), "held");
    ostrel::lua::LuaRef::At(m.env()->state(), -1);  // taken and dropped at once
    lua_pop(m.env()->state(), 1);
  };
  drop();
  app_.Step(1.0f);  // exactly one second: not yet
  m.Tick();
  EXPECT_EQ(m.env()->pendingReleases(), 1u);
  // Game time is now 1.01 seconds, past the limit, so the next tick empties the queue. The step
  // before stopped at 1.0 and shows that the comparison is strict.
  app_.Step(0.01f);
  m.Tick();
  EXPECT_EQ(m.env()->pendingReleases(), 0u);

  drop();
  engine::Time::SetTimeScale(0);
  // Ten steps of 0.5 make 5 seconds of frame time, but at scale 0 game time does not advance, so
  // the queued release stays.
  for (int i = 0; i < 10; ++i) {
    app_.Step(0.5f);
    m.Tick();
  }
  EXPECT_EQ(m.env()->pendingReleases(), 1u) << "game time stands still";
}

}  // namespace

namespace {

TEST_F(LuaManagerTest, HousekeepingRunsAlsoWhenUpdateFails) {
  Write(dir_ / "Assets/Lua/Main.lua", "Main = {} function Main:Start() end function Main:Update() error('again') end");
  auto& m = LuaManager::instance();
  m.Start();
  m.env()->DoString("held = function() end");
  lua_getglobal(m.env()->state(), "held");
  ostrel::lua::LuaRef::At(m.env()->state(), -1);
  lua_pop(m.env()->state(), 1);
  // One step of 1.5 seconds makes housekeeping due on the very tick whose Update fails. The queue
  // must be empty although the exception still reaches the caller.
  app_.Step(1.5f);
  EXPECT_THROW(m.Tick(), LuaError);
  EXPECT_EQ(m.env()->pendingReleases(), 0u);
}

TEST_F(LuaManagerTest, TheWatchdogEndsAnUpdateThatNeverReturns) {
  // Set before the first use of the manager in this test. The limit is in seconds and comes back
  // in the error text as "0.2".
  settings_->LuaCallTimeLimit = 0.2;
  Write(dir_ / "Assets/Lua/Main.lua", "Main = {} function Main:Start() end function Main:Update() while true do end end");
  auto& m = LuaManager::instance();
  m.Start();
  // The script loops for ever, so this call can return only if the running Lua code is interrupted
  // from within; the result is an ordinary LuaError.
  try {
    m.Tick();
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("ran longer than 0.2 seconds"), std::string::npos) << e.message();
  }
  // Loose files are development: the whole debug library is there.
  EXPECT_TRUE(m.env()->Eval<bool>("return debug.getinfo ~= nil"));
}

// Bundles opened from downloaded content, or from the packaged folder.
class DownloadedLoader : public ostrel::IABLoader {
 public:
  explicit DownloadedLoader(bool downloaded) : downloaded_(downloaded) {}
  std::shared_ptr<engine::AssetBundle> Load(const std::string&) override { return nullptr; }
  std::shared_ptr<engine::AssetBundleCreateRequest> LoadAsync(const std::string&) override { return nullptr; }
  bool IsDownloaded(const std::string&) const override { return downloaded_; }

 private:
  bool downloaded_;
};

// The answer is true only when three things meet: the bundle was downloaded, a script is bytecode,
// and no public key is set. Each false case below changes one of them.
TEST_F(LuaManagerTest, UnsignedBytecodeIsToldApart) {
  // Precompiled Lua chunks begin with the four bytes ESC, 'L', 'u', 'a'. The text entry has just
  // two bytes, so it also covers a script shorter than that mark.
  ostrel::ZipUtil::EntryMap text{{"Main.bytes", {'M', 'a'}}}, bytecode{{"Main.bytes", {0x1b, 'L', 'u', 'a'}}};
  ostrel::ABSettings s;
  s.IS_LUA_USE_FILE = false;
  // The loader is shared by the whole process, so the one in place is kept and put back at the end
  // for the tests that follow.
  const std::shared_ptr<ostrel::IABLoader> before = ostrel::ABLoader::loader();
  ostrel::ABLoader::SetABLoader(std::make_shared<DownloadedLoader>(true));
  EXPECT_FALSE(LuaManager::RunsUnsignedBytecode(s, text));
  EXPECT_TRUE(LuaManager::RunsUnsignedBytecode(s, bytecode));
  s.ContentPublicKey = "-----BEGIN PUBLIC KEY-----";
  EXPECT_FALSE(LuaManager::RunsUnsignedBytecode(s, bytecode));
  s.ContentPublicKey.clear();
  ostrel::ABLoader::SetABLoader(std::make_shared<DownloadedLoader>(false));
  EXPECT_FALSE(LuaManager::RunsUnsignedBytecode(s, bytecode)) << "packaged scripts come with the program";
  ostrel::ABLoader::SetABLoader(before);
}

}  // namespace
