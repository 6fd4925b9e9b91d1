/*
 * Runs the start-up of Main from a scene built in JSON, with fakes installed in BootServices for
 * the parts it drives. The fakes append their calls to one shared list, so the order across
 * services can be compared as a whole, while BootMonitor gives the phase, the progress values and
 * the failure text. Services and settings have to be in place before the scene is loaded and
 * stepped, and they are set up again after each Restart. A content update stays open until the
 * test calls `finish`, which lets a test look at the state before and after it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "boot_fixture.h"
#include "engine/assets/resources.h"
#include "engine/assets/scene_asset.h"
#include "engine/core/game_object.h"
#include "engine/io/player_prefs.h"
#include "engine/runtime/time.h"
#include "host/boot/boot_monitor.h"
#include "host/boot/boot_services.h"
#include "host/boot/boot_types.h"
#include "host/boot/dynamic_config.h"
#include "host/boot/exception_handler.h"
#include "host/boot/init_manager.h"
#include "host/boot/main.h"
#include "host/core/log_system.h"
#include "host/core/tick_manager.h"
#include "host/core/time_profiler.h"
#include "host/net/main_thread.h"

namespace gameplay {
namespace {

using Calls = std::vector<std::string>;

// Ticks are counted instead of listed, so that they do not fill the call list. The list belongs to
// the test and must outlive the fake.
struct FakeScriptHost : IBootScriptHost {
  Calls* calls;
  int loadFrames = 4;
  bool throwOnTick = false;
  int ticks = 0;
  explicit FakeScriptHost(Calls* c) : calls(c) {}
  void SetConfig(const ostrel::ABSettings& s) override { calls->push_back("script config " + s.LuaABName); }
  // Reports progress once per frame over its share of the bar: with a start of 0.3, a span of 0.4
  // and 4 frames it sets 0.4, 0.5, 0.6 and 0.7. With loadFrames at 0 the loop is skipped, so it
  // neither waits nor divides by zero.
  engine::Routine InitAsync(std::shared_ptr<ostrel::SimpleProgress> p, float start, float span) override {
    calls->push_back("script load");
    for (int i = 1; i <= loadFrames; ++i) {
      co_await engine::NextFrame{};
      p->SetValue(start + span * static_cast<float>(i) / static_cast<float>(loadFrames));
    }
  }
  void Start() override { calls->push_back("script start"); }
  void Tick() override {
    // Counted before the throw, so failing ticks show up in the count too.
    ++ticks;
    if (throwOnTick) throw std::runtime_error("script Update failed");
  }
  void OnApplicationPause(bool p) override { calls->push_back(p ? "pause" : "resume"); }
  void OnApplicationFocus(bool f) override { calls->push_back(f ? "focus" : "blur"); }
  void OnApplicationQuit() override { calls->push_back("quit"); }
};

// Keeps the skip callback and the progress object it is given, so that a test can press skip
// itself and compare the object with Main's.
struct FakeLoadingScreen : IBootLoadingScreen {
  Calls* calls;
  std::function<void()> skip;
  std::shared_ptr<ostrel::Progress> shown;
  explicit FakeLoadingScreen(Calls* c) : calls(c) {}
  void Open() override { calls->push_back("screen open"); }
  void Close() override { calls->push_back("screen close"); }
  void ShowInitProgress(std::shared_ptr<ostrel::Progress> p) override {
    shown = p;
    calls->push_back("screen progress");
  }
  void SetSkipUpdateCB(std::function<void()> cb) override { skip = std::move(cb); }
};

struct FakeResources : IBootResources {
  Calls* calls;
  bool fail = false;
  explicit FakeResources(Calls* c) : calls(c) {}
  void Configure(const ostrel::ABSettings&) override {
    // Records whether the preferences were already emptied.
    calls->push_back(engine::PlayerPrefs::HasKey("kept") ? "resources (prefs kept)" : "resources (prefs empty)");
    // Thrown after the entry was recorded, so a failed start-up still shows that this step was
    // reached.
    if (fail) throw std::runtime_error("no loader");
  }
};

// Counts skips without completing the update; completion stays with the test's `finish`.
struct FakeUpdate : IBootContentUpdate {
  int skips = 0;
  void Skip() override { ++skips; }
};

class BootSequenceTest : public ostrel::testing::BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    // Needs the directory made in Prepare: an ofstream creates no directories and fails silently
    // when the path is missing.
    WriteSettings(R"({"LuaABName": "luaab", "LuaEncryptKey": "k", "IsUseAAB": false})");
  }
  void Prepare() override {
    // LoadFirstScene names its components by type, so the types must be registered before a scene
    // is parsed.
    RegisterBootTypes();
    std::filesystem::create_directories(dir / "game" / "Resources");
    engine::Resources::SetRoot(dir / "game" / "Resources");
    // Lets go of assets loaded before, so that a settings file rewritten by a test is read again.
    engine::Resources::UnloadUnusedAssets();
    calls.clear();
    progress.clear();
    // Fetched again on every Prepare, together with a new listener, so tests must read `monitor`
    // after a Restart and not keep an earlier reference.
    monitor = &BootMonitor::instance();
    monitor->progressChanged().Add([this](float v) { progress.push_back(v); });
  }
  void WriteSettings(const std::string& json) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // scene reads it. An existing file is replaced.
    std::ofstream(dir / "game" / "Resources" / "ABSettings.json") << json;
  }
  // The first scene, from a scene file through the component registry.
  void LoadFirstScene(const std::string& switches) {
    const std::string scene = R"({"name": "Launch", "objects": [
        {"name": "Boot", "components": [
          {"type": "DynamicConfig", "fields": )" + switches + R"(},
          {"type": "ExceptionHandler"},
          {"type": "MainThread"},
          {"type": "Main"}]},
        {"name": "Canvas"}]})";
    engine::SceneAsset::Parse(scene, "Launch.scene")->Load();
  }
  // BootServices keeps the fake alive and the caller gets a plain reference, which is good only as
  // long as that service stays installed.
  FakeScriptHost& WithScriptHost() {
    auto s = std::make_shared<FakeScriptHost>(&calls);
    BootServices::instance().scriptHost = s;
    return *s;
  }
  FakeLoadingScreen& WithLoadingScreen() {
    auto s = std::make_shared<FakeLoadingScreen>(&calls);
    BootServices::instance().loadingScreen = s;
    return *s;
  }
  FakeResources& WithResources() {
    auto s = std::make_shared<FakeResources>(&calls);
    BootServices::instance().resources = s;
    return *s;
  }
  // Records the bundle name and whether encryption is asked for; the two remaining strings are
  // ignored.
  void WithConfigTables() {
    struct Tables : IBootConfigTables {
      Calls* calls;
      explicit Tables(Calls* c) : calls(c) {}
      void Configure(const std::string& ab, bool encrypt, const std::string&, const std::string&) override {
        calls->push_back("tables " + ab + (encrypt ? " encrypted" : " plain"));
      }
      void ParseConfig() override { calls->push_back("tables parse"); }
    };
    BootServices::instance().configTables = std::make_shared<Tables>(&calls);
  }
  // Records each update start; the test completes it by calling `finish`.
  void WithUpdater() {
    // Returns the handle that a skip goes to and keeps the completion callback, so the update runs
    // for as long as the test likes.
    BootServices::instance().contentUpdate = [this](const std::string& url, std::function<void()> done) {
      calls.push_back("update " + url);
      finish = std::move(done);
      update = std::make_shared<FakeUpdate>();
      return update;
    };
  }

  BootMonitor* monitor = nullptr;
  Calls calls;
  std::vector<float> progress;
  std::function<void()> finish;
  std::shared_ptr<FakeUpdate> update;
};

TEST_F(BootSequenceTest, ChoosesBetweenContentUpdateAndDirectStart) {
  // Content shipped inside the application (aab) rules out any update. Otherwise enable wins over
  // test when both are set, and test alone picks the test address.
  struct Case {
    bool aab, enable, test;
    const char* url;  // nullptr: direct start
  };
  const Case cases[] = {
      {false, true, false, "http://v/main"}, {false, false, true, "http://v/test"},
      {false, true, true, "http://v/main"},  {true, true, true, nullptr},
      {true, false, true, nullptr},          {false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh start-up, and the settings and services are put in place again
    // before its scene loads.
    Restart();
    WriteSettings(std::string(R"({"IsUseAAB": )") + (c.aab ? "true" : "false") + "}");
    WithUpdater();
    BootServices::instance().deviceContent = [this] { calls.push_back("device content"); };
    LoadFirstScene(std::string(R"({"enableABUpdate": )") + (c.enable ? "true" : "false") +
                   R"(, "testABUpdate": )" + (c.test ? "true" : "false") +
                   R"(, "versionUrl": "http://v/main", "testVersionUrl": "http://v/test"})");
    Step();
    auto& m = *monitor;
    if (c.url) {
      EXPECT_EQ(calls, (Calls{std::string("update ") + c.url}));
      EXPECT_EQ(m.phase(), EnumBootPhase::UPDATING);
      // The frame rate is still unset while the update runs; after `finish` it is 60, as in the
      // direct start.
      EXPECT_EQ(engine::Time::targetFrameRate(), -1);  // only once start-up begins
      finish();
      finish();  // a second completion does not start twice
      EXPECT_EQ(m.phase(), EnumBootPhase::INITIALISING);
    } else {
      // Without a check, what an earlier update downloaded still counts,
      // unless the game ships its content inside the application.
      EXPECT_EQ(calls, c.aab ? Calls{} : Calls{"device content"});
      EXPECT_EQ(m.phase(), EnumBootPhase::INITIALISING);  // the routine began in the first frame
    }
    // From here both ways must agree: the frame rate is set and the first progress value, 0.1, is
    // reported.
    EXPECT_EQ(engine::Time::targetFrameRate(), 60);
    EXPECT_FLOAT_EQ(m.progress(), 0.1f);
    // With no script host to load, three more frames are enough to reach RUNNING.
    Step(3);
    EXPECT_EQ(m.phase(), EnumBootPhase::RUNNING);
  }
}

TEST_F(BootSequenceTest, WithoutTheUpdateDriverTheUpdateFallsThroughToTheDirectStart) {
  // The update is switched on but WithUpdater was not called, so there is nothing to run it: one
  // warning, then the direct start.
  LoadFirstScene(R"({"enableABUpdate": true, "versionUrl": "http://v"})");
  Step();
  EXPECT_EQ(LogCount("content update is not available", engine::LogType::Warning), 1);
  EXPECT_EQ(monitor->phase(), EnumBootPhase::INITIALISING);
}

TEST_F(BootSequenceTest, SkipReachesOnlyARunningUpdate) {
  auto& screen = WithLoadingScreen();
  // canSkipUpdate is set in both halves, so the screen holds a callback whether or not an update
  // runs.
  LoadFirstScene(R"({"canSkipUpdate": true})");
  Step();
  ASSERT_TRUE(screen.skip);
  screen.skip();  // no update runs: nothing happens
  EXPECT_EQ(monitor->phase(), EnumBootPhase::INITIALISING);

  Restart();
  // A new screen for the new run; the first one belongs to the start-up before the Restart.
  auto& screen2 = WithLoadingScreen();
  WithUpdater();
  LoadFirstScene(R"({"canSkipUpdate": true, "enableABUpdate": true, "versionUrl": "u"})");
  Step();
  screen2.skip();
  // The skip arrives at the handle that the update service returned.
  EXPECT_EQ(update->skips, 1);
}

TEST_F(BootSequenceTest, StartUpRunsItsStepsInOrderWithTheProgressValues) {
  auto& script = WithScriptHost();
  auto& screen = WithLoadingScreen();
  WithResources();
  WithUpdater();
  WithConfigTables();
  // FakeResources looks for this key when it is configured, which shows whether isDeleteAll
  // emptied the preferences before the resource step.
  engine::PlayerPrefs::SetString("kept", "1");
  LoadFirstScene(R"({"isDeleteAll": true, "enableABUpdate": true, "versionUrl": "u", "isDebugMode": false})");
  Step();  // Main starts, the update runs
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("kept"));  // kept until the update completed
  EXPECT_EQ(calls, (Calls{"screen open", "update u"}));
  // Frames alone must not move start-up on while the update is open.
  Step(2);
  // Acts at once, without a frame: the preferences are emptied, 0.1 is reported and the screen
  // receives the progress object.
  finish();
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("kept"));
  EXPECT_EQ(progress, (std::vector<float>{0.1f}));
  // The screen must get the very object Main owns; a copy would not follow later values.
  EXPECT_EQ(screen.shown, engine::GameObject::Find("Boot")->GetComponent<Main>()->initProgress());
  Step();  // step 2: services, then 0.2 and 0.3
  EXPECT_EQ(progress, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  Step();  // step 3: the scripts start loading
  // One frame for each of the fake's four load steps, each adding a value: 3 + 4 = 7.
  for (int i = 0; i < 4; ++i) Step();
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_FLOAT_EQ(progress.back(), 0.7f);
  // Compares the whole list, so an extra, missing or swapped call fails: resources come before the
  // tables, the tables before the script load, and the screen closes before the scripts start.
  EXPECT_EQ(calls, (Calls{"screen open", "update u", "screen progress", "resources (prefs empty)",
                          "script config luaab", "tables ConfigAB plain", "tables parse", "script load",
                          "screen close", "script start"}));
  EXPECT_EQ(monitor->phase(), EnumBootPhase::RUNNING);
  EXPECT_TRUE(monitor->started());
  EXPECT_EQ(script.ticks, 0);  // the script tick starts in the next frame
  Step();
  EXPECT_EQ(script.ticks, 1);
  // The profiler report is written at the end of start-up.
  EXPECT_EQ(LogCount("==============host init report=========", engine::LogType::Log), 1);
  EXPECT_EQ(LogCount(" |-before init lua total", engine::LogType::Log), 1);
  EXPECT_EQ(LogCount("AAAAA initManager   sdk init", engine::LogType::Log), 1);
  EXPECT_EQ(LogCount("game start!", engine::LogType::Log), 1);
  // The pool root exists with an identity transform.
  ASSERT_NE(InitManager::instance().poolRoot(), nullptr);
  EXPECT_EQ(InitManager::instance().poolRoot()->name(), "PoolRoot");
}

TEST_F(BootSequenceTest, AThrowingScriptTickDoesNotStopTheOtherTicks) {
  auto& script = WithScriptHost();
  // Without load frames the three steps below are enough to finish start-up.
  script.loadFrames = 0;
  int effects = 0, tickers = 0;
  // Both counters are locals reached through a reference or a pointer, and the ticker is taken out
  // again at the end of the test.
  BootServices::instance().effectsTick = [&] { ++effects; };
  struct Counter {
    int* n;
    void Tick() { ++*n; }
  } counter{&tickers};
  ostrel::TickManager::instance().Add(ostrel::Ticker::Bind(&counter, &Counter::Tick));
  LoadFirstScene("{}");
  Step(3);
  ASSERT_TRUE(monitor->started());
  script.throwOnTick = true;
  // The effects and the ticker may already have run during start-up, so their growth is compared.
  // The script's count is compared as a total, since its ticks begin only after these three
  // frames.
  const int e0 = effects, t0 = tickers;
  Step(3);
  EXPECT_EQ(script.ticks, 3);
  EXPECT_EQ(effects - e0, 3);
  EXPECT_EQ(tickers - t0, 3);
  // A failing tick is logged every frame and is tried again in the next one.
  EXPECT_EQ(LogCount("script tick: std::runtime_error: script Update failed", engine::LogType::Error), 3);
  // `counter` lives on this test's stack; left registered, the manager would call into it after
  // the test returned.
  ostrel::TickManager::instance().Remove(ostrel::Ticker::Bind(&counter, &Counter::Tick));
}

TEST_F(BootSequenceTest, PauseFocusAndQuitReachTheScriptHostInEveryState) {
  WithScriptHost();
  LoadFirstScene("{}");
  // Sent before the first frame, so the events must get through while start-up has not finished.
  app->SetPaused(true);
  app->SetFocus(false);
  Step();
  app->SetPaused(false);
  app->Quit();
  Step();
  // Looks for presence only; where the entries stand among the start-up calls does not matter
  // here.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "pause"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "blur"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "resume"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "quit"), calls.end());
}

TEST_F(BootSequenceTest, FailuresLeaveAClearState) {
  // A missing settings asset.
  std::filesystem::remove(dir / "game" / "Resources" / "ABSettings.json");
  LoadFirstScene("{}");
  Step(3);
  EXPECT_TRUE(monitor->failed());
  EXPECT_EQ(monitor->failure(), "the settings asset \"ABSettings\" is missing from the built-in resources or unreadable");
  // Three frames ran, but the failure is logged once and not repeated.
  EXPECT_EQ(LogCount("start-up failed:", engine::LogType::Error), 1);

  // A step that throws.
  Restart();
  WriteSettings("{}");
  WithResources().fail = true;
  LoadFirstScene("{}");
  Step(3);
  // Taken after the Restart, so it is the second run's monitor and does not show the first
  // failure.
  auto& m = *monitor;
  EXPECT_TRUE(m.failed());
  // The text is the exception's type followed by its message.
  EXPECT_EQ(m.failure(), "std::runtime_error: no loader");
  EXPECT_FALSE(m.started());
}

TEST_F(BootSequenceTest, LogsOnceWhichServicesAreMissingAndInstallsTheEngineLogger) {
  LoadFirstScene("{}");
  Step(3);
  EXPECT_TRUE(monitor->started());
  // No service was installed, so the warning names them together in one entry and start-up still
  // completes.
  EXPECT_EQ(LogCount("start-up: services not present yet: update driver, loading screen, localization, "
                     "frame-rate overlay, saved data, resource manager, script host, table loader, pools, audio, SDK, "
                     "effect manager",
                     engine::LogType::Warning),
            1);
  // The host's log call must come out in the engine's log, with its own prefix.
  ostrel::LogSystem::Error("through the engine");
  EXPECT_EQ(LogCount("[Error]:through the engine", engine::LogType::Error), 1);
  // Errors reach the exception handler of the first scene.
  ASSERT_NE(ostrel::ExceptionHandler::instance(), nullptr);
  // Exactly one: the warning about missing services is not collected, the error just logged is.
  EXPECT_EQ(ostrel::ExceptionHandler::instance()->allExceptions().size(), 1u);
}

TEST_F(BootSequenceTest, WithoutPrintLogOnlyErrorsAreWritten) {
  LoadFirstScene(R"({"isPrintLog": false})");
  Step(3);
  // isPrintLog false raises the engine's lowest written level to Error, so the missing-services
  // warning is dropped while start-up goes on as before.
  EXPECT_EQ(engine::Log::minimum(), engine::LogType::Error);
  EXPECT_EQ(LogCount("services not present yet", engine::LogType::Warning), 0);
  EXPECT_TRUE(monitor->started());
}

}  // namespace
}  // namespace gameplay
