// The demo's screens as a player sees them on a 360 x 640 phone, taken by
// `ostrel run` with a fixed frame time (so the same frames show the same
// animation) and compared with golden/demo_*.png under the goldens' rule
// (tests/support/png_pixels.h). The same frames shown in a window (SDL's
// offscreen driver) give the same pictures: one drawing path.
// OSTREL_UPDATE_GOLDEN=1 rewrites the references (check them by eye).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/apps/ostrel/program.h"
#include "tests/support/png_pixels.h"

namespace {

namespace fs = std::filesystem;

// The frames shown and the reference of each: the loading screen with its
// bar a third full, then the main window once its opening animation ended,
// over the world view (lit and skinned meshes, sprites, line, trail and
// particles), and the world a second later, its clips and particles moved on.
struct Shot {
  int frame;
  const char* name;
};
constexpr Shot kShots[] = {{3, "demo_loading"}, {30, "demo_main_window"}, {90, "demo_world"}};

class DemoScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("OSTREL_TEST_TMP");
    dir_ = fs::path(base ? base : fs::temp_directory_path().string()) /
           ("ostrel-demo-screens-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the demo to the last shot's frame, taking each shot; extra options appended.
  ostrel::testing::ProgramResult Shoot(std::vector<std::string> extra) {
    const std::string last = std::to_string(std::end(kShots)[-1].frame);
    std::vector<std::string> args = {"run", OSTREL_DEMO_GAME, "--frames", last, "--frame-time", "0.016667",
                                     "--data-dir", (dir_ / "data").string(), "--screen", "360x640",
                                     "--screenshot", (dir_ / "shot.png").string()};
    for (const Shot& s : kShots) args.insert(args.end(), {"--screenshot-at", std::to_string(s.frame)});
    args.insert(args.end(), extra.begin(), extra.end());
    return ostrel::testing::RunProgram(dir_, std::move(args));
  }
  fs::path ShotFile(const Shot& s) const { return dir_ / ("shot-" + std::to_string(s.frame) + ".png"); }

  fs::path dir_;
};

TEST_F(DemoScreensTest, TheLoadingScreenAndTheMainWindowMatchTheirReferences) {
  const auto r = Shoot({});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const Shot& s : kShots) {
    const std::string ref = std::string(OSTREL_SOURCE_DIR) + "/tests/apps/ostrel/golden/" + s.name + ".png";
    if (const char* u = std::getenv("OSTREL_UPDATE_GOLDEN"); u && *u == '1') fs::copy_file(ShotFile(s), ref, fs::copy_options::overwrite_existing);
    const auto d = ostrel::testing::Compare(ostrel::testing::ReadPng(ShotFile(s).string()), ostrel::testing::ReadPng(ref));
    ASSERT_TRUE(d.sameSize) << "no 360x640 reference picture " << ref;
    EXPECT_TRUE(d.Acceptable(360 * 640)) << s.name << ": " << d.over << " pixels differ, by up to " << d.worst;
    if (!d.Acceptable(360 * 640)) {
      fs::create_directories(std::string(OSTREL_BINARY_DIR) + "/test-tmp");
      fs::copy_file(ShotFile(s), std::string(OSTREL_BINARY_DIR) + "/test-tmp/" + s.name + ".actual.png",
                    fs::copy_options::overwrite_existing);
    }
  }
}

// --window draws into a real window (SDL's offscreen driver: EGL, no display)
// with the window's own GL ES context; its screenshots are the same frames.
TEST_F(DemoScreensTest, TheWindowShowsTheSameFrames) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const auto r = Shoot({"--window", "--audio", "null"});
  unsetenv("SDL_VIDEODRIVER");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const Shot& s : kShots) {
    const std::string ref = std::string(OSTREL_SOURCE_DIR) + "/tests/apps/ostrel/golden/" + s.name + ".png";
    const auto d = ostrel::testing::Compare(ostrel::testing::ReadPng(ShotFile(s).string()), ostrel::testing::ReadPng(ref));
    ASSERT_TRUE(d.sameSize) << ShotFile(s);
    EXPECT_TRUE(d.Acceptable(360 * 640)) << s.name << " in the window: " << d.over << " pixels differ";
  }
}

}  // namespace
