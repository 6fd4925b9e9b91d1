// Scripts reach the platform and the SDK wrappers, and the SDK reaches the
// scripts' callback, end to end through the simulated SDK.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "host/platform/kestrune.h"
#include "lua/lua.h"
#include "tests/host/platform/platform_fixture.h"

namespace ostrel {
namespace {

class SdkScripts : public testing::PlatformTest {
 protected:
  // The Lua state goes first, while the application and the platform that scripts call into still
  // exist.
  void TearDown() override {
    env.reset();
    testing::PlatformTest::TearDown();
  }
  // Steps frames until a Lua expression is true. It is tested before the first step, so a
  // condition that already holds costs no frame. After ten seconds of real time it gives up and
  // returns false, which fails the test instead of hanging it.
  bool FramesUntil(const std::string& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!env->Eval<bool>("return " + condition)) {
      if (std::chrono::steady_clock::now() > end) return false;
      app->Step(1.0f / 60.0f);
      // Gives the SDK's worker thread real time to answer between frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Built with the fixture object, and so before SetUp runs.
  std::unique_ptr<lua::LuaEnv> env = std::make_unique<lua::LuaEnv>();
};

// The simulated SDK answers on a worker thread, and the test checks that the script's callback
// still runs on the main thread, in order, and in a later frame than the request.
TEST_F(SdkScripts, ARewardedVideoRunsEndToEndFromAWorkerThread) {
  SdkScenario s;
  s.thread = SdkScenario::Thread::Worker;
  sim().sdk().SetScenario(s);
  KestruneAndroid::Initialize();
  const auto mainThread = std::this_thread::get_id();
  // Lets the script compare threads itself. The main thread's id is captured by value.
  env->SetGlobal("isMainThread", std::function<bool()>([mainThread] { return std::this_thread::get_id() == mainThread; }));
  // The callback stores each event with its frame number. The last assert shows that loading does
  // not answer inside the call: the event list is still empty when LoadRewardedAd returns.
  env->DoString(R"(
    events = {}
    offMain = 0
    local ads = gameplay.AdvertisingSDK.GetInstance()
    ads:Init()
    ads.callBackDelegate = function(name, payload)
      events[#events + 1] = name .. ':' .. payload
      if not isMainThread() then offMain = offMain + 1 end
      frames = frames or {}
      frames[#frames + 1] = engine.Time.frameCount
    end
    assert(ads:HasRewardedVideoAd() == true)
    ads:LoadRewardedAd()
    loadFrame = engine.Time.frameCount
    assert(#events == 0)
  )");
  // The ad has to be reported as loaded before the script shows it.
  ASSERT_TRUE(FramesUntil("#events == 1"));
  env->DoString(R"(
    engine.Time.timeScale = 0  -- a paused game still gets its ad closed
    gameplay.AdvertisingSDK.instance:ShowRewardedVideoAd()
    showFrame = engine.Time.frameCount
    assert(#events == 1)
  )");
  // Showing adds three events to the loaded one: show, received and closed.
  ASSERT_TRUE(FramesUntil("#events == 4"));
  EXPECT_EQ(env->Eval<std::string>("return table.concat(events, '|')"),
            "EventsOfRewardedVideoLoaded:reward_video|EventsOfRewardedVideoShow:reward_video|"
            "EventsOfRewardedVideoReceived:reward_video|EventsOfRewardedVideoClosed:reward_video");
  // Strictly greater, because an answer must not arrive in the frame that asked for it.
  EXPECT_TRUE(env->Eval<bool>("return frames[1] > loadFrame and frames[2] > showFrame"));
  // Equality is allowed here, since one frame may deliver several answers.
  EXPECT_TRUE(env->Eval<bool>("return frames[2] <= frames[3] and frames[3] <= frames[4]"));
  EXPECT_EQ(env->Eval<int>("return offMain"), 0);
}

TEST_F(SdkScripts, LoginAndInitAnswersReachTheScriptWithTheirWholeJson) {
  KestruneAndroid::Initialize();
  // The literal needs its own delimiter: the token pattern contains a closing bracket followed by
  // a quote, which would end a plain raw string. The first callback records its name and then
  // fails, so the second event shows that one failing callback does not stop later ones. The two
  // FuncType asserts pin numbers that scripts can rely on.
  env->DoString(R"lua(
    got = {}
    local login = gameplay.LoginSDK.GetInstance()
    login:Init()
    login.callBackDelegate = function(name, payload)
      got[#got + 1] = name
      if name == 'EventsOfLoginResult' then
        token = payload:match('"token":"([^"]*)"')
      end
      if #got == 1 then error('a failing script callback') end
    end
    login:SDKInit()
    login:GameLogin()
    assert(gameplay.LoginSDK.FuncType.EventsOfLoginResult == 1)
    assert(gameplay.AdvertisingSDK.FuncType.EventsOfRewardedVideoClosed == 10)
  )lua");
  ASSERT_TRUE(FramesUntil("#got == 2"));
  EXPECT_EQ(env->Eval<std::string>("return table.concat(got, ',')"), "EventsOfSDKInitResult,EventsOfLoginResult");
  // Matched out of the payload, so the script received the JSON itself and not only the event
  // name.
  EXPECT_EQ(env->Eval<std::string>("return token"), "sim-token-3f9a7c21d4e8");
  EXPECT_TRUE(Logged(engine::LogType::Error, "SDK callback EventsOfSDKInitResult failed"));
}

TEST_F(SdkScripts, ScriptsUseThePlatformAndAnalytics) {
  // Property writes go through the same range rules as the C++ setters: 0 reads back as 35 and 300
  // as 255. StartLevel takes a number or a string. The pcall passes text where a number is
  // expected.
  env->DoString(R"(
    local p = ostrel.Platform.instance
    p.VibrateMs = 0
    p.VibrateAmplitude = 300
    assert(p.VibrateMs == 35 and p.VibrateAmplitude == 255)
    p:Vibrate()
    p:PopMsg('hello')
    assert(p:LocalNotify(10, 't', 'm') == 0)
    gameplay.AnalyseSDK.StartLevel(3)
    gameplay.AnalyseSDK.StartLevel('boss')
    gameplay.AnalyseSDK.Event('shop', {tab = 'gems'})
    gameplay.AnalyseSDK.EventFPS(2, 45)
    deviceId = gameplay.ArchiveSDK.GetInstance():GetDeviceId()
    ok, err = pcall(p.LocalNotify, p, 'x', 't', 'm')
  )");
  EXPECT_EQ(sim().device().toasts(), std::vector<std::string>{"hello"});
  ASSERT_EQ(sim().device().vibrations().size(), 1u);
  EXPECT_EQ(sim().device().vibrations()[0].amplitude, 255);
  EXPECT_EQ(LogCount("AnalyseSDK: StartLevel 3"), 1);
  EXPECT_EQ(LogCount("AnalyseSDK: StartLevel boss"), 1);
  // An average of 45 lies in the open-ended top bucket, which starts at 30.
  EXPECT_EQ(LogCount("【打点信息】: Key: fps_average_battle_4"), 1);
  EXPECT_EQ(env->Eval<std::string>("return deviceId"), sim().device().deviceUniqueIdentifier());
  // The wrong argument type becomes a Lua error that pcall catches, so the rest of the script is
  // unaffected.
  EXPECT_FALSE(env->Eval<bool>("return ok"));
}

}  // namespace
}  // namespace ostrel
