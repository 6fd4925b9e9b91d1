/*
 * Checks that the frame-rate recorder measures against real time, using an application whose clock
 * the fixture drives by hand. Frames moves the clock, steps the application and ticks the
 * recorder, so a test picks a rate by picking a frame length. The last test goes through the Game
 * singleton instead, whose own Tick feeds the recorder it holds.
 */
#include "host/gameplay/fps_recorder.h"

#include <gtest/gtest.h>

#include "engine/runtime/application.h"
#include "host/boot/game.h"
#include "host/core/testing/clean_state.h"

namespace {

// Frames whose real duration the test decides.
class FpsTest : public ostrel::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    app_ = std::make_unique<engine::Application>();
    app_->SetRealtimeClock([this] { return now_; });
  }
  void TearDown() override {
    app_.reset();
    CleanState::TearDown();
  }
  // `count` frames of `dt` real seconds, ticking the recorder in each.
  void Frames(ostrel::FpsRecorder& r, int count, double dt) {
    for (int i = 0; i < count; ++i) {
      // The clock moves before Step, so the step and the tick after it both see the new time.
      now_ += dt;
      app_->Step(static_cast<float>(dt));
      r.Tick();
    }
  }
  double now_ = 0;
  std::unique_ptr<engine::Application> app_;
};

TEST_F(FpsTest, SteadyRateGivesEqualSamplesAndAverage) {
  ostrel::FpsRecorder r(0.5f);
  r.Start();
  Frames(r, 60, 1.0 / 30);
  EXPECT_NEAR(r.fps(), 30, 0.5);
  EXPECT_NEAR(r.min(), 30, 0.5);
  EXPECT_NEAR(r.max(), 30, 0.5);
  EXPECT_NEAR(r.avg(), 30, 0.01);
  EXPECT_NEAR(r.totalSec(), 2.0, 1e-3);
}

TEST_F(FpsTest, PauseDoesNotCountAndSamplesTrackMinAndMax) {
  ostrel::FpsRecorder r(0.5f);
  r.Start();
  Frames(r, 30, 1.0 / 30);
  const float before = r.avg();
  r.Pause();
  Frames(r, 300, 1.0 / 60);  // 5 s paused: nothing counts
  r.Resume();
  EXPECT_FLOAT_EQ(r.avg(), before);
  EXPECT_NEAR(r.totalSec(), 1.0, 1e-3);
  // 30 frames in the first second and 60 in this one give 90 frames over 2 counted seconds, an
  // average of 45.
  Frames(r, 60, 1.0 / 60);  // a faster second
  EXPECT_NEAR(r.min(), 30, 0.5);
  EXPECT_NEAR(r.max(), 60, 0.5);
  EXPECT_NEAR(r.avg(), 90 / 2.0, 0.1);
}

TEST_F(FpsTest, TextShowsStateAndOneDecimal) {
  ostrel::FpsRecorder r(0.5f);
  EXPECT_EQ(r.ToString(), "S0.0\nmin:0.0\nmax0.0\navg:0.0");
  r.Start();
  Frames(r, 30, 1.0 / 30);
  EXPECT_EQ(r.ToString(), "30.0\nmin:30.0\nmax30.0\navg:30.0");
  r.Pause();
  // The prefix shows the state: S when stopped, P when paused, nothing while recording.
  EXPECT_EQ(r.ToString().substr(0, 5), "P30.0");
  r.Stop();
  EXPECT_FALSE(r.isRecording());
  EXPECT_EQ(r.avg(), 0);
}

TEST_F(FpsTest, GameHoldsOneHalfSecondRecorderUntilTheStateIsReset) {
  auto& game = gameplay::Game::instance();
  EXPECT_FLOAT_EQ(gameplay::Game::fpsRecorder().recordInterval(), 0.5f);
  game.Start();
  // 15 frames of 1/30 s fill one 0.5 s interval.
  for (int i = 0; i < 15; ++i) {
    now_ += 1.0 / 30;
    app_->Step(1.0f / 30);
    game.Tick(1.0f / 30);
  }
  EXPECT_NEAR(gameplay::Game::fpsRecorder().avg(), 30, 0.01);
  ostrel::Instances::ResetAll();
  EXPECT_FALSE(gameplay::Game::fpsRecorder().isRecording());
}

}  // namespace
