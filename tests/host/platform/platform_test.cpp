// The device services: vibration, toasts, the store page, restart, ids.
#include <gtest/gtest.h>

#include <limits>

#include "engine/io/application_info.h"
#include "engine/io/player_prefs.h"
#include "host/platform/platform.h"
#include "host/platform/platform_settings.h"
#include "tests/host/platform/platform_fixture.h"

namespace ostrel {
namespace {

class Device : public testing::PlatformTest {
 protected:
  // Steps the application until its game time has reached t.
  void At(double t) {
    while (app->time() + 1e-9 < t) app->Step(static_cast<float>(std::min(0.01, t - app->time())));
  }
  // Installs a whole new settings object, so a field not set here has its default value, whatever
  // an earlier call installed.
  void UsePackage(const std::string& id) {
    PlatformSettings s;
    s.packageId = id;
    s.iosStoreLink = "https://apps.apple.com/app/id123";
    PlatformSettings::Set(std::make_shared<PlatformSettings>(s));
  }
};

// The platform is built lazily by the first instance() call. The recorded bridge texts also fix
// the order: the notifier is constructed first, then the activity is stored.
TEST_F(Device, FirstAccessMakesTheNotifierAndHandsTheActivityToTheGameTool) {
  Platform& p = Platform::instance();
  EXPECT_NE(dynamic_cast<AndroidPlatform*>(&p), nullptr);
  EXPECT_EQ(sim().device().notifiers(), 1);
  EXPECT_EQ(bridge().callTexts(), (std::vector<std::string>{"new LocalNotifier(Activity@1)",
                                                            "GameTool.sCurrentActivity = Activity@1"}));
  p.Init();  // the notifier is kept
  EXPECT_EQ(sim().device().notifiers(), 1);
}

// The calls fall at the start, at 0.05 s and at 0.11 s. The second comes too soon and is dropped
// and the third goes through, which puts the limit between those two gaps.
TEST_F(Device, VibrationIsRateLimitedOnGameTime) {
  Platform& p = Platform::instance();
  p.Vibrate();
  At(0.05);
  p.Vibrate();
  At(0.11);
  p.Vibrate();
  const auto v = sim().device().vibrations();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].ms, 35);
  EXPECT_EQ(v[0].amplitude, 5);
  // The tolerance absorbs rounding, because the time is reached through many float steps.
  EXPECT_NEAR(v[1].gameTime, 0.11, 1e-3);
  // Paused, game time stands still: the limit holds however long it lasts.
  app->SetTimeScale(0);
  // Thirty frames are half a second of real steps, well past the limit, yet game time stays near
  // 0.11 and the next call is still refused.
  Frames(30);
  p.Vibrate();
  EXPECT_EQ(sim().device().vibrations().size(), 2u);
}

TEST_F(Device, DisabledVibrationDoesNothing) {
  Platform& p = Platform::instance();
  p.set_enableVibrate(false);
  p.Vibrate();
  EXPECT_TRUE(sim().device().vibrations().empty());
}

TEST_F(Device, VibrationSettingsAreHeldInRange) {
  Platform& p = Platform::instance();
  // Zero and negative durations fall back to the default of 35, while positive ones pass
  // unchanged, even 500.
  const std::vector<std::pair<int, int>> ms = {{0, 35}, {-3, 35}, {1, 1}, {500, 500}};
  for (auto [in, out] : ms) {
    p.SetVibrateMs(in);
    EXPECT_EQ(p.VibrateMs(), out) << in;
  }
  // The amplitude is clamped to 1..255 instead: 300 becomes 255, and 0 becomes 1 rather than the
  // default of 5.
  const std::vector<std::pair<int, int>> amp = {{300, 255}, {0, 1}, {-1, 1}, {128, 128}, {255, 255}};
  for (auto [in, out] : amp) {
    p.SetVibrateAmplitude(in);
    EXPECT_EQ(p.VibrateAmplitude(), out) << in;
  }
  p.SetVibrateMs(50);
  p.SetVibrateAmplitude(200);
  p.Vibrate();
  EXPECT_EQ(sim().device().vibrations().at(0).ms, 50);
  EXPECT_EQ(sim().device().vibrations().at(0).amplitude, 200);
}

TEST_F(Device, NotificationIdsCountFromOneAndWrap) {
  // The cast is valid because instance() yields an AndroidPlatform here, as the first test checks.
  auto& p = static_cast<AndroidPlatform&>(Platform::instance());
  EXPECT_EQ(p.NewID(), 1);
  EXPECT_EQ(p.NewID(), 2);
  EXPECT_EQ(p.NewID(), 3);
  // The stored value is the next id to hand out, so after 1, 2 and 3 it reads 4.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("next_local_notify_id"), 4);
  // A stored value below 1 is treated as 1, so an id is never zero or negative.
  for (int stored : {0, -7, 1}) {
    engine::PlayerPrefs::SetInt("next_local_notify_id", stored);
    EXPECT_EQ(p.NewID(), 1) << stored;
  }
  // The largest id is still handed out. The counter then restarts at 1 instead of overflowing.
  engine::PlayerPrefs::SetInt("next_local_notify_id", std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(p.NewID(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(p.NewID(), 1);
  // The base operations only log.
  EXPECT_EQ(p.LocalNotify(60, "Energy", "full\nagain"), 0);
  // The line break in the message is logged as a backslash and an n, which keeps the entry on one
  // line.
  EXPECT_EQ(LogCount("notify Energy full\\nagain after 60"), 1);
}

TEST_F(Device, ToastsAndRestartsReachTheDeviceOnly) {
  Platform& p = Platform::instance();
  p.PopMsg("Saved!");
  p.RestartGame();
  EXPECT_EQ(sim().device().toasts(), (std::vector<std::string>{"Saved!"}));
  EXPECT_EQ(sim().device().restarts(), (std::vector<std::int32_t>{200}));
  EXPECT_EQ(LogCount("show PopMsg Saved!"), 1);
  EXPECT_EQ(LogCount("device:"), 0);  // echo is for desktop runs
  // PopMsg writes its own log line either way; the echo adds a second one from the device.
  sim().device().SetEchoToLog(true);
  p.PopMsg("Hi");
  EXPECT_EQ(LogCount("device: toast \"Hi\""), 1);
}

TEST_F(Device, TheStorePageOpensOnlyForAStrictPackageId) {
  UsePackage("com.example.game_2");
  Platform::instance().Rate();
  engine::ApplicationInfo::SetPlatform("android");
  RateShareUtil::GotoRate();
  engine::ApplicationInfo::SetPlatform("ios");
  RateShareUtil::GotoRate();
  engine::ApplicationInfo::SetPlatform("linux");
  RateShareUtil::GotoRate();
  // Four calls leave three URLs, in call order. The last is the link from the settings, passed on
  // unchanged.
  EXPECT_EQ(sim().device().openedUrls(),
            (std::vector<std::string>{"market://details?id=com.example.game_2",
                                      "https://play.google.com/store/apps/details?id=com.example.game_2",
                                      "https://apps.apple.com/app/id123"}));
  // A valid id has at least two parts joined by single dots, and a part may not start with a
  // digit. A trailing line break also counts as bad. The URL count staying at three shows that
  // nothing was opened.
  for (const char* bad : {"", "game", "com..x", "com.example;rm -rf ~", "com.example/../x", "1com.x", "com.x&y=1",
                          "com.x\n", ".com.x", "com.x."}) {
    UsePackage(bad);
    Platform::instance().Rate();
    EXPECT_EQ(sim().device().openedUrls().size(), 3u) << bad;
  }
  EXPECT_TRUE(Logged(engine::LogType::Error, "is not a package id"));
}

TEST_F(Device, NativeErrorsReachTheCaller) {
  SetNativeBridge(std::make_shared<NativeRegistryBridge>());  // a device without the classes
  EXPECT_THROW(Platform::instance(), NativeCallError);
  // Null brings back a usable bridge, otherwise the access below would throw as well.
  SetNativeBridge(nullptr);
  EXPECT_NO_THROW(Platform::instance());  // tried again on the next access
}

}  // namespace
}  // namespace ostrel
