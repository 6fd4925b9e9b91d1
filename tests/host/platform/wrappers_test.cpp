// The SDK wrappers: the notification table, subscriptions, analytics.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host/boot/boot_services.h"
#include "host/core/log_system.h"
#include "host/platform/analyse_sdk.h"
#include "host/platform/analytics.h"
#include "engine/runtime/platform_messages.h"
#include "host/platform/kestrune.h"
#include "host/platform/platform_settings.h"
#include "host/platform/sdk_boot.h"
#include "host/platform/sdk_wrappers.h"
#include "tests/host/platform/platform_fixture.h"

namespace gameplay {
namespace {

// Collects what the wrappers report to their callbacks, each entry written as name, bar, payload.
class Wrappers : public ostrel::testing::PlatformTest {
 protected:
  // Points a wrapper's callback at the shared list. Wrappers recorded together therefore keep
  // their common order, which the Init test compares.
  std::vector<std::string> Record(SDKCallBack& cb) {
    cb = [this](std::string name, std::string payload) { calls.push_back(name + "|" + payload); };
    return calls;
  }
  std::vector<std::string> calls;
};

// Feeds notifications straight into the handler, without the bridge or a frame, and checks
// callback and log for each.
TEST_F(Wrappers, TheRewardedVideoNotificationTable) {
  struct Case {
    std::string json;
    std::string callback;  // empty: none
    std::string logLine;   // empty: no handler line
  };
  // Event types match exactly, so upper case is ignored, as is a type that is missing or not a
  // string. A missing msg is not an error: the callback gets an empty payload.
  const std::vector<Case> cases = {
      {R"({"eventType":"ad_video_cached","msg":"x"})", "EventsOfRewardedVideoLoaded|x", "AAAAA RewardedVideoLoadedResponseEvent"},
      {R"({"eventType":"ad_error","msg":"no fill"})", "EventsOfRewardedVideoFailed|no fill", "AAAAA RewardedVideoFailedResponseEvent"},
      {R"({"eventType":"ad_video_show","msg":"p"})", "EventsOfRewardedVideoShow|p", "AAAAA RewardedVideoShowResponseEvent"},
      {R"({"eventType":"ad_video_reward","msg":"p"})", "EventsOfRewardedVideoReceived|p",
       "AAAAA RewardedVideoReceivedRewardResponseEvent"},
      {R"({"eventType":"ad_close","msg":""})", "EventsOfRewardedVideoClosed|", "AAAAA RewardedVideoClosedResponseEvent"},
      {R"({"eventType":"ad_close"})", "EventsOfRewardedVideoClosed|", "AAAAA RewardedVideoClosedResponseEvent"},
      {R"({"eventType":"ad_video_complete","msg":"p"})", "", ""},
      {R"({"eventType":"ad_load","msg":"p"})", "", ""},
      {R"({"eventType":"AD_CLOSE","msg":"p"})", "", ""},
      {R"({"msg":"p"})", "", ""},
      {R"({"eventType":5,"msg":"p"})", "", ""},
  };
  auto& ads = AdvertisingSDK::GetInstance();
  Record(ads.callBackDelegate);
  for (const auto& c : cases) {
    // Both records are emptied for each case, so the counts below belong to this notification
    // alone.
    calls.clear();
    ClearLog();
    ads.RewardVideoADResponseEvent(c.json);
    EXPECT_EQ(calls, c.callback.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.callback}) << c.json;
    // The raw notification is logged even when no handler takes it.
    EXPECT_EQ(LogCount("--->> RewardVideoADResponseEvent " + c.json), 1) << c.json;
    // Counts the prefix the handler lines share, so a second handler running for the same event
    // would show up.
    EXPECT_EQ(LogCount("AAAAA Rewarded"), c.logLine.empty() ? 0 : 1) << c.json;
    if (!c.logLine.empty()) {
      EXPECT_EQ(LogCount(c.logLine), 1) << c.json;
    }
  }
  // Failures: no callback, the error reaches the caller.
  for (const char* bad : {"{not json", "[1,2]", R"({"eventType":"ad_close","msg":{"a":1}})"}) {
    calls.clear();
    // The three inputs are broken JSON, an array where an object is needed, and a msg that is an
    // object instead of text.
    EXPECT_THROW(ads.RewardVideoADResponseEvent(bad), engine::FormatError) << bad;
    EXPECT_TRUE(calls.empty()) << bad;
  }
  // No callback set: the handler still logs, nothing is called.
  ads.callBackDelegate = nullptr;
  ClearLog();
  ads.RewardVideoADResponseEvent(R"({"eventType":"ad_close","msg":""})");
  EXPECT_EQ(LogCount("AAAAA RewardedVideoClosedResponseEvent"), 1);
}

// Messages wait in a queue until a frame delivers them, so the test sends first and checks after
// Frames(1).
TEST_F(Wrappers, InitTwiceSubscribesOnceSoARewardIsGrantedOnce) {
  KestruneAndroid::Initialize();
  auto& ads = AdvertisingSDK::GetInstance();
  auto& login = LoginSDK::GetInstance();
  Record(ads.callBackDelegate);
  Record(login.callBackDelegate);
  // Before Init, nothing is subscribed: dropped without error.
  engine::PlatformMessages::SendMessage("Kestrune", "NotifyRewardVideoAD", R"({"eventType":"ad_video_reward","msg":"r"})");
  Frames(1);
  EXPECT_TRUE(calls.empty());
  // Scripts may initialise again. A second subscription would call the handler twice for one
  // reward.
  for (int i = 0; i < 2; ++i) {
    ads.Init();
    login.Init();
  }
  EXPECT_EQ(KestruneManager::RewardVideoADEvent().size(), 1u);
  engine::PlatformMessages::SendMessage("Kestrune", "NotifyRewardVideoAD", R"({"eventType":"ad_video_reward","msg":"r"})");
  // Placed between good messages: its failure is caught and logged during delivery, and the two
  // messages after it still arrive.
  engine::PlatformMessages::SendMessage("Kestrune", "NotifyRewardVideoAD", "{broken");
  engine::PlatformMessages::SendMessage("Kestrune", "NotifyInitFinish", R"({"state":2})");
  engine::PlatformMessages::SendMessage("Kestrune", "NotifyLogin", R"({"code":0,"token":"secret-token-1234"})");
  Frames(1);
  // Callbacks come in sending order across both wrappers, and the login payload reaches the script
  // whole, token included.
  EXPECT_EQ(calls, (std::vector<std::string>{"EventsOfRewardedVideoReceived|r", R"(EventsOfSDKInitResult|{"state":2})",
                                             R"(EventsOfLoginResult|{"code":0,"token":"secret-token-1234"})"}));
  EXPECT_TRUE(Logged(engine::LogType::Error, "NotifyRewardVideoAD: a handler failed"));
  EXPECT_EQ(LogCount("<---------!@#> LoginSDK GameInitResponseEvent {\"state\":2}"), 1);
  // The login answer carries a token: never in the log above debug.
  EXPECT_EQ(LogCount("secret-token"), 0);
  // Only the length is logged: the JSON text sent above is 38 bytes long.
  EXPECT_EQ(LogCount("<---------!@#> LoginSDK GameLoginResponseEvent (38 bytes)"), 1);
}

// Calls the handler directly, so an exception leaving the script callback would reach the test. It
// has to end as an error line that names the event and carries the message.
TEST_F(Wrappers, ACallbackThatThrowsIsLoggedAndGoesNoFurther) {
  auto& ads = AdvertisingSDK::GetInstance();
  ads.callBackDelegate = [](std::string, std::string) { throw std::runtime_error("script error"); };
  EXPECT_NO_THROW(ads.RewardedVideoClosedResponseEvent("x"));
  EXPECT_TRUE(Logged(engine::LogType::Error, "SDK callback EventsOfRewardedVideoClosed failed: script error"));
}

TEST_F(Wrappers, SecretsAndPersonalDataAreMaskedInTheLog) {
  auto& login = LoginSDK::GetInstance();
  login.RedeemConsume("GIFT-CODE-7781-ABCD", "ch1", nullptr);
  login.FeedBackSubmit("it crashes", "player@example.com", "v1", nullptr);
  sim().device().SetDeviceUniqueIdentifier("device-id-000-9876");
  // Masking affects the log only; the caller still gets the full id.
  EXPECT_EQ(ArchiveSDK::GetInstance().GetDeviceId(), "device-id-000-9876");
  // The mask keeps the last four characters, so the code ends in ABCD and the address in .com.
  EXPECT_EQ(LogCount("AAAAA RedeemConsume redeemcode: ****ABCD, channel:ch1"), 1);
  EXPECT_EQ(LogCount("AAAAA FeedBackSubmit msg:it crashes, connect:****.com, docInfov1"), 1);
  EXPECT_EQ(LogCount("ArchiveSDK GetDeviceId ****9876"), 1);
  // Searches the whole captured log, so a leak through some other line would fail too.
  for (const char* secret : {"GIFT-CODE", "player@", "device-id"}) EXPECT_EQ(LogCount(secret), 0) << secret;
}

TEST_F(Wrappers, LoginCallsReachTheBridge) {
  auto& login = LoginSDK::GetInstance();
  KestruneAndroid::Initialize();
  // Drops the calls made by Initialize, so the indexes below start at SDKInit.
  bridge().ClearCalls();
  login.SDKInit();
  login.GameLogin();
  login.SetGameRole(R"({"name":"hero"})");
  login.ShowFloat(true);
  LoginSDK::HideFloat();
  const auto calls = bridge().callTexts();
  // Calls and wrapper methods do not pair up one to one. SDKInit and GameLogin make the first
  // three, ending with callLogin, and HideFloat adds none.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2], "SDKHelper.callLogin(Activity@1, \"\")");
  // The role JSON is passed on as it is. The call text does not escape its inner quotes.
  EXPECT_EQ(calls[3], "SDKHelper.callAnyFunction(Activity@1, \"setGameRole\", \"{\"name\":\"hero\"}\")");
  // The bool crosses the bridge as text, with a capital letter.
  EXPECT_EQ(calls[4], "SDKHelper.callAnyFunction(Activity@1, \"showFloat\", \"True\")");
}

TEST_F(Wrappers, FrameRateReportsFallIntoTheirBuckets) {
  sim().device().SetDeviceModel("Pixel 7");
  // Buckets are ten frames wide and the lower bound belongs to the higher one: 9 is in the first,
  // 10 in the second. From 30 upwards all is the fourth, and a negative average counts as the
  // first.
  const std::vector<std::pair<int, const char*>> cases = {{0, "fps_average_battle_1"},  {9, "fps_average_battle_1"},
                                                          {10, "fps_average_battle_2"}, {19, "fps_average_battle_2"},
                                                          {20, "fps_average_battle_3"}, {29, "fps_average_battle_3"},
                                                          {30, "fps_average_battle_4"}, {-5, "fps_average_battle_1"}};
  for (const auto& [avg, key] : cases) {
    // Emptied each round, so exactly one record must come from the call below.
    ostrel::Analytics().Clear();
    AnalyseSDK::EventFPS(3, avg);
    const auto r = ostrel::Analytics().records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].key, key) << avg;
    EXPECT_EQ(r[0].label, "关卡:3, 机型:Pixel 7");
  }
  // Only the average of 30 reaches the fourth bucket, hence one line over the whole loop.
  EXPECT_EQ(LogCount("【打点信息】: Key: fps_average_battle_4 Str: 关卡:3, 机型:Pixel 7"), 1);
}

TEST_F(Wrappers, AnalyticsCallsAreRecordedAndWrittenAsJsonLines) {
  ostrel::PlatformSettings s;
  // With a key set, Init gives no warning about it. The key appears in the records only as its
  // last four characters, ****4567.
  s.analyticsAppKey = "0123456789abcdef01234567";
  s.analyticsChannel = "test";
  ostrel::PlatformSettings::Set(std::make_shared<ostrel::PlatformSettings>(s));
  AnalyseSDK::Init();
  AnalyseSDK::StartLevel(7);
  AnalyseSDK::FinishLevel("boss");
  AnalyseSDK::BuyItem("gem", 2, 0.5);
  AnalyseSDK::Event("shop", {{"tab", "gems"}});
  EXPECT_EQ(LogCount("AnalyseSDK: sdk init!"), 1);
  EXPECT_EQ(LogCount("AnalyseSDK: StartLevel 7"), 1);
  EXPECT_FALSE(Logged(engine::LogType::Warning, "analytics application key"));
  const std::string path = std::string(std::getenv("OSTREL_TEST_TMP") ? std::getenv("OSTREL_TEST_TMP") : "/tmp") +
                           "/analytics-test.jsonl";
  // Removes the file of an earlier run, so the lines read back come from this one.
  std::remove(path.c_str());
  ostrel::Analytics().WriteJsonLines(path);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // One JSON object per line, in call order. A numeric level becomes a string key just like a
  // named one, and the price 0.5 is written in exponent form as 5E-1.
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"kind":"start","key":"****4567","label":"test"})",
                                             R"({"kind":"level_start","key":"7"})",
                                             R"({"kind":"level_finish","key":"boss"})",
                                             R"({"kind":"buy","key":"gem","amount":2,"price":5E-1})",
                                             R"({"kind":"event","key":"shop","attributes":{"tab":"gems"}})"}));
}

TEST_F(Wrappers, ExceptionTextsLoseTheirFoldersAndAreCut) {
  // Paths with slashes and with backslashes are both reduced to the file name, while the line
  // number after it and the text around it stay.
  EXPECT_EQ(AnalyseSDK::ExceptionText("NullReference at /home/dev/game/lua/ui/Shop.lua:12 (C:\\Users\\ann\\x.cs)"),
            "NullReference at Shop.lua:12 (x.cs)");
  const std::string longText(1000, 'a');
  EXPECT_EQ(AnalyseSDK::ExceptionText(longText).size(), AnalyseSDK::kMaxExceptionText);
  std::string cjk;
  // Each character is three bytes in UTF-8, so the text is 600 bytes long. A result size that is a
  // multiple of three means the cut did not split a character.
  for (int i = 0; i < 200; ++i) cjk += "错";
  const std::string cut = AnalyseSDK::ExceptionText(cjk);
  EXPECT_LE(cut.size(), AnalyseSDK::kMaxExceptionText);
  EXPECT_EQ(cut.size() % 3, 0u);  // whole characters
  // Reporting an exception applies the same clean-up before the record is stored.
  AnalyseSDK::EventException("boom in /srv/app/main.cpp");
  EXPECT_EQ(ostrel::Analytics().records().back().label, "boom in main.cpp");
  EXPECT_EQ(ostrel::Analytics().records().back().key, "EXCEPTION_INFO");
}

TEST_F(Wrappers, ExceptionReportsFromManyThreadsAreAllRecorded) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // Four threads with 250 reports each must give 1000 records; one lost to a race would lower
      // the count.
      for (int i = 0; i < 250; ++i) AnalyseSDK::EventException("error " + std::to_string(i));
    });
  // The records are read only after every thread has finished.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ostrel::Analytics().records().size(), 1000u);
}

}  // namespace
}  // namespace gameplay

namespace gameplay {
namespace {

// Checks the service that start-up installs, both for being safe to repeat and for the order of
// its first run as seen in the log.
TEST_F(Wrappers, StartUpInstallsTheSdkServiceWhichInitialisesInOrder) {
  InstallSdk();
  auto& services = BootServices::instance();
  ASSERT_NE(services.sdk, nullptr);
  // The list of missing services must no longer name the SDK once it is installed.
  for (const auto& name : services.Missing()) EXPECT_NE(name, "SDK");
  services.sdk->Init();
  services.sdk->Init();  // scripts may run InitManager.Init again
  ASSERT_NE(KestruneManager::Instance(), nullptr);
  // Each event still has one subscriber after two Init calls.
  EXPECT_EQ(KestruneManager::RewardVideoADEvent().size(), 1u);
  EXPECT_EQ(KestruneManager::SDKInitEvent().size(), 1u);
  EXPECT_EQ(KestruneManager::LoginGameEvent().size(), 1u);
  // One copy of the log serves all comparisons, so the positions refer to the same list.
  const auto log = Log();
  // Gives the position of the first line containing the text, so the repeated Init does not
  // disturb the order. A line that is not found ranks behind all others.
  auto at = [&](const std::string& line) {
    return std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; }) -
           log.begin();
  };
  EXPECT_LT(at("<---------!@#> 初始化"), at("AnalyseSDK: sdk init!"));
  // Analytics has to be running before the completion event is reported, and that event precedes
  // the set-up of the ad and login wrappers.
  EXPECT_LT(at("AnalyseSDK: sdk init!"), at("【打点信息】: Key: sdk_init_complete"));
  EXPECT_LT(at("【打点信息】: Key: sdk_init_complete"), at("AAAAA AdvertisingSDK   Init"));
  EXPECT_LT(at("AAAAA AdvertisingSDK   Init"), at("<---------!@#> LoginSDK 初始化"));
  // Collected exceptions may come from any thread.
  std::thread([&] { services.sdk->ReportException("failed at /opt/game/Main.lua:3"); }).join();
  // The thread was joined above, so its record is already there, with the folder stripped from the
  // path.
  EXPECT_EQ(ostrel::Analytics().records().back().label, "failed at Main.lua:3");
}

}  // namespace
}  // namespace gameplay
