/*
 * Feeds the console view alerts and progress by hand and checks its text, its callbacks and its
 * state after a simulated time. No update driver takes part: the tests call the view as a driver
 * would, and the application's frames move its timers. Text, skips and failures collect in the
 * fixture and are shared by all views a test makes, so counts add up across them.
 */
#include <gtest/gtest.h>

#include "engine/runtime/application.h"
#include "host/resource/progress.h"
#include "host/update/console_update_view.h"

namespace ostrel {
namespace {

class ConsoleUpdateViewTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so a view must not be used after the test ends. The write
  // hook replaces real output, and the terminal flag is set by hand so that both output styles can
  // be tested anywhere.
  std::shared_ptr<ConsoleUpdateView> Make(ConsoleAlertPolicy policy, bool terminal = false) {
    ConsoleUpdateViewOptions o;
    o.onAlert = policy;
    o.terminal = terminal;
    o.write = [this](std::string_view t) { out_ += t; };
    auto v = std::make_shared<ConsoleUpdateView>(o);
    v->SetSkipUpdateCB([this] { ++skips_; });
    v->SetOnFailed([this](const std::string& why) { failures_.push_back(why); });
    return v;
  }
  // Advances time in frames of 0.05 s; 0.2 s is four frames. The small tolerance keeps rounding in
  // the running sum from adding one more.
  void Steps(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.05) app_.Step(0.05f);
  }

  engine::Application app_;
  std::string out_;
  int skips_ = 0;
  std::vector<std::string> failures_;
};

TEST_F(ConsoleUpdateViewTest, RetriesWithGrowingDelaysThenFails) {
  auto view = Make(ConsoleAlertPolicy::Retry);
  int presses = 0;
  view->ShowChecking();
  // The delay doubles with each retry. Every wait is checked 0.2 s before it is due, with no press
  // yet, and 0.2 s after, with exactly one.
  const double delays[] = {1, 2, 4};
  for (double delay : delays) {
    view->ShowAlert([&] { ++presses; }, EnumUpdateAlertType::CHECK_ALERT, {});
    const int before = presses;
    Steps(delay - 0.2);
    EXPECT_EQ(presses, before) << delay;
    Steps(0.4);
    EXPECT_EQ(presses, before + 1) << delay;
  }
  // A large download is accepted and uses no retry.
  view->ShowAlert([&] { ++presses; }, EnumUpdateAlertType::SIZE_NOTICE, {UpdateAlertArg(std::int64_t{6 << 20})});
  Steps(0.2);
  EXPECT_EQ(presses, 4);
  EXPECT_NE(out_.find("SIZE_NOTICE: a large download on a mobile network (6.0 MiB): accepted"), std::string::npos);

  // The three retries were spent on check alerts, yet this download alert fails at once: the types
  // share one allowance. Ten seconds would also cover a fourth delay of 8 s, so a late press would
  // be noticed.
  view->ShowAlert([&] { ++presses; }, EnumUpdateAlertType::DOWNLOAD_ALERT, {});
  Steps(10);
  EXPECT_EQ(presses, 4);
  EXPECT_TRUE(view->failed());
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], "content update failed: DOWNLOAD_ALERT: a bundle download failed (gave up after 3 retries)");
  EXPECT_NE(out_.find("retry 3/3 in 4.0 s"), std::string::npos) << out_;
}

TEST_F(ConsoleUpdateViewTest, SkipAndFailPolicies) {
  auto skip = Make(ConsoleAlertPolicy::Skip);
  int presses = 0;
  skip->ShowAlert([&] { ++presses; }, EnumUpdateAlertType::DOWNLOAD_ALERT, {});
  Steps(0.1);
  EXPECT_EQ(skips_, 1);
  EXPECT_EQ(presses, 0);
  // A skipped update also ends in UpdateComplete; the state must stay Skipped rather than report
  // updated content.
  skip->UpdateComplete();
  EXPECT_EQ(skip->state(), ConsoleUpdateView::State::Skipped);

  auto fail = Make(ConsoleAlertPolicy::Fail);
  fail->ShowAlert([&] { ++presses; }, EnumUpdateAlertType::CHECK_ALERT, {});
  Steps(2);
  EXPECT_EQ(presses, 0);
  EXPECT_TRUE(fail->failed());

  // An outdated application cannot be helped by trying again, so the view fails even under the
  // Retry policy. With the Fail view above that makes two failures; the skip added none.
  auto old_app = Make(ConsoleAlertPolicy::Retry);
  old_app->ShowNeedUpdateApp();
  EXPECT_TRUE(old_app->failed());
  EXPECT_NE(old_app->failure().find("install a newer one"), std::string::npos);
  EXPECT_EQ(failures_.size(), 2u);
}

TEST_F(ConsoleUpdateViewTest, ProgressAsLinesOrAsABar) {
  for (bool terminal : {false, true}) {
    out_.clear();
    auto view = Make(ConsoleAlertPolicy::Retry, terminal);
    auto progress = std::make_shared<SimpleProgress>();
    view->ShowDownload(100 << 20, progress);
    // 24 steps of 0.5 s make 12 s. Step 12 is 50%, which fills 15 of the bar's 30 places.
    for (int i = 1; i <= 24; ++i) {
      progress->SetValue(static_cast<float>(i) / 24.0f);
      Steps(0.5);
    }
    view->UpdateComplete();
    EXPECT_NE(out_.find("[update] downloading 100.0 MiB\n"), std::string::npos);
    EXPECT_NE(out_.find("100%  100.0 MiB / 100.0 MiB"), std::string::npos) << out_;
    EXPECT_NE(out_.find("MiB/s"), std::string::npos);
    EXPECT_NE(out_.find("content is up to date"), std::string::npos);
    if (terminal) {
      EXPECT_NE(out_.find("\r[update] [###############---------------] 50%"), std::string::npos) << out_;
    } else {
      // 12 seconds of download: a line at 5 and 10 seconds and the last one.
      int lines = 0;
      // Each progress line has a percent sign followed by two spaces once, so counting that text
      // counts the lines; moving on by one avoids finding the same match again.
      for (std::size_t at = 0; (at = out_.find("%  ", at)) != std::string::npos; ++at) ++lines;
      EXPECT_EQ(lines, 3) << out_;
      EXPECT_EQ(out_.find('\r'), std::string::npos);
    }
  }
}

// A download done before the first speed measurement shows its average, not 0 B/s.
TEST_F(ConsoleUpdateViewTest, ATransferDoneWithinOneRefreshShowsItsAverageSpeed) {
  auto view = Make(ConsoleAlertPolicy::Retry);
  auto progress = std::make_shared<SimpleProgress>();
  view->ShowDownload(2800, progress);
  progress->SetValue(1.0f);
  Steps(0.1);  // two frames of 0.05 s
  view->UpdateComplete();
  // 2800 bytes are 2.7 KiB, and 2800 / 0.1 s is 28000 B/s, or 27.3 KiB/s.
  EXPECT_NE(out_.find("100%  2.7 KiB / 2.7 KiB  27.3 KiB/s\n"), std::string::npos) << out_;
  EXPECT_EQ(out_.find(" 0 B/s"), std::string::npos) << out_;
}

}  // namespace
}  // namespace ostrel
