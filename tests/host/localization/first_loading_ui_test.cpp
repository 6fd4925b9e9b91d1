/*
 * Drives the start-up loading screen as a player sees it: the texts in two languages, the update
 * alerts and their buttons, and the size line of a download. The fixture copies the demo's
 * resources to a temporary folder, opens the screen under a canvas and can start a real updater
 * against a test server, whose hit counts show what was requested. RunFrames advances until a
 * condition holds, and Click sends a pointer click followed by a frame. The size-line test needs
 * no updater: it feeds a progress object by hand. A separate table test covers the size texts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/assets/resources.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "host/boot/boot_types.h"
#include "host/boot/first_loading_ui.h"
#include "host/core/instances.h"
#include "host/core/number_format.h"
#include "host/core/tick_manager.h"
#include "host/localization/localization.h"
#include "tests/host/update/update_fixture.h"

namespace fs = std::filesystem;

namespace gameplay {
namespace {

using namespace ostrel::testing;
using ostrel::EnumUpdateAlertType;

// The shipped template and start-up language set under a test "Canvas",
// driven by a real update driver against the test content server.
class FirstLoadingUITest : public ::testing::Test, public UpdateFixture {
 protected:
  // Order matters: the resource root is set before the languages load from it, and the boot types,
  // the canvas and the texts are in place before the screen opens.
  void SetUp() override {
    fs::create_directories(tmp_.path() / "game");
    fs::copy(fs::path(OSTREL_DEMO_SOURCE) / "Resources", tmp_.path() / "game" / "Resources",
             fs::copy_options::recursive);
    engine::Resources::SetRoot(tmp_.path() / "game" / "Resources");
    engine::Screen::SetResolution(1080, 1920);
    engine::ApplicationInfo::SetSystemLanguage(engine::SystemLanguage::English);
    RegisterBootTypes();
    engine::GameObject::Create("Canvas")->AddComponent<engine::Canvas>();
    ostrel::Localization::instance().isAutoSave = false;
    ostrel::Localization::instance().LoadLanguages("InitConfig", "LanguageConfig",
                                                   std::make_shared<ostrel::ResourcesLocalWrap>());
    screen = FirstLoadingUI::shared();
    screen->Open();
    app_.Step(0.016f);
  }
  // UpdateComplete ends the screen's ticking, and the screen is released before the shared
  // instances are reset.
  void TearDown() override {
    screen->UpdateComplete();
    screen.reset();
    ostrel::Instances::ResetAll();
    engine::Screen::Reset();
  }
  // The caller must keep the returned updater for as long as the update should run. The completion
  // callback only counts, so a test waits for completed to rise.
  std::unique_ptr<ostrel::ABUpdater> Start() {
    auto u = std::make_unique<ostrel::ABUpdater>(versionUrl(), "android", 2);
    u->set_downloadStallTimeOut(2);
    u->UpdateAsync(screen, [this] { ++completed; });
    return u;
  }
  // Clicks as a player would, then lets the click's work run.
  void Click(engine::Button* b) {
    // A failed assertion leaves just this helper, so the test body continues after it.
    ASSERT_TRUE(ClickByPointer(b));
    app_.Step(0.016f);
  }

  std::shared_ptr<FirstLoadingUI> screen;
  int completed = 0;
};

TEST_F(FirstLoadingUITest, OpensFromTheTemplateWithTheSizeLineAndDialogHidden) {
  engine::GameObject* go = engine::GameObject::Find("FirstLoadingUI");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->transform()->parent()->gameObject()->name(), "Canvas");
  EXPECT_FALSE(screen->isSizeShown());
  EXPECT_FALSE(screen->isAlertShown());
  // Reads the text object that sits under the button as a child named Label.
  auto label = [&](engine::Button* b) { return b->transform()->Find("Label")->gameObject()->GetComponent<engine::Text>()->text; };
  EXPECT_EQ(label(screen->yesButton()), "OK");  // authored keys of the template
  EXPECT_EQ(label(screen->skipButton()), "Skip");
  screen->ShowChecking();
  EXPECT_EQ(screen->statusText(), "Checking for updates...");
  EXPECT_FALSE(screen->isProgressShown());
  // The start-up texts follow a language change.
  ostrel::Localization::instance().ChangeLanguage("zh");
  EXPECT_EQ(screen->statusText(), "正在检查更新……");
  EXPECT_EQ(label(screen->yesButton()), "OK");  // the hidden dialog catches up when shown
  screen->ShowAlert([] {}, EnumUpdateAlertType::CHECK_ALERT, {});
  EXPECT_EQ(label(screen->yesButton()), "确定");
}

TEST_F(FirstLoadingUITest, TheLargeDownloadAlertShowsItsSizeAndAClickStartsTheDownload) {
  Package("1.0", {});
  engine::ApplicationInfo::SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  // 5242880 bytes are 5 * 1024 * 1024, the 5M in the alert below.
  Publish("1.1", {{"a", 5242880, 1}});
  screen->SetSkipUpdateCB([] {});
  // An earlier alert's text must not linger into the size question.
  screen->ShowAlert([] {}, EnumUpdateAlertType::CHECK_ALERT, {});
  screen->OnYesBtnClick();
  auto updater = Start();
  ASSERT_TRUE(RunFrames([&] { return screen->isAlertShown(); }));
  EXPECT_EQ(screen->alertText(), "The update is 5M.\nDownload it now?");
  EXPECT_TRUE(screen->isSkipShown());
  // Nothing is fetched while the question is open; the click below leads to the single request.
  EXPECT_EQ(HitCount("a"), 0);

  Click(screen->yesButton());
  EXPECT_FALSE(screen->isAlertShown());
  ASSERT_TRUE(RunFrames([&] { return completed > 0; }));
  EXPECT_EQ(HitCount("a"), 1);
  EXPECT_EQ(screen->statusText(), "Downloading game content...");
  EXPECT_TRUE(screen->isProgressShown());
  EXPECT_FALSE(screen->isSizeShown());
  EXPECT_FALSE(screen->isTicking());
}

TEST_F(FirstLoadingUITest, CheckErrorsOfferSkipOnlyWhenAllowedAndSkipCompletes) {
  Package("1.0", {});
  SetAnswer("garbage", 500);
  auto updater = Start();
  ASSERT_TRUE(RunFrames([&] { return screen->isAlertShown(); }));
  EXPECT_EQ(screen->statusText(), "Checking for updates...");
  EXPECT_EQ(screen->alertText(), "Could not reach the update server.\nPlease check your network and try again.");
  EXPECT_FALSE(screen->isSkipShown());  // no skip offered
  EXPECT_FALSE(ClickByPointer(screen->skipButton()));

  // Confirm retries: the same alert comes back, now with skip allowed.
  bool skipped = false;
  screen->SetSkipUpdateCB([&] {
    skipped = true;
    updater->SkipUpdate();
  });
  // Taken before the click, so the wait below needs a new request as well as a visible alert. The
  // old alert alone cannot satisfy it.
  const int before = HitCount("/version");
  Click(screen->yesButton());
  ASSERT_TRUE(RunFrames([&] { return screen->isAlertShown() && HitCount("/version") > before; }));
  EXPECT_TRUE(screen->isSkipShown());
  Click(screen->skipButton());
  // The skip callback hands over to the updater, which still reports completion, so the game can
  // go on without the update.
  EXPECT_TRUE(skipped);
  ASSERT_TRUE(RunFrames([&] { return completed > 0; }));
  EXPECT_FALSE(screen->isAlertShown());
}

TEST_F(FirstLoadingUITest, TooOldAnApplicationKeepsTheDialogOnConfirm) {
  Package("1.0", {});
  Publish("1.1", {{"a", 10, 1}}, "9.0");
  auto updater = Start();
  ASSERT_TRUE(RunFrames([&] { return screen->isAlertShown(); }));
  EXPECT_EQ(screen->alertText(), "A new version of the game is required.\nPlease update it from the store.");
  EXPECT_FALSE(screen->isSkipShown());
  Click(screen->yesButton());
  // Confirming cannot cure an outdated application, so the alert stays up, unlike the retry after
  // a failed check.
  EXPECT_TRUE(screen->isAlertShown());
}

// A driver-free download: the size line on unscaled time.
TEST_F(FirstLoadingUITest, TheSizeLineMeasuresSpeedEachUnscaledSecond) {
  // A frame lasts 0.25 s, so four of them make the second after which the speed is measured again.
  auto frame = [&] {
    app_.Step(0.25f);
    ostrel::TickManager::instance().Tick();  // as Main does every frame
  };
  auto progress = std::make_shared<ostrel::SimpleProgress>();
  progress->SetValue(0.5f);  // half of it came in an earlier run
  screen->ShowDownload(2048000, progress);
  screen->ShowDownload(2048000, progress);  // registers the refresh once
  EXPECT_TRUE(screen->isSizeShown());
  EXPECT_EQ(screen->statusText(), "Downloading game content...");
  // 2048000 bytes are 2000K, or about 1.95M, shown as 2M. Half of that is 1024000 bytes, exactly
  // 1000K. The speed reads 0M/s until the first measurement.
  EXPECT_EQ(screen->sizeText(), "1000K/2M      0M/s");
  engine::Time::SetTimeScale(0);  // a paused game does not stop the line
  for (int i = 0; i < 3; ++i) frame();
  // Three frames are 0.75 s, too short for a measurement.
  EXPECT_EQ(screen->sizeText(), "1000K/2M      0M/s");
  progress->SetValue(0.75f);
  frame();  // one unscaled second: the first measurement counts everything done so far
  // 0.75 * 2048000 = 1536000 bytes, about 1.46M, shown as 1.5M. The whole amount counts as this
  // second's speed, including the half that was there at the start.
  EXPECT_EQ(screen->sizeText(), "1.5M/2M      1.5M/s");
  for (int i = 0; i < 4; ++i) frame();
  // No bytes arrived during this second, so the measured speed is zero, now written with the unit
  // B.
  EXPECT_EQ(screen->sizeText(), "1.5M/2M      0B/s");
  engine::Time::SetTimeScale(1);
  screen->UpdateComplete();
  EXPECT_FALSE(screen->isSizeShown());
  EXPECT_FALSE(screen->isTicking());
  progress->SetValue(1.0f);
  frame();
  // The progress reached 1.0, but the text keeps its last value because the screen stopped
  // ticking.
  EXPECT_EQ(screen->sizeText(), "1.5M/2M      0B/s");  // no longer refreshed
}

TEST(FormatSizeTable, BinaryTiesRoundToTheEvenTenth) {
  // 1280 bytes are exactly 1.25K and give 1.2, while 1792 are 1.75K and give 1.8: a tie goes to
  // the even digit. 1048575 stays 1024K because the unit is chosen before rounding, and the value
  // is still one byte short of 1M.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0B"},          {1023, "1023B"},        {1024, "1K"},         {1280, "1.2K"},  {1536, "1.5K"},
      {1792, "1.8K"},     {2304, "2.2K"},         {2816, "2.8K"},       {1048575, "1024K"},
      {5242880, "5M"},    {1572864, "1.5M"},      {1073741824, "1G"},   {1342177280, "1.2G"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(ostrel::FormatUtil::FormatSize(bytes), shown) << bytes;
}

}  // namespace
}  // namespace gameplay
