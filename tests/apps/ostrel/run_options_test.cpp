#include "apps/ostrel/run_options.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ostrel::cli::ParseRunOptions;

TEST(RunOptions, ParsesEveryOption) {
  auto o = ParseRunOptions({"game", "--frames", "10", "--seconds", "2.5", "--data-dir", "/tmp/d", "--set",
                            "isDebugMode=false", "--set", "testLanguageId=", "--version-url",
                            "http://127.0.0.1:1/v", "--on-alert", "skip"});
  EXPECT_EQ(o.gameDir, "game");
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

TEST(RunOptions, RejectsBadInputWithAMessage) {
  const std::vector<std::vector<std::string>> bad = {
      {},                              // no game folder
      {"g", "--frames"},               // missing value
      {"g", "--frames", "-1"},         // negative
      {"g", "--frames", "1x"},         // trailing junk
      {"g", "--seconds", "nan"},       // not finite
      {"g", "--set", "noequals"},      // not NAME=VALUE
      {"g", "--set", "=v"},            // empty name
      {"g", "--on-alert", "maybe"},    // unknown answer
      {"g", "--bogus"},                // unknown option
      {"g", "h"},                      // two folders
  };
  for (const auto& args : bad) {
    EXPECT_THROW(ParseRunOptions(args), std::invalid_argument) << testing::PrintToString(args);
  }
  EXPECT_TRUE(ParseRunOptions({"--help"}).help);
}

}  // namespace
