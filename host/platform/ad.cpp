/*
 * Runs the show cycle of an ad and supplies simulated ads for testing. Show saves the time scale,
 * sets it to 0 and calls the virtual OnShow; OnClose undoes that and hands the completion flag to
 * the callback. The simulated kinds drive this cycle through main-thread posts, which keep
 * counting while game time stands still. AdSDK::Init must run before the video and interstitial
 * slots hold anything.
 */
#include "host/platform/ad.h"

#include "engine/base/log.h"
#include "engine/runtime/application.h"
#include "engine/runtime/delivery.h"
#include "engine/runtime/time.h"
#include "host/core/event_system.h"
#include "host/core/instances.h"

namespace ostrel {

namespace {

// Runs fn after n frames' delivery steps, while the ad is alive.
void AfterFrames(int n, std::weak_ptr<Ad> ad, std::function<void(Ad&)> fn) {
  // Each post handles one step and reposts with n - 1, so n = 3 takes three posts; the chain ends
  // early once the ad is gone.
  engine::PostToMainThread([n, ad = std::move(ad), fn = std::move(fn)]() mutable {
    auto a = ad.lock();
    if (!a) return;
    if (n > 1) AfterFrames(n - 1, std::move(ad), std::move(fn));
    else fn(*a);
  });
}

struct AdSlots {
  std::shared_ptr<Ad> video, interstitial, banner;
#ifdef NDEBUG
  bool testAds = false;
#else
  bool testAds = true;
#endif
};

AdSlots& Slots() { return InstanceSlot<AdSlots>::Get(); }

}  // namespace

Ad::~Ad() {
  if (load_timer_)
    if (auto* app = engine::Application::current()) app->timers().Cancel(load_timer_);
}

void Ad::OnLoadFailed(std::int32_t code, const std::string& msg) {
  engine::Log::Warning("ad load failed (" + std::to_string(code) + "): " + msg);
  auto* app = engine::Application::current();
  if (!app) return;
  // The handle stays set after the timer has fired, so the IsActive check is what lets a later
  // failure schedule again.
  if (load_timer_ && app->timers().IsActive(load_timer_)) return;
  std::weak_ptr<Ad> self = weak_from_this();
  load_timer_ = app->timers().After(kRetrySeconds, [self] {
    if (auto a = self.lock()) a->Load();
  });
}

void Ad::Show(CloseCallback onClose, std::function<void()> onFailed) {
  // Checked before on_close_ is touched, so a refused call leaves the running show's callback in
  // place.
  if (showing_) {
    engine::Log::Warning("ad: already showing; this show is refused");
    if (onFailed) onFailed();
    return;
  }
  is_complete_ = false;
  on_close_ = std::move(onClose);
  if (IsLoaded()) {
    scale_before_ = engine::Time::timeScale();
    engine::Time::SetTimeScale(0);
    showing_ = true;
    OnShow();
  } else {
    on_close_ = nullptr;
    if (onFailed) onFailed();
  }
}

void Ad::OnClose() {
  if (!showing_) return;
  // Cleared first, so a repeated OnClose returns above and the callback may call Show again.
  showing_ = false;
  Load();
  engine::Time::SetTimeScale(scale_before_);
  // Moved to a local because a Show inside the callback assigns on_close_ anew.
  CloseCallback cb = std::move(on_close_);
  on_close_ = nullptr;
  if (cb) cb(is_complete_);
}

void TestVideoAd::Load() {
  if (loaded_ || loading_) return;
  loading_ = true;
  AfterFrames(1, weak_from_this(), [](Ad& a) {
    auto& self = static_cast<TestVideoAd&>(a);
    self.loading_ = false;
    self.loaded_ = true;
    self.OnLoad();
  });
}

void TestVideoAd::OnLoad() { SEventSystem::Instance().Publish(std::string("VIDEO_AD_LOADED")); }

void TestVideoAd::OnShow() {
  // Must be cleared here, or the Load in OnClose would return early and no next ad would be
  // prepared.
  loaded_ = false;
  engine::Log::Info("test ad window: a video plays");
  AfterFrames(kPlayFrames, weak_from_this(), [](Ad& a) {
    engine::Log::Info("test ad window: the video was watched to the end");
    // Goes before OnClose, which passes the flag on.
    a.OnComplete();
    a.OnClose();
  });
}

void TestInterstitialAd::OnShow() {
  loaded_ = false;
  engine::Log::Info("test ad window: an interstitial shows");
  AfterFrames(kPlayFrames, weak_from_this(), [](Ad& a) {
    engine::Log::Info("test ad window: the interstitial was closed");
    a.OnClose();
  });
}

std::shared_ptr<Ad>& AdSDK::videoAd() { return Slots().video; }
std::shared_ptr<Ad>& AdSDK::interstitialAd() { return Slots().interstitial; }
std::shared_ptr<Ad>& AdSDK::bannerAd() { return Slots().banner; }
bool AdSDK::testAdsAllowed() { return Slots().testAds; }
void AdSDK::SetTestAdsAllowed(bool allowed) { Slots().testAds = allowed; }

void AdSDK::Init() {
  auto& s = Slots();
  if (s.testAds) {
    // The ads need shared ownership, since weak_from_this only yields a usable pointer then.
    s.video = std::make_shared<TestVideoAd>();
    s.interstitial = std::make_shared<TestInterstitialAd>();
  } else {
    s.video = std::make_shared<Ad>();
    s.interstitial = std::make_shared<Ad>();
  }
  s.video->Init();
  s.video->Load();
  s.interstitial->Init();
  s.interstitial->Load();
}

}  // namespace ostrel
