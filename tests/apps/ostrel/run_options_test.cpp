#include "apps/ostrel/run_options.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ostrel::cli::ParseRunOptions;

TEST(RunOptions, ParsesEveryOption) {
  auto o = ParseRunOptions({"game", "--frames", "10", "--seconds", "2.5", "--data-dir", "/tmp/d", "--set",
                            "isDebugMode=false", "--set", "testLanguageId=", "--version-url",
                            "http://127.0.0.1:1/v", "--on-alert", "skip", "--frame-time", "0.02"});
  EXPECT_EQ(o.gameDir, "game");
  EXPECT_DOUBLE_EQ(*o.frameTime, 0.02);
  EXPECT_EQ(o.frames, 10);
  EXPECT_DOUBLE_EQ(*o.seconds, 2.5);
  EXPECT_EQ(o.dataDir, "/tmp/d");
  ASSERT_EQ(o.switches.size(), 2u);
  EXPECT_EQ(o.switches[0].first, "isDebugMode");
  EXPECT_EQ(o.switches[0].second, "false");
  EXPECT_EQ(o.switches[1].second, "");
  EXPECT_EQ(o.versionUrl, "http://127.0.0.1:1/v");
  EXPECT_EQ(o.onAlert, ostrel::cli::OnAlert::Skip);
}

TEST(RunOptions, ParsesSafeAreaInsets) {
  auto o = ParseRunOptions({"game", "--safe-area", "10,80,20,40", "--screen", "540x960"});
  ASSERT_TRUE(o.safeAreaInsets);
  EXPECT_EQ(*o.safeAreaInsets, (std::array<int, 4>{10, 80, 20, 40}));
}

TEST(RunOptions, ParsesScreenOptions) {
  auto o = ParseRunOptions({"game", "--screenshot", "s.png", "--screenshot-at", "1", "--screenshot-at", "30",
                            "--screen", "540x960", "--window"});
  EXPECT_EQ(o.screenshot, "s.png");
  EXPECT_EQ(o.screenshotAt, (std::vector<long long>{1, 30}));
  ASSERT_TRUE(o.screen);
  EXPECT_EQ(*o.screen, (std::pair<int, int>(540, 960)));
  EXPECT_TRUE(o.window);
}

TEST(RunOptions, RejectsBadInputWithAMessage) {
  const std::vector<std::vector<std::string>> bad = {
      {},                              // no game folder
      {"g", "--frames"},               // missing value
      {"g", "--frames", "-1"},         // negative
      {"g", "--frames", "1x"},         // trailing junk
      {"g", "--seconds", "nan"},       // not finite
      {"g", "--frame-time", "0"},      // no time would pass
      {"g", "--frame-time", "5"},      // beyond a frame
      {"g", "--set", "noequals"},      // not NAME=VALUE
      {"g", "--set", "=v"},            // empty name
      {"g", "--on-alert", "maybe"},    // unknown answer
      {"g", "--bogus"},                // unknown option
      {"g", "h"},                      // two folders
      {"g", "--screenshot-at", "3"},   // a frame without a file
      {"g", "--screenshot", "a.png", "--screenshot-at", "x"},
      {"g", "--screen", "1080"},       // no height
      {"g", "--screen", "0x10"},       // empty
      {"g", "--screen", "10x-5"},
      {"g", "--screen", "99999x10"},   // beyond any surface
      {"g", "--safe-area", "0,80,0"},  // three insets
      {"g", "--safe-area", "0,-1,0,0"},
      {"g", "--safe-area", "0,80,0,40,5"},
      {"g", "--screen", "100x200", "--safe-area", "0,100,0,100"},  // nothing left
  };
  for (const auto& args : bad) {
    EXPECT_THROW(ParseRunOptions(args), std::invalid_argument) << testing::PrintToString(args);
  }
  EXPECT_TRUE(ParseRunOptions({"--help"}).help);
}

}  // namespace
