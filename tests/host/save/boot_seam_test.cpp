// Start-up loads the saved data before the services that read it, ticks it
// every frame and writes it out on pause and quit; the program does so with
// the game archive.
#include <fstream>

#include "engine/assets/resources.h"
#include "engine/assets/scene_asset.h"
#include "engine/io/prefs_store.h"
#include "host/boot/boot_services.h"
#include "host/boot/boot_types.h"
#include "host/crypto/encrypt_util.h"
#include "host/crypto/crypto_settings.h"
#include "tests/host/boot/boot_fixture.h"
#include "tests/host/crypto/test_support.h"

namespace {

using Calls = std::vector<std::string>;

// Appends its calls to a list shared with RecordingResources, so one vector shows the order across
// both services. Load also notes whether the "kept" preference still exists at that moment. The
// list is not owned and must outlive the object.
struct RecordingSavedData : gameplay::IBootSavedData {
  Calls* calls;
  int ticks = 0;
  explicit RecordingSavedData(Calls* c) : calls(c) {}
  void Load() override {
    calls->push_back(engine::PlayerPrefs::HasKey("kept") ? "load (prefs kept)" : "load (prefs empty)");
  }
  // Ticks are counted apart from the list, which can then be compared exactly however many frames
  // run.
  void Tick() override { ++ticks; }
  void Save() override { calls->push_back("save"); }
};

struct RecordingResources : gameplay::IBootResources {
  Calls* calls;
  explicit RecordingResources(Calls* c) : calls(c) {}
  void Configure(const ostrel::ABSettings&) override { calls->push_back("resources"); }
};

class BootSeamTest : public ostrel::testing::BootFixture {
 protected:
  void Prepare() override {
    gameplay::RegisterBootTypes();
    // The directories must exist first, because an ofstream does not create them. The temporary
    // stream closes at the end of its statement, so the settings are complete before the resource
    // root points at them.
    std::filesystem::create_directories(dir / "game" / "Resources");
    std::ofstream(dir / "game" / "Resources" / "ABSettings.json") << R"({"LuaABName": "luaab"})";
    engine::Resources::SetRoot(dir / "game" / "Resources");
  }
};

TEST_F(BootSeamTest, SavedDataLoadsFirstTicksEveryFrameAndSavesOnPauseAndQuit) {
  Calls calls;
  auto saved = std::make_shared<RecordingSavedData>(&calls);
  gameplay::BootServices::instance().savedData = saved;
  gameplay::BootServices::instance().resources = std::make_shared<RecordingResources>(&calls);
  // Stored before the scene loads, so that the text recorded by Load tells whether isDeleteAll had
  // already taken effect.
  engine::PlayerPrefs::SetString("kept", "1");
  engine::SceneAsset::Parse(R"({"name": "Launch", "objects": [{"name": "Boot", "components": [
      {"type": "DynamicConfig", "fields": {"isDeleteAll": true}}, {"type": "Main"}]}]})",
                            "Launch.scene")
      ->Load();
  Step(3);
  // After the preferences were emptied, before the services start.
  EXPECT_EQ(calls, (Calls{"load (prefs empty)", "resources"}));
  // The ticks during start-up are taken as a baseline; only one tick per frame from here on is
  // required.
  const int ticks = saved->ticks;
  Step(5);
  EXPECT_EQ(saved->ticks, ticks + 5);
  app->SetPaused(true);
  app->SetPaused(false);
  app->Quit();
  // Pausing saves once, resuming adds nothing and quitting saves again.
  EXPECT_EQ(calls, (Calls{"load (prefs empty)", "resources", "save", "save"}));
  EXPECT_EQ(LogCount("saved data", engine::LogType::Warning), 0);  // not reported missing
}

TEST(ProgramSavesTheGameArchive, OnQuit) {
  test_support::TempDir tmp;
  const auto r = test_support::Shell(std::string(OSTREL_PROGRAM) + " run " + OSTREL_DEMO_GAME +
                                     " --frames 5 --data-dir " + test_support::Quote(tmp.path()) + " 2>/dev/null");
  // Whatever else the demo's start-up meets, its archive is loaded first and saved on quit.
  ASSERT_TRUE(std::filesystem::exists(tmp / "prefs.db")) << r.out;
  engine::PrefsStore store(tmp / "prefs.db");
  std::string raw = store.GetString("5d8a28672da7bd67e5535cc106ee7d76");
  raw.resize(raw.find('.'));  // the integrity tag
  const auto s = ostrel::CryptoSettings::Current();
  const std::string json = ostrel::EncryptUtil::Decrypt(raw, s.preferencesKey, s.preferencesIV);
  EXPECT_NE(json.find(R"("isAudioOn":true,"languageID":"","version":")"), std::string::npos) << json;
}

}  // namespace
