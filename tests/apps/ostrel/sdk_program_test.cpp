// `ostrel run` with the simulated publisher SDK and device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/ostrel/run_options.h"
#include "tests/apps/ostrel/program.h"

namespace fs = std::filesystem;

namespace {

// Each test runs the demo game through `ostrel run` in a scratch folder of its own and judges the
// run by its exit code and its stderr text.
class SdkProgram : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("OSTREL_TEST_TMP");
    // The process id and test name keep tests running at the same time out of each other's
    // folders.
    dir_ = fs::path(base ? base : fs::temp_directory_path().string()) /
           ("ostrel-sdk-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream closes at the end of its statement, so the JSON is on disk before the
  // path is returned. A second call in one test overwrites the first scenario.
  std::string Scenario(const std::string& json) {
    const fs::path p = dir_ / "scenario.json";
    std::ofstream(p) << json;
    return p.string();
  }
  ostrel::testing::ProgramResult Run(std::vector<std::string> args) {
    std::vector<std::string> all = {"run", OSTREL_DEMO_GAME, "--data-dir", (dir_ / "data").string()};
    all.insert(all.end(), args.begin(), args.end());
    return ostrel::testing::RunProgram(dir_, all);
  }
  fs::path dir_;
};

TEST_F(SdkProgram, TheDemoTalksToTheSimulatedSdkAndTheDeviceLogs) {
  auto r = Run({"--frames", "40"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The search for "SDK" stops at the end of this one line, because later lines such as
  // "EventsOfSDKInitResult" rightly contain it. Without the assert, a missing message would make
  // substr throw.
  const auto missing = r.err.find("services not present yet");
  ASSERT_NE(missing, std::string::npos);
  EXPECT_EQ(r.err.substr(missing, r.err.find('\n', missing) - missing).find("SDK"), std::string::npos) << r.err;
  for (const char* line : {"【打点信息】: Key: sdk_init_complete", "Main: sdk EventsOfSDKInitResult",
                           "Main: sdk EventsOfLoginResult", "Main: ad EventsOfRewardedVideoClosed",
                           "device: toast \"Reward received\""})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
}

TEST_F(SdkProgram, AScenarioChangesTheAnswers) {
  auto r = Run({"--frames", "40", "--sdk-scenario", Scenario(R"({"login": "failure", "adLoad": "error"})")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Main: ad EventsOfRewardedVideoFailed"), std::string::npos) << r.err;
  // A failed ad load must also mean that no show event follows.
  EXPECT_EQ(r.err.find("EventsOfRewardedVideoShow"), std::string::npos) << r.err;
}

TEST_F(SdkProgram, ABadScenarioIsAUsageError) {
  auto r = Run({"--frames", "1", "--sdk-scenario", Scenario(R"({"login": "perhaps"})")});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--sdk-scenario: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"login\" takes success, failure, cancel"), std::string::npos) << r.err;
  // Nothing creates none.json, so an unreadable scenario must give the same exit code as a bad
  // value.
  r = Run({"--frames", "1", "--sdk-scenario", (dir_ / "none.json").string()});
  EXPECT_EQ(r.code, 2);
  // The flag comes last with no value after it, which the parser must reject by throwing.
  EXPECT_THROW(ostrel::cli::ParseRunOptions({"g", "--sdk-scenario"}), std::invalid_argument);
  EXPECT_EQ(ostrel::cli::ParseRunOptions({"g", "--sdk-scenario", "s.json"}).sdkScenario, "s.json");
}

}  // namespace
