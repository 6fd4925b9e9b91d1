/*
 * Connects the game to the publisher SDK in both directions. Outgoing calls from KestruneAndroid
 * first go through EnsureBound, which looks up the SDK classes, fetches the activity and makes
 * sure a receiver exists, and then reach the helper class over the native bridge. Incoming
 * messages are matched by name in messageMethods, land in a Notify method of KestruneManager and
 * are raised as events. Events and the current manager live in the process-wide Hub, the binding
 * in TheBinding().
 */
#include "host/platform/kestrune.h"

#include <array>

#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "host/core/instances.h"
#include "host/platform/log_text.h"
#include "host/platform/native_bridge.h"
#include "host/platform/platform_settings.h"
#include "host/platform/simulated_device.h"

namespace {

using ostrel::CurrentNativeBridge;
using ostrel::NativeArgs;
using ostrel::NativeObject;
using ostrel::NativeType;
using ostrel::NativeValue;

// Events and the instance: process-wide, emptied by the test reset.
struct Hub {
  KestruneManager::SdkEvent init, login, logout, rewardVideo;
  // Set by Awake and cleared by OnDestroy of the same manager, or by the process reset.
  engine::Ref<KestruneManager> instance;
};

// Never destroyed: subscribers may unsubscribe in their own static destruction.
Hub& TheHub() {
  static Hub* const hub = [] {
    auto* h = new Hub;
    // The hook calls TheHub() itself, so it must not run before this initializer has finished. It
    // empties the hub in place, which keeps references to the events valid.
    engine::ProcessReset::AddHook(h, [] {
      Hub& x = TheHub();
      x.init.Clear();
      x.login.Clear();
      x.logout.Clear();
      x.rewardVideo.Clear();
      x.instance = {};
    });
    return h;
  }();
  return *hub;
}

// What the first use of the bridge class bound; main thread.
struct Bound {
  bool done = false;
  // Meaningful only once done is true; the calls that need the activity pass it as their first
  // argument.
  NativeObject activity;
};

Bound& TheBinding() { return ostrel::InstanceSlot<Bound>::Get(); }

// The result type is part of the lookup: NativeRegistryBridge refuses a call whose result or
// argument types differ from the registered ones.
NativeValue Helper(const std::string& method, NativeType result, const NativeArgs& args) {
  return CurrentNativeBridge()->CallStatic(KestruneAndroid::kHelperClass, method, result, args);
}

void Raise(KestruneManager::SdkEvent& event, const char* name, const std::string& json) {
  // A failing subscriber is logged; the others still run.
  event.InvokeEach(
      [name](std::exception_ptr e) {
        // An exception_ptr cannot be inspected directly, so it is thrown again here to reach its
        // message. The last handler takes what does not derive from std::exception.
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          engine::Log::Error(std::string("Kestrune ") + name + ": a handler failed: " + x.what());
        } catch (...) {
          engine::Log::Error(std::string("Kestrune ") + name + ": a handler failed");
        }
      },
      json);
}

}  // namespace

std::string KestruneContent::PRODUCT_ID() { return ostrel::PlatformSettings::Current().productId; }

KestruneManager* KestruneManager::Instance() { return TheHub().instance.get(); }
KestruneManager::SdkEvent& KestruneManager::SDKInitEvent() { return TheHub().init; }
KestruneManager::SdkEvent& KestruneManager::LoginGameEvent() { return TheHub().login; }
KestruneManager::SdkEvent& KestruneManager::LogoutGameEvent() { return TheHub().logout; }
KestruneManager::SdkEvent& KestruneManager::RewardVideoADEvent() { return TheHub().rewardVideo; }

void KestruneManager::Awake() {
  Hub& hub = TheHub();
  // The first living manager keeps the place; a later one does not push it out.
  if (!hub.instance) hub.instance = engine::Ref<KestruneManager>(this);
  // Only an object without a parent is marked to survive a scene change.
  if (!gameObject()->parentObject()) engine::Object::DontDestroyOnLoad(gameObject());
}

void KestruneManager::OnDestroy() {
  Hub& hub = TheHub();
  // A surplus manager that is destroyed must not clear the entry of the registered one.
  if (hub.instance.get() == this) hub.instance = {};
}

void KestruneManager::NotifyInitFinish(const std::string& json) {
  engine::Log::Info("<---------!@#> SDK InitFinish json=" + ostrel::LogText(json));
  Raise(SDKInitEvent(), "NotifyInitFinish", json);
}
void KestruneManager::NotifyLogin(const std::string& json) { Raise(LoginGameEvent(), "NotifyLogin", json); }
void KestruneManager::NotifyLogout(const std::string& json) { Raise(LogoutGameEvent(), "NotifyLogout", json); }
void KestruneManager::NotifyRewardVideoAD(const std::string& json) {
  Raise(RewardVideoADEvent(), "NotifyRewardVideoAD", json);
}

// Maps the message names used by the SDK to the handlers. The array is static because the returned
// span only points at it. The casts hold because this table is given out by KestruneManager
// objects alone.
std::span<const engine::MessageReceiver::Method> KestruneManager::messageMethods() const {
  static const std::array<Method, 4> methods{{
      {"NotifyInitFinish", [](MessageReceiver& r, const std::string& t) { static_cast<KestruneManager&>(r).NotifyInitFinish(t); }},
      {"NotifyLogin", [](MessageReceiver& r, const std::string& t) { static_cast<KestruneManager&>(r).NotifyLogin(t); }},
      {"NotifyLogout", [](MessageReceiver& r, const std::string& t) { static_cast<KestruneManager&>(r).NotifyLogout(t); }},
      {"NotifyRewardVideoAD",
       [](MessageReceiver& r, const std::string& t) { static_cast<KestruneManager&>(r).NotifyRewardVideoAD(t); }},
  }};
  return methods;
}

// Relies on Awake to enter the new manager into the hub; from then on, further calls do nothing.
void KestruneBase::InitManager() {
  if (KestruneManager::Instance()) return;
  auto* go = engine::GameObject::Create(KestruneContent::kReceiverName);
  go->AddComponent<KestruneManager>();
}

void KestruneAndroid::EnsureBound() {
  Bound& b = TheBinding();
  // The flag is set last, so an exception at any step leaves it false and the next use repeats the
  // whole sequence.
  if (!b.done) {
    auto bridge = CurrentNativeBridge();
    bridge->FindClass(kGameClass);
    bridge->FindClass(kDefineClass);
    bridge->FindClass(kHelperClass);
    const NativeValue activity = bridge->GetStaticField(ostrel::SimulatedDevice::kPlayerClass,
                                                        ostrel::SimulatedDevice::kActivityField, NativeType::Object);
    // The SDK reads its message target from this field, so it must carry the same name InitManager
    // gives the object.
    bridge->SetStaticField(kDefineClass, kReceiverField, std::string(KestruneContent::kReceiverName));
    // Throws if the field holds no object, which also leaves the binding undone.
    b.activity = std::get<NativeObject>(activity);
    b.done = true;
  }
  // Also after the receiver was destroyed, so notifications find one again.
  InitManager();
}

void KestruneAndroid::Initialize() {
  EnsureBound();
  engine::Log::Info("<---------!@#> 初始化");
}

void KestruneAndroid::InitializeSdk() {
  EnsureBound();
  engine::Log::Info("<---------!@#> 初始化sdk");
  auto bridge = CurrentNativeBridge();
  // The game instance is read anew on each call, unlike the activity, which was kept at binding.
  // "init" receives it before the SDK start below is requested.
  const NativeValue game = bridge->GetStaticField(kGameClass, "Instance", NativeType::Object);
  Helper("init", NativeType::Void, {game});
  Helper("callInitSDK", NativeType::Void, {TheBinding().activity, KestruneContent::PRODUCT_ID()});
}

void KestruneAndroid::Login() {
  EnsureBound();
  Helper("callLogin", NativeType::Void, {TheBinding().activity, std::string()});
}

void KestruneAndroid::Logout() {
  EnsureBound();
  Helper("callLogout", NativeType::Void, {TheBinding().activity, std::string()});
}

void KestruneAndroid::SetGameRole(const std::string& roleInfo) {
  EnsureBound();
  // The SDK function is chosen by name through a general entry point. Its text result is not used,
  // but the type must still be named for the bridge to find the method.
  Helper("callAnyFunction", NativeType::String, {TheBinding().activity, std::string("setGameRole"), roleInfo});
}

void KestruneAndroid::LoadAd() {
  EnsureBound();
  Helper("callLoadAd", NativeType::Void, {});
}

bool KestruneAndroid::HasRewardedVideo() {
  EnsureBound();
  // The Bool requested from the bridge is what makes this get valid; another type in the value
  // would throw.
  return std::get<bool>(Helper("callHasRewardVideoAd", NativeType::Bool, {}));
}

void KestruneAndroid::ShowRewardVideoAd() {
  EnsureBound();
  Helper("callShowRewardVideoAd", NativeType::Void, {});
}

void KestruneAndroid::ShowFloat(bool isLeft) {
  EnsureBound();
  // The general entry point takes text, so the flag travels as the word "True" or "False".
  Helper("callAnyFunction", NativeType::String,
         {TheBinding().activity, std::string("showFloat"), std::string(isLeft ? "True" : "False")});
}
