// The ad abstraction: pausing and resuming, refusals, the load retry.
#include <gtest/gtest.h>

#include "host/core/event_system.h"
#include "host/platform/ad.h"
#include "tests/host/platform/platform_fixture.h"

namespace ostrel {
namespace {

// An ad whose loading the test decides.
class FakeAd : public Ad {
 public:
  bool loaded = false;
  int loads = 0;
  int shows = 0;
  // Counts the request and leaves loaded alone, so an ad becomes ready exactly when a test says
  // so.
  void Load() override { ++loads; }
  bool IsLoaded() const override { return loaded; }
  void OnShow() override { ++shows; }
};

class Ads : public testing::PlatformTest {};

TEST_F(Ads, ShowingPausesTheGameAndClosingRestoresTheScaleBeforeIt) {
  auto ad = std::make_shared<FakeAd>();
  ad->loaded = true;
  // A scale other than 1 shows that closing restores the earlier value and does not simply set
  // normal speed.
  app->SetTimeScale(0.5f);  // slow motion before the ad
  std::vector<bool> closes;
  ad->Show([&](bool done) { closes.push_back(done); }, nullptr);
  EXPECT_EQ(app->timeScale(), 0.0f);
  EXPECT_EQ(ad->shows, 1);
  // Completion comes first and is remembered; OnClose then passes it to the close callback as
  // true.
  ad->OnComplete();
  ad->OnClose();
  EXPECT_EQ(app->timeScale(), 0.5f);
  EXPECT_EQ(ad->loads, 1);  // the next ad is prepared
  EXPECT_EQ(closes, std::vector<bool>{true});

  // A later show without a close callback never reaches the earlier caller,
  // and completion starts cleared.
  ad->Show(nullptr, nullptr);
  // Closed without OnComplete and without a callback. An unchanged list shows that the first
  // caller's callback was released after its own close.
  ad->OnClose();
  EXPECT_EQ(closes, std::vector<bool>{true});
  ad->OnClose();  // no show in progress: nothing
  // One load for each of the two real closes and none for the extra OnClose.
  EXPECT_EQ(ad->loads, 2);
}

TEST_F(Ads, AShowWhileShowingOrUnloadedIsRefused) {
  auto ad = std::make_shared<FakeAd>();
  int failed = 0;
  // The ad is not loaded, so the failure callback runs inside Show and the game is not paused.
  ad->Show([](bool) { ADD_FAILURE() << "closed without a show"; }, [&] { ++failed; });
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(app->timeScale(), 1.0f);

  ad->loaded = true;
  bool firstClosed = false;
  ad->Show([&](bool) { firstClosed = true; }, nullptr);
  ad->Show([](bool) { ADD_FAILURE() << "the refused show's callback ran"; }, [&] { ++failed; });
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(ad->shows, 1);
  // Ends the first show. Its callback must have survived the refused one, and the scale must
  // return to 1, not to the 0 that was in force during the refusal.
  ad->OnClose();
  EXPECT_TRUE(firstClosed);
  EXPECT_EQ(app->timeScale(), 1.0f);
}

TEST_F(Ads, FailedLoadsAreRetriedOnceAfterTwentySecondsOfGameTime) {
  auto ad = std::make_shared<FakeAd>();
  ad->OnLoadFailed(1, "no fill");
  // A second failure while a retry is waiting must not add another timer, or the ad would be
  // loaded twice.
  ad->OnLoadFailed(2, "no fill");
  EXPECT_EQ(app->timers().count(), 1u);
  app->SetTimeScale(0);  // paused: the retry waits
  // Thirty seconds of steps at scale 0 add no game time, so the full 20 seconds are still to come.
  for (int i = 0; i < 30; ++i) app->Step(1.0f);
  EXPECT_EQ(ad->loads, 0);
  app->SetTimeScale(1);
  for (int i = 0; i < 19; ++i) app->Step(1.0f);
  EXPECT_EQ(ad->loads, 0);
  // Takes game time from 19 to 20.5 seconds, past the point of the retry.
  app->Step(1.5f);
  EXPECT_EQ(ad->loads, 1);
  ad->OnLoadFailed(3, "again");  // the fired timer no longer counts
  EXPECT_EQ(app->timers().count(), 1u);
}

TEST_F(Ads, TestAdsLoadShowAndCloseWhileTheGameIsPaused) {
  AdSDK::SetTestAdsAllowed(true);
  int loadedEvents = 0;
  auto receipt = SEventSystem::Instance().Subscribe<>(std::string("VIDEO_AD_LOADED"), [&] { ++loadedEvents; });
  AdSDK::Init();
  ASSERT_NE(dynamic_cast<TestVideoAd*>(AdSDK::videoAd().get()), nullptr);
  ASSERT_NE(dynamic_cast<TestInterstitialAd*>(AdSDK::interstitialAd().get()), nullptr);
  EXPECT_EQ(AdSDK::bannerAd(), nullptr);
  EXPECT_FALSE(AdSDK::videoAd()->IsLoaded());
  Frames(1);
  EXPECT_TRUE(AdSDK::videoAd()->IsLoaded());
  EXPECT_EQ(loadedEvents, 1);

  std::vector<bool> closes;
  AdSDK::videoAd()->Show([&](bool done) { closes.push_back(done); }, nullptr);
  // The show sets the time scale to 0, so the test ad has to count frames to reach its end; a
  // timer in game time would stand still.
  Frames(TestVideoAd::kPlayFrames + 1);
  EXPECT_EQ(closes, std::vector<bool>{true});
  EXPECT_EQ(app->timeScale(), 1.0f);
  Frames(1);
  EXPECT_EQ(loadedEvents, 2);  // the next one loaded

  AdSDK::interstitialAd()->Show([&](bool done) { closes.push_back(done); }, nullptr);
  Frames(TestVideoAd::kPlayFrames + 1);
  // The rewarded ad reports completion as true, the interstitial closes with false.
  EXPECT_EQ(closes, (std::vector<bool>{true, false}));
}

TEST_F(Ads, WithoutTestAdsThePlainAdsNeverLoad) {
  AdSDK::SetTestAdsAllowed(false);
  AdSDK::Init();
  Frames(2);
  EXPECT_FALSE(AdSDK::videoAd()->IsLoaded());
  EXPECT_FALSE(AdSDK::interstitialAd()->IsLoaded());
  bool failed = false;
  // An ad that never loads must still answer its caller, through the failure callback and inside
  // the call.
  AdSDK::videoAd()->Show(nullptr, [&] { failed = true; });
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace ostrel
