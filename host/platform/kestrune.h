#pragma once
// The host's side of the publisher SDK: named static calls into the SDK's
// utility class through the native-call bridge, and the receiver object to
// which the SDK sends its results as JSON text.
//
// The four events live in one process-wide hub, not on the receiver
// component, so subscriptions survive the receiver's replacement; adding and
// removing handlers is safe from any thread, raising them is main-thread
// work (the message delivery).
#include <span>
#include <string>

#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/runtime/platform_messages.h"

struct KestruneContent {
  // The object the SDK addresses its messages to.
  static constexpr const char* kReceiverName = "Kestrune";
  // The publisher's product id, a build setting.
  static std::string PRODUCT_ID();
};

class KestruneManager : public engine::Component, public engine::MessageReceiver {
 public:
  using SdkEvent = engine::Event<const std::string&>;

  // The first manager created while none is alive; null once it is destroyed.
  static KestruneManager* Instance();

  static SdkEvent& SDKInitEvent();
  static SdkEvent& LoginGameEvent();
  static SdkEvent& LogoutGameEvent();
  static SdkEvent& RewardVideoADEvent();

  void Awake() override;
  void OnDestroy() override;

  void NotifyInitFinish(const std::string& json);
  void NotifyLogin(const std::string& json);
  void NotifyLogout(const std::string& json);
  void NotifyRewardVideoAD(const std::string& json);

  std::span<const Method> messageMethods() const override;
};

class KestruneBase {
 public:
  // Creates the receiver object "Kestrune" with its manager unless a manager is alive.
  static void InitManager();
};

class KestruneAndroid : public KestruneBase {
 public:
  static constexpr const char* kGameClass = "SDKTalvekGame";
  static constexpr const char* kDefineClass = "SDKDefine";
  static constexpr const char* kHelperClass = "SDKHelper";
  static constexpr const char* kReceiverField = "RECEIVER_NAME";

  static void Initialize();
  static void InitializeSdk();
  static void WithLogDebug(bool isDebug) { (void)isDebug; }
  static void Login();
  static void Logout();
  static void SetGameRole(const std::string& roleInfo);
  static void LoadAd();
  static bool HasRewardedVideo();
  static void ShowRewardVideoAd();
  static void ShowFloat(bool isLeft);
  static void HideFloat() {}

 private:
  // The class's first use: binds the SDK's classes and the activity, names
  // the receiver, creates the manager. A failed bind raises the bridge's
  // error and is tried again on the next use.
  static void EnsureBound();
};

class Kestrune : public KestruneAndroid {};
