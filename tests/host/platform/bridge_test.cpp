// The native-call bridge, the publisher SDK bridge's calls and the receiver.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/json.hpp>

#include "engine/assets/component_registry.h"
#include "engine/base/clock.h"
#include "engine/core/game_object.h"
#include "engine/runtime/platform_messages.h"
#include "host/platform/kestrune.h"
#include "host/platform/platform_settings.h"
#include "host/platform/sdk_boot.h"
#include "tests/host/platform/platform_fixture.h"

namespace ostrel {
namespace {

class Bridge : public testing::PlatformTest {
 protected:
  // The calls of one operation, without the first use's binding.
  std::vector<std::string> CallsOf(void (*op)()) {
    // Done before the list is cleared, so that op's own calls remain. The operations are plain
    // function pointers, so the lambdas in the table below cannot capture anything.
    KestruneAndroid::Initialize();
    bridge().ClearCalls();
    op();
    return bridge().callTexts();
  }
  // Every notification the receiver gets, by event.
  void Listen() {
    auto add = [this](KestruneManager::SdkEvent& e, const char* name) {
      e.Add(KestruneManager::SdkEvent::Handler::Keyed(name, [this, name](const std::string& json) {
        got.push_back(std::string(name) + " " + json);
      }));
    };
    add(KestruneManager::SDKInitEvent(), "init");
    add(KestruneManager::LoginGameEvent(), "login");
    add(KestruneManager::LogoutGameEvent(), "logout");
    add(KestruneManager::RewardVideoADEvent(), "ad");
  }
  std::vector<std::string> got;
};

TEST_F(Bridge, EachOperationMakesExactlyItsNativeCall) {
  struct Case {
    const char* name;
    void (*op)();
    std::vector<std::string> calls;
  };
  const std::string a = "Activity@1";
  const std::vector<Case> cases = {
      {"Login", [] { KestruneAndroid::Login(); }, {"SDKHelper.callLogin(" + a + ", \"\")"}},
      {"Logout", [] { KestruneAndroid::Logout(); }, {"SDKHelper.callLogout(" + a + ", \"\")"}},
      {"SetGameRole", [] { KestruneAndroid::SetGameRole(R"({"role":"x"})"); },
       {"SDKHelper.callAnyFunction(" + a + ", \"setGameRole\", \"{\"role\":\"x\"}\")"}},
      {"LoadAd", [] { KestruneAndroid::LoadAd(); }, {"SDKHelper.callLoadAd()"}},
      {"HasRewardedVideo", [] { EXPECT_TRUE(KestruneAndroid::HasRewardedVideo()); }, {"SDKHelper.callHasRewardVideoAd()"}},
      {"ShowRewardVideoAd", [] { KestruneAndroid::ShowRewardVideoAd(); }, {"SDKHelper.callShowRewardVideoAd()"}},
      {"ShowFloat(true)", [] { KestruneAndroid::ShowFloat(true); },
       {"SDKHelper.callAnyFunction(" + a + ", \"showFloat\", \"True\")"}},
      {"ShowFloat(false)", [] { KestruneAndroid::ShowFloat(false); },
       {"SDKHelper.callAnyFunction(" + a + ", \"showFloat\", \"False\")"}},
      {"HideFloat", [] { KestruneAndroid::HideFloat(); }, {}},
      {"WithLogDebug", [] { KestruneAndroid::WithLogDebug(true); }, {}},
      {"Initialize", [] { KestruneAndroid::Initialize(); }, {}},
  };
  // An empty list is a real expectation: HideFloat, WithLogDebug and a repeated Initialize must
  // not reach the native side.
  for (const auto& c : cases) EXPECT_EQ(CallsOf(c.op), c.calls) << c.name;
}

TEST_F(Bridge, FirstUseBindsTheClassesNamesTheReceiverAndCreatesTheManager) {
  PlatformSettings s;
  s.productId = "12345678901234567890123456789012";
  // Set before InitializeSdk, which passes the product id on as the last argument of callInitSDK.
  PlatformSettings::Set(std::make_shared<PlatformSettings>(s));
  KestruneAndroid::Initialize();
  // The native side learns the receiver's name through this field, so it must be the same as the
  // name of the game object checked below.
  EXPECT_EQ(bridge().callTexts(), (std::vector<std::string>{"SDKDefine.RECEIVER_NAME = \"Kestrune\""}));
  ASSERT_NE(KestruneManager::Instance(), nullptr);
  EXPECT_EQ(KestruneManager::Instance()->gameObject()->name(), "Kestrune");

  bridge().ClearCalls();
  KestruneAndroid::InitializeSdk();
  // Uses calls() because callTexts() leaves out field reads, and the first of the three steps
  // reads SDKTalvekGame.Instance. The object it returns is then the argument of init.
  const auto calls = bridge().calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].ToString(), "SDKTalvekGame.Instance");
  EXPECT_EQ(calls[1].ToString(), "SDKHelper.init(SDKTalvekGame@2)");
  EXPECT_EQ(calls[2].ToString(), "SDKHelper.callInitSDK(Activity@1, \"12345678901234567890123456789012\")");
}

TEST_F(Bridge, InitAnswersAFrameOrMoreLaterWithStateAndTime) {
  // The clock is fixed in milliseconds while the answer carries seconds: 1,700,000,000,000 / 1000
  // gives the date_time of 1700000000 expected below.
  engine::LocalClock::SetFixed(1'700'000'000'000);
  Listen();
  KestruneAndroid::InitializeSdk();
  // The answer comes neither inside the call nor in the first frame; it must have arrived by the
  // third.
  EXPECT_TRUE(got.empty());
  Frames(1);
  EXPECT_TRUE(got.empty());
  Frames(2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], R"(init {"state":2,"date_time":1700000000})");
  EXPECT_EQ(LogCount("<---------!@#> SDK InitFinish json={\"state\":2"), 1);
}

TEST_F(Bridge, TheBridgeRaisesItsErrorForMissingClassesAndSignatures) {
  NativeRegistryBridge& b = bridge();
  EXPECT_THROW(b.FindClass("NoSuchClass"), NativeCallError);
  EXPECT_THROW(b.CallStatic("SDKHelper", "callNothing", NativeType::Void, {}), NativeCallError);
  // Same name, other argument types or result type.
  EXPECT_THROW(b.CallStatic("SDKHelper", "callLoadAd", NativeType::Void, {std::int32_t{1}}), NativeCallError);
  // The method exists and takes no arguments, so the mismatch lies in the requested result type
  // alone.
  EXPECT_THROW(b.CallStatic("SDKHelper", "callHasRewardVideoAd", NativeType::String, {}), NativeCallError);
  EXPECT_THROW(b.GetStaticField("SDKDefine", "RECEIVER_NAME", NativeType::Int), NativeCallError);
  EXPECT_THROW(b.SetStaticField("SDKDefine", "RECEIVER_NAME", std::int32_t{3}), NativeCallError);
  // An empty object has no class in which a method could be looked up.
  EXPECT_THROW(b.Call(NativeObject{}, "PopMsg", NativeType::Void, {std::string("x")}), NativeCallError);
  try {
    b.CallStatic("SDKHelper", "callLogin", NativeType::Void, {std::string("a")});
    FAIL();
  } catch (const NativeCallError& e) {
    // The message gives the wanted signature next to the existing one, so a wrong argument list
    // can be told from a wrong name.
    EXPECT_STREQ(e.what(),
                 "no native method SDKHelper.callLogin(String) -> void; there is SDKHelper.callLogin(Object, String) -> void");
  }
  // Failed calls are recorded too (the listing leaves field reads out).
  EXPECT_EQ(b.callTexts().size(), 6u);
}

TEST_F(Bridge, ASecondManagerKeepsTheFirstAndADestroyedOneIsReplacedOnTheNextInit) {
  KestruneAndroid::Initialize();
  KestruneManager* first = KestruneManager::Instance();
  auto* other = engine::GameObject::Create("Kestrune");
  other->AddComponent<KestruneManager>();
  // The second component neither takes over nor removes the first.
  EXPECT_EQ(KestruneManager::Instance(), first);

  Listen();
  engine::Object::DestroyImmediate(first->gameObject());
  // The other manager is still alive here, yet it does not move up. A new one comes from the next
  // Initialize.
  EXPECT_EQ(KestruneManager::Instance(), nullptr);
  engine::Object::DestroyImmediate(other);
  KestruneAndroid::Initialize();
  ASSERT_NE(KestruneManager::Instance(), nullptr);
  // The subscriptions made before live on.
  KestruneAndroid::Login();
  // The login answer reaches a handler that was added before the old manager was destroyed, so
  // subscriptions do not belong to the component.
  Frames(3);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("login {\"code\":0", 0), 0u);
}

TEST_F(Bridge, AReceiverPlacedInTheSceneIsTheOneUsed) {
  // Registration comes first, because the component is then added by its name, as a scene would do
  // it.
  gameplay::RegisterPlatformTypes();
  auto* placed = engine::GameObject::Create("Kestrune");
  ASSERT_NE(engine::ComponentRegistry::Add(*placed, "KestruneManager"), nullptr);
  KestruneAndroid::Initialize();
  EXPECT_EQ(KestruneManager::Instance()->gameObject(), placed);
  engine::Object::DestroyImmediate(placed);
  // Find goes by name, so a second object called "Kestrune" would still turn up after the placed
  // one is gone.
  EXPECT_EQ(engine::GameObject::Find("Kestrune"), nullptr);  // no second receiver was made
}

TEST_F(Bridge, DeliveryDropsWhatNobodyTakesAndGoesOn) {
  KestruneAndroid::Initialize();
  Listen();
  KestruneManager::RewardVideoADEvent().Add(
      KestruneManager::SdkEvent::Handler([](const std::string& json) {
        // Fails for one text alone. The recorder still notes "ad boom", and the logout sent
        // afterwards must arrive as well.
        if (json == "boom") throw std::runtime_error("subscriber failed");
      }));
  using engine::PlatformMessages;
  PlatformMessages::SendMessage("Nobody", "NotifyLogin", "{}");
  PlatformMessages::SendMessage("Kestrune", "NotifyNothing", "{}");
  // The whole text is taken as an object name; it is not split at the slash to look for a child.
  PlatformMessages::SendMessage("Kestrune/child", "NotifyLogin", "{}");
  PlatformMessages::SendMessage("Kestrune", "NotifyRewardVideoAD", "boom");
  PlatformMessages::SendMessage("Kestrune", "NotifyLogout", R"({"code":0})");
  Frames(1);
  // Two of the five messages arrive, in the order they were sent; the other three leave a warning
  // each.
  EXPECT_EQ(got, (std::vector<std::string>{"ad boom", R"(logout {"code":0})"}));
  EXPECT_TRUE(Logged(engine::LogType::Warning, "no object named \"Nobody\""));
  EXPECT_TRUE(Logged(engine::LogType::Warning, "\"Kestrune\" has no message NotifyNothing"));
  EXPECT_TRUE(Logged(engine::LogType::Warning, "no object named \"Kestrune/child\""));
  EXPECT_TRUE(Logged(engine::LogType::Error, "Kestrune NotifyRewardVideoAD: a handler failed: subscriber failed"));
}

TEST_F(Bridge, WithoutAReceiverNameTheSdkSendsNothing) {
  // The SDK is called directly, without the bridge's first use.
  Listen();
  // The receiver's name is written by KestruneAndroid::Initialize, which this test leaves out, so
  // the SDK has nobody to address.
  KestruneBase::InitManager();
  bridge().CallStatic("SDKHelper", "callLoadAd", NativeType::Void, {});
  Frames(4);
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(Logged(engine::LogType::Warning, "simulated SDK: no receiver object was named"));
}

TEST_F(Bridge, ScenariosDriveTheAnswers) {
  SdkScenario s = SdkScenario::Parse(R"({"login": "cancel", "adLoad": "error", "adError": "timeout",
      "hasRewardedVideo": "loaded", "delayFrames": 2,
      "raw": [{"method": "NotifyRewardVideoAD", "text": "{not json", "frame": 2}]})",
                                     "test");
  // The scenario is in place before the first operation, so it shapes each answer below.
  sim().sdk().SetScenario(s);
  KestruneAndroid::Initialize();
  sim().sdk().Attach();
  Listen();
  EXPECT_FALSE(KestruneAndroid::HasRewardedVideo());
  KestruneAndroid::Login();
  KestruneAndroid::LoadAd();
  Frames(10);
  // A failed load still sends ad_load with an empty msg and then ad_error with the scenario's
  // text. The raw text is passed on as it is, although it is not valid JSON.
  EXPECT_EQ(got, (std::vector<std::string>{R"(login {"code":2,"msg":"login cancelled"})", "ad {not json",
                                           R"(ad {"eventType":"ad_load","msg":""})",
                                           R"(ad {"eventType":"ad_error","msg":"timeout"})"}));
  EXPECT_FALSE(KestruneAndroid::HasRewardedVideo());
}

TEST_F(Bridge, BadScenariosSayWhatIsWrong) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"[1]", "f: the scenario must be a JSON object"},
      {"{\"login\": \"maybe\"}", "f: \"login\" takes success, failure, cancel, not \"maybe\""},
      {"{\"thread\": 3}", "f: \"thread\" must be a text"},
      {"{\"delayFrames\": -1}", "f: \"delayFrames\" must be a whole number from 0 to 1000000"},
      {"{\"init\": \"x\"}", "f: \"init\" must be a JSON object"},
      {"{\"colour\": 1}", "f: unknown field \"colour\""},
      {"{\"raw\": [{\"text\": \"x\"}]}", "f: a \"raw\" entry needs a \"method\""},
  };
  for (const auto& [json, message] : cases) {
    try {
      // The second argument names the source and comes back at the start of each message, here as
      // "f: ".
      SdkScenario::Parse(json, "f");
      ADD_FAILURE() << json;
    } catch (const engine::FormatError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // Text that is not JSON at all raises the same type of error; its wording is not fixed here.
  EXPECT_THROW(SdkScenario::Parse("{bad", "f"), engine::FormatError);
}

TEST_F(Bridge, AWorkerThreadAnswersOnRealTimeAndTheMainThreadDelivers) {
  SdkScenario s;
  s.thread = SdkScenario::Thread::Worker;
  // With no frames to wait, the 0.02 seconds of real time alone space out the worker's answers.
  s.delayFrames = 0;
  s.delaySeconds = 0.02;
  sim().sdk().SetScenario(s);
  KestruneAndroid::Initialize();
  const auto main = std::this_thread::get_id();
  std::vector<std::string> events;
  bool offMain = false;
  KestruneManager::RewardVideoADEvent().Add(KestruneManager::SdkEvent::Handler([&](const std::string& json) {
    // Collects over all deliveries, so a single one on another thread is enough to fail the check
    // at the end.
    offMain |= std::this_thread::get_id() != main;
    events.push_back(boost::json::parse(json).at("eventType").as_string().c_str());
  }));
  app->SetTimeScale(0);  // paused: real time still runs
  KestruneAndroid::ShowRewardVideoAd();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The worker produces the answers but they are delivered in Frames, so the loop has to keep
  // ticking. After 5 seconds it gives up, and the comparison shows which events are missing.
  while (events.size() < 4 && std::chrono::steady_clock::now() < end) {
    Frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"ad_video_show", "ad_video_reward", "ad_video_complete", "ad_close"}));
  EXPECT_FALSE(offMain);
}

}  // namespace
}  // namespace ostrel
