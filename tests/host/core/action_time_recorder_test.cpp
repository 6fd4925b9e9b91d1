/*
 * Checks that times recorded under a name within a frame are summed and, once the frame is over,
 * logged as one warning if the frame's total passes the threshold. The fixture steps an
 * Application to move the frame count on and catches warnings through the log sink.
 */
#include "host/core/action_time_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"

namespace ostrel {
namespace {

class ActionTimeRecorderTest : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    engine::Log::SetSink([this](engine::LogType t, std::string_view text, std::string_view) {
      if (t == engine::LogType::Warning) warnings.emplace_back(text);
    });
    app = std::make_unique<engine::Application>();
    app->Step(0.016f);  // frame 1
  }
  void TearDown() override {
    app.reset();
    testing::CleanState::TearDown();
  }
  std::unique_ptr<engine::Application> app;
  std::vector<std::string> warnings;
};

TEST_F(ActionTimeRecorderTest, SlowFrameIsReportedWhenTheNextFrameBegins) {
  ActionTimeRecorder r(2.5f);
  for (int i = 0; i < 7; ++i) r.Add("node" + std::to_string(i), static_cast<float>(i) * 0.25f);
  r.Add("node6", 0.5f);  // node6: 2 calls, 2.0 ms; frame total 5.75 ms
  EXPECT_TRUE(warnings.empty());
  app->Step(0.016f);  // frame 2
  r.Add("fast", 1.0f);
  ASSERT_EQ(warnings.size(), 1u);
  // The leading 2 is the frame in which the report is printed, not the one measured. Rows go by
  // total time, largest first, and stop at five of the seven names, leaving out node1 and node0.
  // The times are multiples of 0.25, exact in binary, so the printed digits are too.
  EXPECT_EQ(warnings[0],
            "2-[1/7] node6                2          2         \n"
            "2-[2/7] node5                1.25       1         \n"
            "2-[3/7] node4                1          1         \n"
            "2-[4/7] node3                0.75       1         \n"
            "2-[5/7] node2                0.5        1         \n");
  app->Step(0.016f);  // frame 2 was below the threshold: nothing
  r.Add("x", 0.1f);
  EXPECT_EQ(warnings.size(), 1u);
  r.Report(0.05f);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1], "3-[1/1] x                    0.1        1         \n");
  r.Report(5.0f);  // nothing above: nothing printed
  EXPECT_EQ(warnings.size(), 2u);
}

}  // namespace
}  // namespace ostrel
