#pragma once
// The older ad abstraction: ad kinds (video, interstitial, banner) with a
// pause-and-resume protocol. Showing a loaded ad pauses the game (time
// scale 0) and closing it restores the scale that was in force before,
// then reports whether the viewer watched to the end. A failed load is
// retried after 20 seconds of game time, one pending retry at a time.
// Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/runtime/timers.h"

namespace ostrel {

class Ad : public std::enable_shared_from_this<Ad> {
 public:
  using CloseCallback = std::function<void(bool completed)>;
  static constexpr double kRetrySeconds = 20;

  virtual ~Ad();

  virtual void Hide() {}
  virtual void Init() {}
  virtual void Load() {}
  virtual bool IsLoaded() const { return false; }
  virtual void OnShow() {}
  virtual void OnLoad() {}
  // Starts the retry timer unless one is pending.
  virtual void OnLoadFailed(std::int32_t code, const std::string& msg);

  // Refused (onFailed called) while the ad is showing. onClose belongs to
  // this show only.
  void Show(CloseCallback onClose, std::function<void()> onFailed);
  void OnComplete() { is_complete_ = true; }
  void OnNotComplete() { is_complete_ = false; }
  // Prepares the next ad, resumes the game, reports the completion flag.
  // Without a show in progress it does nothing.
  void OnClose();

  const CloseCallback& onClose() const { return on_close_; }
  void set_onClose(CloseCallback cb) { on_close_ = std::move(cb); }
  bool isShowing() const { return showing_; }
  bool isComplete() const { return is_complete_; }
  engine::TimerHandle loadTimer() const { return load_timer_; }

 protected:
  engine::TimerHandle load_timer_;
  bool is_complete_ = false;

 private:
  CloseCallback on_close_;
  bool showing_ = false;
  float scale_before_ = 1;
};

class BannerAd : public Ad {
 public:
  void Init() override {}
  void OnShow() override {}
};

// Debug kinds: a simulated ad that loads in the next frame and whose test
// window plays for a few frames (frames, not game time: the game is paused
// while it shows), then reports completed and closed.
class TestVideoAd : public Ad {
 public:
  static constexpr int kPlayFrames = 3;
  void Load() override;
  bool IsLoaded() const override { return loaded_; }
  void OnShow() override;
  // Publishes "VIDEO_AD_LOADED" on the string event bus.
  void OnLoad() override;

 protected:
  bool loaded_ = false;
  bool loading_ = false;
};

class TestInterstitialAd : public TestVideoAd {
 public:
  void OnShow() override;
  void OnLoad() override {}
};

class AdSDK {
 public:
  static std::shared_ptr<Ad>& videoAd();
  static std::shared_ptr<Ad>& interstitialAd();
  static std::shared_ptr<Ad>& bannerAd();  // never filled
  // The simulated kinds where test ads are allowed, plain ads (which never
  // load) otherwise; then Init and Load on each.
  static void Init();
  // Test ads are allowed in debug builds only, never by saved player data;
  // tests of a release build allow them here.
  static bool testAdsAllowed();
  static void SetTestAdsAllowed(bool allowed);
};

}  // namespace ostrel
