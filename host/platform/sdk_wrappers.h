#pragma once
// The SDK services the scripts use: rewarded-video ads, the publisher's
// login, cloud archive and device services. Each turns script calls into
// calls of the publisher SDK bridge and the bridge's JSON notifications into
// one script callback of (function name, payload text); the name is the
// identifier of a value of the wrapper's FuncType. Main thread.
#include <cstdint>
#include <functional>
#include <string>

#include <boost/describe/enum.hpp>

namespace gameplay {

// The script callback: (funcName, str). Raised under a protected call: what
// it throws is logged and goes no further.
using SDKCallBack = std::function<void(std::string funcName, std::string str)>;

class AdvertisingSDK {
 public:
  using SDKCallBack = gameplay::SDKCallBack;
  enum class FuncType : std::int32_t {
    EventsOfInterstitialLoaded = 0,
    EventsOfInterstitialFailed = 1,
    EventsOfBannerAdLoaded = 2,
    EventsOfBannerAdFailed = 3,
    EventsOfBannerBeClick = 4,
    EventsOfRewardedVideoLoaded = 5,
    EventsOfRewardedVideoFailed = 6,
    EventsOfRewardedVideoShow = 7,
    EventsOfRewardedVideoClicked = 8,
    EventsOfRewardedVideoReceived = 9,
    EventsOfRewardedVideoClosed = 10,
  };
  BOOST_DESCRIBE_NESTED_ENUM(FuncType, EventsOfInterstitialLoaded, EventsOfInterstitialFailed, EventsOfBannerAdLoaded,
                             EventsOfBannerAdFailed, EventsOfBannerBeClick, EventsOfRewardedVideoLoaded,
                             EventsOfRewardedVideoFailed, EventsOfRewardedVideoShow, EventsOfRewardedVideoClicked,
                             EventsOfRewardedVideoReceived, EventsOfRewardedVideoClosed)

  static AdvertisingSDK& GetInstance();
  ~AdvertisingSDK();

  SDKCallBack callBackDelegate;

  // Subscribes to the bridge's rewarded-video event; again, it does nothing.
  void Init();
  void LoadAndShowBannerAd() {}
  void HideBannerAd() {}
  void ShowInterstitialAd();
  bool HasRewardedVideoAd();
  void LoadRewardedAd();
  void ShowRewardedVideoAd();

  // The bridge's notification: {"eventType": ..., "msg": ...}. Throws
  // engine::FormatError when it is no JSON object or "msg" is no text.
  void RewardVideoADResponseEvent(const std::string& jsonStr);

  void InterstitialLoadedResponseEvent(const std::string& str);
  void InterstitialFailedResponseEvent(const std::string& str);
  void BannerAdLoadedResponseEvent(const std::string& str);
  void BannerAdFailedResponseEvent(const std::string& str);
  void BannerBeClickResponseEvent(const std::string& str);
  void RewardedVideoLoadedResponseEvent(const std::string& str);
  void RewardedVideoFailedResponseEvent(const std::string& str);
  void RewardedVideoShowResponseEvent(const std::string& str);
  void RewardedVideoClickedResponseEvent(const std::string& str);
  void RewardedVideoReceivedRewardResponseEvent(const std::string& str);
  void RewardedVideoClosedResponseEvent(const std::string& str);

 private:
  void Raise(FuncType type, const std::string& payload) const;
  bool subscribed_ = false;
};

class LoginSDK {
 public:
  using SDKCallBack = gameplay::SDKCallBack;
  enum class FuncType : std::int32_t { EventsOfSDKInitResult = 0, EventsOfLoginResult = 1 };
  BOOST_DESCRIBE_NESTED_ENUM(FuncType, EventsOfSDKInitResult, EventsOfLoginResult)
  using Responses = std::function<void(std::string)>;

  static LoginSDK& GetInstance();
  ~LoginSDK();

  SDKCallBack callBackDelegate;

  // Subscribes to the bridge's init and login events; again, it does nothing.
  void Init();
  void SDKInit();
  void GameLogin();
  void SetGameRole(const std::string& roleInfoJson);
  void GameInitResponseEvent(const std::string& jsonStr);
  void GameLoginResponseEvent(const std::string& jsonStr);
  void ShowFloat(bool isLeft);
  static void HideFloat();
  void UserLogin(const std::string& id, const std::string& type, const std::string& name, const std::string& icon) {
    (void)id, (void)type, (void)name, (void)icon;
  }
  // Not offered by the publisher SDK: logged, onResponses is never called.
  void RedeemConsume(const std::string& redeemcode, const std::string& channel, Responses onResponses);
  void FeedBackSubmit(const std::string& msg, const std::string& connect, const std::string& docInfo,
                      Responses onResponses);

 private:
  void Raise(FuncType type, const std::string& payload) const;
  bool subscribed_ = false;
};

class ArchiveSDK {
 public:
  using SDKCallBack = gameplay::SDKCallBack;
  enum class FuncType : std::int32_t { EventsOfArchiveUploadedResult = 0, EventsOfArchiveDownloadResult = 1 };
  BOOST_DESCRIBE_NESTED_ENUM(FuncType, EventsOfArchiveUploadedResult, EventsOfArchiveDownloadResult)

  static ArchiveSDK& GetInstance();

  SDKCallBack callBackDelegate;

  void Init() {}
  void SaveData(const std::string& dataStr) { (void)dataStr; }
  void LoadData() {}
  void ArchiveUploadedResultResponseEvent(const std::string& jsonStr);
  void ArchiveDownloadResultResponseEvent(const std::string& jsonStr);
  std::string GetDeviceId();
  void SetLocalNotification(std::int32_t id, const std::string& title, const std::string& content,
                            std::int64_t delay);
  void CancelLocalNotification(std::int32_t id);

 private:
  void Raise(FuncType type, const std::string& payload) const;
};

}  // namespace gameplay
