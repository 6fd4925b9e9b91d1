/*
 * Gives scripts three shared objects for ads, login and archive, each with one callback they can
 * assign. Requests go straight to KestruneAndroid and return without an outcome, apart from the
 * query for a ready video. Outcomes arrive as KestruneManager events, which the ad and login
 * objects subscribe to in Init, so Init has to come before any request whose answer matters. Each
 * handler passes its payload to the callback with the name of a FuncType value, and a callback
 * that throws is logged rather than passed on.
 */
#include "host/platform/sdk_wrappers.h"

#include <boost/describe/enum_to_string.hpp>
#include <boost/json.hpp>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/platform/kestrune.h"
#include "host/platform/log_text.h"
#include "host/platform/simulated_device.h"
#include "lua/lua.h"

namespace gameplay {

namespace {

// The enumerator's own name is the text scripts receive, so renaming a FuncType value changes what
// they must compare with. A value without a described name gives "?".
template <class E>
const char* NameOf(E e) {
  return boost::describe::enum_to_string(e, "?");
}

// A script callback under a protected call.
void RaiseCallback(const SDKCallBack& cb, const char* funcName, const std::string& payload) {
  // With no callback assigned the event is dropped, not kept for later, so a script should assign
  // its callback before starting a request.
  if (!cb) return;
  // Whatever the callback throws ends here, so the handler that raised the event returns normally.
  // The second catch takes exceptions that don't derive from std::exception and have no text to
  // log.
  try {
    cb(funcName, payload);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("SDK callback ") + funcName + " failed: " + e.what());
  } catch (...) {
    engine::Log::Error(std::string("SDK callback ") + funcName + " failed");
  }
}

using SdkHandler = KestruneManager::SdkEvent::Handler;

}  // namespace

// ---- AdvertisingSDK ----

AdvertisingSDK& AdvertisingSDK::GetInstance() { return ostrel::InstanceSlot<AdvertisingSDK>::Get(); }

// Removes a handler bound to the same object and method as the one Init added. Without this the
// event would keep a handler to a destroyed object.
AdvertisingSDK::~AdvertisingSDK() {
  if (subscribed_)
    KestruneManager::RewardVideoADEvent().Remove(SdkHandler::Bind(this, &AdvertisingSDK::RewardVideoADResponseEvent));
}

void AdvertisingSDK::Init() {
  engine::Log::Info("AAAAA AdvertisingSDK   Init");
  // Once: a second subscription would grant every reward twice.
  if (subscribed_) return;
  KestruneManager::RewardVideoADEvent().Add(SdkHandler::Bind(this, &AdvertisingSDK::RewardVideoADResponseEvent));
  // Set after Add, so if Add throws, a later Init can still subscribe and the destructor has
  // nothing to remove.
  subscribed_ = true;
}

void AdvertisingSDK::ShowInterstitialAd() { engine::Log::Info("AAAAA ShowInterstitialAd"); }

// Asks the SDK on each call and keeps no copy, so the answer holds only for the moment of asking.
bool AdvertisingSDK::HasRewardedVideoAd() {
  const bool has = KestruneAndroid::HasRewardedVideo();
  engine::Log::Info(std::string("AAAAA HasRewardedVideoAd ") + (has ? "True" : "False"));
  return has;
}

// Returns before the outcome is known. Loaded or failed is reported through
// RewardVideoADResponseEvent, which needs Init to have subscribed.
void AdvertisingSDK::LoadRewardedAd() {
  engine::Log::Info("AAAAA LoadRewardedAd");
  KestruneAndroid::LoadAd();
}

// Returning from here says nothing about a reward; a script should grant one only on
// EventsOfRewardedVideoReceived.
void AdvertisingSDK::ShowRewardedVideoAd() {
  engine::Log::Info("AAAAA ShowRewardedVideoAd");
  KestruneAndroid::ShowRewardVideoAd();
}

// Turns one JSON notification into one callback. {"eventType":"ad_video_reward","msg":"x"} ends as
// the callback's arguments "EventsOfRewardedVideoReceived" and "x". Text that isn't a JSON object
// throws FormatError to whoever raised the event.
void AdvertisingSDK::RewardVideoADResponseEvent(const std::string& jsonStr) {
  engine::Log::Info("--->> RewardVideoADResponseEvent " + ostrel::LogText(jsonStr));
  boost::json::value v;
  boost::system::error_code ec;
  // The error_code form reports bad JSON through ec instead of throwing, so a syntax error and a
  // non-object value end in the same FormatError.
  v = boost::json::parse(jsonStr, ec);
  if (ec || !v.is_object()) throw engine::FormatError("the rewarded-video notification is no JSON object");
  const auto& o = v.as_object();
  std::string eventType, msg;
  // A missing or non-text type leaves eventType empty, which matches no branch below, so the
  // notification is ignored without an error.
  if (auto* t = o.if_contains("eventType"); t && t->is_string()) eventType = std::string(t->as_string());
  // A missing "msg" counts as empty text, but one of another type, null included, throws. The
  // check comes before the type is looked at, so it applies to ignored event types too.
  if (auto* m = o.if_contains("msg")) {
    if (!m->is_string()) throw engine::FormatError("the rewarded-video notification's \"msg\" is no text");
    msg = std::string(m->as_string());
  }
  // Reward and close are separate notifications, and neither implies the other here.
  if (eventType == "ad_video_cached") RewardedVideoLoadedResponseEvent(msg);
  else if (eventType == "ad_error") RewardedVideoFailedResponseEvent(msg);
  else if (eventType == "ad_video_show") RewardedVideoShowResponseEvent(msg);
  else if (eventType == "ad_video_reward") RewardedVideoReceivedRewardResponseEvent(msg);
  else if (eventType == "ad_close") RewardedVideoClosedResponseEvent(msg);
  // "ad_video_complete", "ad_load" and anything else: nothing.
}

// The handlers below hand their text on unparsed, under the name of their event.
void AdvertisingSDK::Raise(FuncType type, const std::string& payload) const {
  RaiseCallback(callBackDelegate, NameOf(type), payload);
}

void AdvertisingSDK::InterstitialLoadedResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA InterstitialLoadedResponseEvent");
  Raise(FuncType::EventsOfInterstitialLoaded, str);
}
void AdvertisingSDK::InterstitialFailedResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA InterstitialFailedResponseEvent");
  Raise(FuncType::EventsOfInterstitialFailed, str);
}
void AdvertisingSDK::BannerAdLoadedResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA BannerAdLoadedResponseEvent");
  Raise(FuncType::EventsOfBannerAdLoaded, str);
}
void AdvertisingSDK::BannerAdFailedResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA BannerAdFailedResponseEvent");
  Raise(FuncType::EventsOfBannerAdFailed, str);
}
// Unlike its neighbours, this one writes no log line of its own.
void AdvertisingSDK::BannerBeClickResponseEvent(const std::string& str) { Raise(FuncType::EventsOfBannerBeClick, str); }
void AdvertisingSDK::RewardedVideoLoadedResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA RewardedVideoLoadedResponseEvent");
  Raise(FuncType::EventsOfRewardedVideoLoaded, str);
}
// The payload is the "msg" of an "ad_error" notification and may be empty.
void AdvertisingSDK::RewardedVideoFailedResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA RewardedVideoFailedResponseEvent");
  Raise(FuncType::EventsOfRewardedVideoFailed, str);
}
void AdvertisingSDK::RewardedVideoShowResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA RewardedVideoShowResponseEvent");
  Raise(FuncType::EventsOfRewardedVideoShow, str);
}
void AdvertisingSDK::RewardedVideoClickedResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA RewardedVideoClickedResponseEvent");
  Raise(FuncType::EventsOfRewardedVideoClicked, str);
}
// The name sent is EventsOfRewardedVideoReceived, without the "Reward" of the method's name.
// Nothing here filters repeats: each reward notification raises the callback once, so the single
// subscription in Init is what keeps rewards from doubling.
void AdvertisingSDK::RewardedVideoReceivedRewardResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA RewardedVideoReceivedRewardResponseEvent");
  Raise(FuncType::EventsOfRewardedVideoReceived, str);
}
// Raised for "ad_close" whether or not a reward came before it.
void AdvertisingSDK::RewardedVideoClosedResponseEvent(const std::string& str) {
  engine::Log::Info("AAAAA RewardedVideoClosedResponseEvent");
  Raise(FuncType::EventsOfRewardedVideoClosed, str);
}

// ---- LoginSDK ----

LoginSDK& LoginSDK::GetInstance() { return ostrel::InstanceSlot<LoginSDK>::Get(); }

// One flag covers both subscriptions, so both are removed together, each with the object and
// method that Init used.
LoginSDK::~LoginSDK() {
  if (!subscribed_) return;
  KestruneManager::SDKInitEvent().Remove(SdkHandler::Bind(this, &LoginSDK::GameInitResponseEvent));
  KestruneManager::LoginGameEvent().Remove(SdkHandler::Bind(this, &LoginSDK::GameLoginResponseEvent));
}

// Only subscribes to the init and login answers; starting the publisher SDK is left to SDKInit.
// Start-up calls this, and further calls from scripts just write the log line.
void LoginSDK::Init() {
  engine::Log::Info("<---------!@#> LoginSDK 初始化");
  if (subscribed_) return;
  KestruneManager::SDKInitEvent().Add(SdkHandler::Bind(this, &LoginSDK::GameInitResponseEvent));
  KestruneManager::LoginGameEvent().Add(SdkHandler::Bind(this, &LoginSDK::GameLoginResponseEvent));
  subscribed_ = true;
}

// The result comes back through GameInitResponseEvent as EventsOfSDKInitResult, so Init must have
// run first.
void LoginSDK::SDKInit() {
  engine::Log::Info("<---------!@#> LoginSDK SDKInit");
  KestruneAndroid::InitializeSdk();
}

// The answer comes through GameLoginResponseEvent as EventsOfLoginResult.
void LoginSDK::GameLogin() {
  engine::Log::Info("<---------!@#> LoginSDK GameLogin");
  KestruneAndroid::Login();
}

// The role text is passed on as given; it isn't parsed or checked here.
void LoginSDK::SetGameRole(const std::string& roleInfoJson) {
  engine::Log::Info("<---------!@#> LoginSDK SetGameRole roleInfoJson=" + ostrel::LogText(roleInfoJson) + ">");
  KestruneAndroid::SetGameRole(roleInfoJson);
}

// The JSON isn't read here, so the script has to work out from the payload whether initialising
// succeeded.
void LoginSDK::GameInitResponseEvent(const std::string& jsonStr) {
  engine::Log::Info("<---------!@#> LoginSDK GameInitResponseEvent " + ostrel::LogText(jsonStr));
  Raise(FuncType::EventsOfSDKInitResult, jsonStr);
}

void LoginSDK::GameLoginResponseEvent(const std::string& jsonStr) {
  // The answer carries the account's token: its size at info level, the text at debug level only.
  engine::Log::Info("<---------!@#> LoginSDK GameLoginResponseEvent (" + std::to_string(jsonStr.size()) +
                    " bytes)");
  ostrel::LogSystem::Debug("<---------!@#> LoginSDK GameLoginResponseEvent " + ostrel::LogText(jsonStr));
  // The callback gets the full answer, token included; only the logging above is held back.
  Raise(FuncType::EventsOfLoginResult, jsonStr);
}

void LoginSDK::ShowFloat(bool isLeft) { KestruneAndroid::ShowFloat(isLeft); }

void LoginSDK::HideFloat() { KestruneAndroid::HideFloat(); }

// onResponses is neither called nor stored, so a script must not wait for it. The redeem code is
// masked in the log, the channel is not.
void LoginSDK::RedeemConsume(const std::string& redeemcode, const std::string& channel, Responses onResponses) {
  (void)onResponses;
  engine::Log::Info("AAAAA RedeemConsume redeemcode: " + ostrel::Masked(redeemcode) + ", channel:" +
                    ostrel::LogText(channel));
  engine::Log::Warning("RedeemConsume: the publisher SDK offers no redeeming; no answer will come");
}

// As with RedeemConsume, onResponses is never called. Only the connect text is masked; msg and
// docInfo are logged as text.
void LoginSDK::FeedBackSubmit(const std::string& msg, const std::string& connect, const std::string& docInfo,
                              Responses onResponses) {
  (void)onResponses;
  engine::Log::Info("AAAAA FeedBackSubmit msg:" + ostrel::LogText(msg) + ", connect:" + ostrel::Masked(connect) +
                    ", docInfo" + ostrel::LogText(docInfo));
  engine::Log::Warning("FeedBackSubmit: the publisher SDK offers no feedback; no answer will come");
}

// Each of the three classes has its own FuncType and its own callback, so a login event never
// reaches the ad or archive callback.
void LoginSDK::Raise(FuncType type, const std::string& payload) const {
  RaiseCallback(callBackDelegate, NameOf(type), payload);
}

// ---- ArchiveSDK ----

ArchiveSDK& ArchiveSDK::GetInstance() { return ostrel::InstanceSlot<ArchiveSDK>::Get(); }

// Passes the result on unparsed and, like the download handler below, logs nothing itself.
void ArchiveSDK::ArchiveUploadedResultResponseEvent(const std::string& jsonStr) {
  Raise(FuncType::EventsOfArchiveUploadedResult, jsonStr);
}
void ArchiveSDK::ArchiveDownloadResultResponseEvent(const std::string& jsonStr) {
  Raise(FuncType::EventsOfArchiveDownloadResult, jsonStr);
}

// The caller gets the full id; only the log line masks it.
std::string ArchiveSDK::GetDeviceId() {
  std::string id = ostrel::CurrentDevice().deviceUniqueIdentifier();
  engine::Log::Info("ArchiveSDK GetDeviceId " + ostrel::Masked(id));
  return id;
}

// Writes a log line and schedules nothing. The delay is in seconds, and the id is the caller's
// own, not one from Platform::NextNotifyId.
void ArchiveSDK::SetLocalNotification(std::int32_t id, const std::string& title, const std::string& content,
                                      std::int64_t delay) {
  engine::Log::Info("ArchiveSDK SetLocalNotification id:" + std::to_string(id) + ", title:" + ostrel::LogText(title) +
                    ", content:" + ostrel::LogText(content) + ", delay:" + std::to_string(delay) + " s");
}

// Logs only, to match SetLocalNotification, which leaves nothing to cancel.
void ArchiveSDK::CancelLocalNotification(std::int32_t id) {
  engine::Log::Info("ArchiveSDK CancelLocalNotification id:" + std::to_string(id));
}

void ArchiveSDK::Raise(FuncType type, const std::string& payload) const {
  RaiseCallback(callBackDelegate, NameOf(type), payload);
}

}  // namespace gameplay

// Makes the three objects available to scripts, by GetInstance or the "instance" property, both
// giving the same object. The response handlers are not bound, so scripts see events only through
// callBackDelegate.
OSTREL_SCRIPT_CLASSES(sdk_wrappers) {
  using gameplay::AdvertisingSDK;
  using gameplay::ArchiveSDK;
  using gameplay::LoginSDK;
  // callBackDelegate is a single field, so assigning a new callback replaces the old one. It
  // receives the event as a name, not as a FuncType number.
  ostrel::lua::Class<AdvertisingSDK>("gameplay", "AdvertisingSDK")
      .Static("GetInstance", [] { return &AdvertisingSDK::GetInstance(); })
      .StaticProperty("instance", [] { return &AdvertisingSDK::GetInstance(); })
      .Enum<AdvertisingSDK::FuncType>("FuncType")
      .Field("callBackDelegate", &AdvertisingSDK::callBackDelegate)
      .Method("Init", &AdvertisingSDK::Init)
      .Method("LoadAndShowBannerAd", &AdvertisingSDK::LoadAndShowBannerAd)
      .Method("HideBannerAd", &AdvertisingSDK::HideBannerAd)
      .Method("ShowInterstitialAd", &AdvertisingSDK::ShowInterstitialAd)
      .Method("HasRewardedVideoAd", &AdvertisingSDK::HasRewardedVideoAd)
      .Method("LoadRewardedAd", &AdvertisingSDK::LoadRewardedAd)
      .Method("ShowRewardedVideoAd", &AdvertisingSDK::ShowRewardedVideoAd);
  // HideFloat is bound as a static, so scripts call it on the class, while ShowFloat needs the
  // instance.
  ostrel::lua::Class<LoginSDK>("gameplay", "LoginSDK")
      .Static("GetInstance", [] { return &LoginSDK::GetInstance(); })
      .StaticProperty("instance", [] { return &LoginSDK::GetInstance(); })
      .Enum<LoginSDK::FuncType>("FuncType")
      .Field("callBackDelegate", &LoginSDK::callBackDelegate)
      .Method("Init", &LoginSDK::Init)
      .Method("SDKInit", &LoginSDK::SDKInit)
      .Method("GameLogin", &LoginSDK::GameLogin)
      .Method("SetGameRole", &LoginSDK::SetGameRole)
      .Method("ShowFloat", &LoginSDK::ShowFloat)
      .Static("HideFloat", &LoginSDK::HideFloat)
      .Method("UserLogin", &LoginSDK::UserLogin)
      .Method("RedeemConsume", &LoginSDK::RedeemConsume)
      .Method("FeedBackSubmit", &LoginSDK::FeedBackSubmit);
  // The callback here is separate from those of the other two classes and has to be assigned on
  // its own.
  ostrel::lua::Class<ArchiveSDK>("gameplay", "ArchiveSDK")
      .Static("GetInstance", [] { return &ArchiveSDK::GetInstance(); })
      .StaticProperty("instance", [] { return &ArchiveSDK::GetInstance(); })
      .Enum<ArchiveSDK::FuncType>("FuncType")
      .Field("callBackDelegate", &ArchiveSDK::callBackDelegate)
      .Method("Init", &ArchiveSDK::Init)
      .Method("SaveData", &ArchiveSDK::SaveData)
      .Method("LoadData", &ArchiveSDK::LoadData)
      .Method("GetDeviceId", &ArchiveSDK::GetDeviceId)
      .Method("SetLocalNotification", &ArchiveSDK::SetLocalNotification)
      .Method("CancelLocalNotification", &ArchiveSDK::CancelLocalNotification);
}
