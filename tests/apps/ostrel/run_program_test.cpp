// Runs the ostrel program on the demo game and on broken copies of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/update/data_folder_lock.h"
#include "tests/apps/ostrel/program.h"
#include "tests/support/png_pixels.h"

namespace fs = std::filesystem;

namespace {

using Result = ostrel::testing::ProgramResult;
using ostrel::testing::ReadAll;

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("OSTREL_TEST_TMP");
    dir_ = fs::path(base ? base : fs::temp_directory_path().string()) /
           ("ostrel-run-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path CopyDemo() {
    fs::path game = dir_ / "game";
    fs::copy(OSTREL_DEMO_GAME, game, fs::copy_options::recursive);
    return game;
  }

  Result Run(std::vector<std::string> args) { return ostrel::testing::RunProgram(dir_, std::move(args)); }

  fs::path dir_;
};

TEST_F(ProgramTest, BootsTheDemoGame) {
  fs::path game = CopyDemo();
  Result r = Run({"run", game.string(), "--frames", "12", "--data-dir", (dir_ / "data").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("game start!"), std::string::npos) << r.err;
  // Progress values in the order start-up reaches them.
  auto p1 = r.out.find("start-up progress 0.10"), p2 = r.out.find("start-up progress 0.20"),
       p3 = r.out.find("start-up progress 0.30");
  ASSERT_NE(p1, std::string::npos) << r.out;
  EXPECT_LT(p1, p2);
  EXPECT_LT(p2, p3);
  EXPECT_NE(r.out.find("ran 12 frames"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("start-up: RUNNING"), std::string::npos) << r.out;
}

// A game-wide table that does not load stops start-up (no RUNNING as if all
// were well) and the error names it.
TEST_F(ProgramTest, ADamagedGameTableStopsStartUp) {
  const fs::path game = dir_ / "game";
  fs::copy(fs::path(OSTREL_DEMO_GAME), game, fs::copy_options::recursive);
  const fs::path bundle = game / "StreamingAssets/config";
  std::string bytes = ReadAll(bundle);
  // A byte of the table's stored data, after its local header and name.
  const std::string name = "assets/UIConfig.txt";
  const auto at = bytes.find(name);
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(at, 30u);
  const std::size_t extra = static_cast<unsigned char>(bytes[at - 2]) | static_cast<unsigned char>(bytes[at - 1]) << 8;
  bytes[at + name.size() + extra + 5] ^= 0x55;
  WriteFile(bundle, bytes);
  Result r = Run({"run", game.string(), "--frames", "12", "--data-dir", (dir_ / "data").string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("start-up: FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("start-up failed: engine::Error: the game-wide tables did not load: UIConfig: "),
            std::string::npos)
      << r.err;
}

TEST_F(ProgramTest, ScreenshotsAtChosenFramesAndAtTheEnd) {
  const std::filesystem::path game = OSTREL_DEMO_GAME;
  const std::string data = (dir_ / "data").string();
  Result r = Run({"run", game.string(), "--frames", "6", "--data-dir", data, "--screen", "90x160", "--screenshot",
                  (dir_ / "shot.png").string(), "--screenshot-at", "2", "--screenshot-at", "4"});
  EXPECT_NE(r.code, 1) << r.err;
  for (const char* name : {"shot-2.png", "shot-4.png"}) {
    const std::string png = ostrel::testing::ReadAll(dir_ / name);
    ASSERT_GE(png.size(), 24u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The width and height in the header are the --screen size.
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 90);
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 160);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "shot.png"));
  Result end = Run({"run", game.string(), "--frames", "3", "--data-dir", data, "--screenshot",
                    (dir_ / "end.png").string()});
  EXPECT_TRUE(std::filesystem::exists(dir_ / "end.png")) << end.err;
  Result unwritable = Run({"run", game.string(), "--frames", "3", "--data-dir", data, "--screenshot",
                           (dir_ / "no-such-dir" / "x.png").string()});
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.err.find("cannot write the picture"), std::string::npos) << unwritable.err;
}

// One pixel of a PNG file as 0xAARRGGBB, from the upper left; 0 when unreadable.
uint32_t PixelOf(const fs::path& png, int x, int y) {
  const ostrel::testing::PngPixels p = ostrel::testing::ReadPng(png.string());
  return x < p.width && y < p.height ? p.at(x, y) : 0;
}

// The loading screen first; once the scripts start, their first window over it.
TEST_F(ProgramTest, TheDemoShowsTheLoadingScreenThenItsFirstWindow) {
  Result r = Run({"run", OSTREL_DEMO_GAME, "--frames", "30", "--data-dir", (dir_ / "data").string(), "--screen",
                  "108x192", "--screenshot", (dir_ / "shot.png").string(), "--screenshot-at", "2",
                  "--screenshot-at", "30"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Main: main window open"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  // Both over the world's camera, which clears to the window colour.
  EXPECT_EQ(PixelOf(dir_ / "shot-2.png", 2, 2), 0xFF141A29u) << "the world behind the loading screen";
  EXPECT_EQ(PixelOf(dir_ / "shot-30.png", 2, 2), 0xFF141A29u) << "the world around the window";
  // The button, tinted blue (whatever its atlas picture is).
  const uint32_t button = PixelOf(dir_ / "shot-30.png", 32, 133);
  EXPECT_GT(button & 0xFF, 0xC0u) << std::hex << button;
  EXPECT_LT((button >> 16) & 0xFF, 0x80u) << std::hex << button;
}

// Pixels of a PNG file whose colour is within a few steps of 0xRRGGBB.
int CountColour(const fs::path& png, uint32_t rgb) {
  int n = 0;
  for (uint32_t v : ostrel::testing::ReadPng(png.string()).argb) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::abs(int((v >> (8 * c)) & 0xFF) - int((rgb >> (8 * c)) & 0xFF)) <= 3;
    n += near;
  }
  return n;
}

// The loading bar's fill shows the start-up progress from the first frames on.
TEST_F(ProgramTest, TheLoadingBarFillsWithTheStartUpProgress) {
  Result r = Run({"run", OSTREL_DEMO_GAME, "--frames", "5", "--data-dir", (dir_ / "data").string(), "--screen",
                  "540x960", "--screenshot", (dir_ / "shot.png").string(), "--screenshot-at", "2",
                  "--screenshot-at", "3", "--screenshot-at", "4"});
  ASSERT_EQ(r.code, 0) << r.err;
  const uint32_t track = 0x333B4D, fill = 0x4099FF;  // the template's two colours
  for (const char* name : {"shot-2.png", "shot-3.png", "shot-4.png"}) {
    const int filled = CountColour(dir_ / name, fill), empty = CountColour(dir_ / name, track);
    EXPECT_GT(filled, 0) << name << ": no fill, " << empty << " pixels of the empty track";
    EXPECT_GT(empty, 0) << name << ": no empty track left";
  }
  // By frame 4 start-up is at 0.3: the fill covers that share of the bar.
  const int filled = CountColour(dir_ / "shot-4.png", fill), empty = CountColour(dir_ / "shot-4.png", track);
  EXPECT_NEAR(double(filled) / (filled + empty), 0.3, 0.03) << filled << " filled, " << empty << " empty";
}

// `ostrel new` gives a game that packs and runs with nothing to fix: the only
// warning names the services not present yet; its script shows its text.
TEST_F(ProgramTest, NewGamePacksAndRunsWithoutErrors) {
  const fs::path src = dir_ / "My Game", out = dir_ / "out";
  Result made = Run({"new", src.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  Result packed = Run({"pack", src.string(), out.string()});
  ASSERT_EQ(packed.code, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  Result r = Run({"run", out.string(), "--frames", "20", "--data-dir", (dir_ / "data").string(), "--screen",
                  "108x192", "--screenshot", (dir_ / "shot.png").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("start-up: RUNNING; 1 warnings, 0 errors"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("services not present yet"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Main: started"), std::string::npos) << r.err;
  EXPECT_NE(ReadAll(src / "app.json").find("\"productName\": \"My Game\""), std::string::npos);
  // The text is drawn: light grey to white pixels (its 7-pixel glyphs are
  // smoothed at their edges) on the black screen.
  int light = 0;
  for (uint32_t v : ostrel::testing::ReadPng((dir_ / "shot.png").string()).argb)
    light += ((v >> 16) & 0xFF) > 0x90 && ((v >> 8) & 0xFF) > 0x90 && (v & 0xFF) > 0x90;
  EXPECT_GT(light, 5);

  // Each game gets a key of its own; an existing game is never overwritten.
  Result other = Run({"new", (dir_ / "other").string()});
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_NE(ReadAll(src / "Resources/ABSettings.json"), ReadAll(dir_ / "other/Resources/ABSettings.json"));
  const std::string before = ReadAll(src / "lua/Main.lua");
  Result again = Run({"new", src.string()});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("not an empty folder"), std::string::npos) << again.err;
  EXPECT_EQ(ReadAll(src / "lua/Main.lua"), before);
}

void Append(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::app | std::ios::binary) << text; }

// Pack checks what a run would refuse and lists every problem at once, each
// line starting "FILE:LINE:COLUMN:" (or "FILE:" for a file as a whole).
TEST_F(ProgramTest, PackListsEveryProblemWithItsLineAndColumn) {
  const fs::path src = dir_ / "g";
  ASSERT_EQ(Run({"new", src.string()}).code, 0);
  auto edit = [](const fs::path& p, const std::string& from, const std::string& to) {
    std::string text = ReadAll(p);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    WriteFile(p, text.replace(at, from.size(), to));
  };
  edit(src / "Resources/Scenes/Main.scene", "\"MainThread\"", "\"MainThred\"");
  edit(src / "Resources/UI/FirstLoadingUI.prefab", "\"interactable\": false", "\"interactible\": false");
  edit(src / "Resources/ABSettings.json", "\"IS_LUA_USE_FILE\": false", "\"IS_LUA_USE_FILE\": true");
  Append(src / "tables/UIConfig.txt", "5\tSHOP\tShop\tui/main\tShop\tfirst\t0\t1\t1\n");
  Append(src / "tables/Text_en.txt", "40\tBROKEN\n");
  Append(src / "tables/GlobalConfig.txt", "switch\tNO_SUCH_SWITCH\tbool\t\t1\n");
  fs::remove(src / "lua/Main.lua");

  Result r = Run({"pack", src.string(), (dir_ / "out").string()});
  EXPECT_EQ(r.code, 3);
  const std::string s = src.string();
  for (const std::string& line : {
           s + "/Resources/Scenes/Main.scene:7:16: unknown component type \"MainThred\"",
           s + "/Resources/UI/FirstLoadingUI.prefab:10:35: unknown key \"interactible\": Slider has no field of that name",
           s + "/Resources/ABSettings.json: IS_LUA_USE_FILE reads the scripts from LuaFolder",
           s + "/Resources/Scenes/Main.scene: the first scene has no MainThread component",
           s + "/tables/UIConfig.txt:6:6: column \"Order\": cannot read \"first\"",
           s + "/tables/Text_en.txt:15:3: the row has 2 cells; column \"Text\" has none",
           s + "/tables/GlobalConfig.txt:5:2: key \"NO_SUCH_SWITCH\": no such field",
           s + "/lua/Main.lua: missing: the scripts' entry module \"Main\"",
       })
    EXPECT_NE(r.err.find("\n" + line), std::string::npos) << line << "\nnot in:\n" << r.err;
  EXPECT_NE(r.err.find("problems, the game folder is incomplete"), std::string::npos) << r.err;
}

// The demo's music through SDL2_mixer, written by SDL's disk driver and
// measured with sox.
TEST_F(ProgramTest, TheDemoPlaysItsMusicThroughSdl) {
  const fs::path raw = dir_ / "audio.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.string().c_str(), 1);
  Result r = Run({"run", OSTREL_DEMO_GAME, "--frames", "60", "--data-dir", (dir_ / "data").string(), "--audio", "sdl"});
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Main: music playing"), std::string::npos) << r.err;
  const std::string cmd = "sox -t raw -r 44100 -e signed-integer -b 16 -c 2 " + raw.string() + " -n stat 2>&1";
  std::string stat;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) stat += buf;
    pclose(p);
  }
  const auto at = stat.find("Maximum amplitude:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_GT(std::stod(stat.substr(at + 18)), 0.05) << stat;
  Result bad = Run({"run", OSTREL_DEMO_GAME, "--audio", "loud"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("--audio takes null or sdl"), std::string::npos) << bad.err;
}

// A script error in Update: logged with the script's position and no native
// stack (unless --verbose); --strict turns it into a failed run; --log-level
// leaves out the lines below it.
TEST_F(ProgramTest, StrictVerboseAndLogLevel) {
  const fs::path src = dir_ / "g", out = dir_ / "out";
  ASSERT_EQ(Run({"new", src.string()}).code, 0);
  std::string main = ReadAll(src / "lua/Main.lua");
  const std::string from = "  self.frames = self.frames + 1\n";
  main.replace(main.find(from), from.size(), from + "  if self.frames == 2 then local t = nil; t.x = 1 end\n");
  WriteFile(src / "lua/Main.lua", main);
  ASSERT_EQ(Run({"pack", src.string(), out.string()}).code, 0);
  const std::string data = (dir_ / "data").string();
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"run", out.string(), "--frames", "10", "--data-dir", data};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  };
  Result plain = run({});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_NE(plain.err.find("Main.lua:25: attempt to index a nil value"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("ostrel(+0x"), std::string::npos) << "a native stack:\n" << plain.err;
  Result strict = run({"--strict"});
  EXPECT_EQ(strict.code, 5) << strict.err;
  EXPECT_NE(strict.err.find("--strict: 1 errors were logged"), std::string::npos) << strict.err;
  Result verbose = run({"--verbose"});
  EXPECT_NE(verbose.err.find("ostrel(+0x"), std::string::npos) << verbose.err;

  EXPECT_NE(plain.err.find("[Info]:"), std::string::npos);
  Result warn = run({"--log-level", "warn"});
  EXPECT_EQ(warn.err.find("[Info]:"), std::string::npos) << warn.err;
  EXPECT_NE(warn.err.find("services not present yet"), std::string::npos) << warn.err;
  Result error = run({"--log-level", "error", "--strict"});
  EXPECT_EQ(error.err.find("services not present yet"), std::string::npos) << error.err;
  EXPECT_EQ(error.code, 5);
  EXPECT_EQ(run({"--log-level", "loud"}).code, 2);
}

TEST_F(ProgramTest, PacksTheDemoSourceAndRunsWhatItPacked) {
  fs::path game = dir_ / "packed";
  Result packed = Run({"pack", OSTREL_DEMO_SOURCE, game.string()});
  ASSERT_EQ(packed.code, 0) << packed.err;
  EXPECT_NE(packed.out.find("packed 7 bundles"), std::string::npos) << packed.out;
  Result r = Run({"run", game.string(), "--frames", "5", "--data-dir", (dir_ / "data").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("resources: bundles, 7 in the manifest"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("resource manager"), std::string::npos) << "the resource set-up is plugged in: " << r.err;

  Result help = Run({"pack", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--publish DIR"), std::string::npos);
  EXPECT_EQ(Run({"pack", OSTREL_DEMO_SOURCE}).code, 2);
  EXPECT_EQ(Run({"pack", OSTREL_DEMO_SOURCE, game.string(), "--publish", (dir_ / "site").string()}).code, 2)
      << "--publish needs --base-url";
  Result bad = Run({"pack", (dir_ / "nowhere").string(), game.string()});
  EXPECT_EQ(bad.code, 3);
  EXPECT_NE(bad.err.find("nowhere"), std::string::npos) << bad.err;
}

TEST_F(ProgramTest, SwitchesFromTheCommandLine) {
  fs::path game = CopyDemo();
  Result ok = Run({"run", game.string(), "--frames", "12", "--data-dir", (dir_ / "data").string(), "--set",
                   "isDebugMode=false"});
  EXPECT_EQ(ok.code, 0) << ok.err;
  Result bad = Run({"run", game.string(), "--frames", "3", "--set", "noSuchSwitch=1"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("noSuchSwitch"), std::string::npos) << bad.err;
  Result badValue = Run({"run", game.string(), "--frames", "3", "--set", "isDebugMode=perhaps"});
  EXPECT_EQ(badValue.code, 2);
  EXPECT_NE(badValue.err.find("isDebugMode"), std::string::npos) << badValue.err;
}

TEST_F(ProgramTest, LimitBeforeStartUpFinishedIsItsOwnStatus) {
  fs::path game = CopyDemo();
  for (const char* frames : {"0", "2"}) {
    Result r = Run({"run", game.string(), "--frames", frames, "--data-dir", (dir_ / "data").string()});
    EXPECT_EQ(r.code, 4) << frames << "\n" << r.err;
    EXPECT_NE(r.err.find("before start-up finished"), std::string::npos) << r.err;
  }
}

// A second run on a data folder whose update another process holds fails at
// once, or waits, as --on-locked says.
TEST_F(ProgramTest, SecondUpdateOnOneDataFolderFailsOrWaits) {
  fs::path game = CopyDemo();
  const std::string data = (dir_ / "data").string();
  ostrel::DataFolderLock held;
  ASSERT_TRUE(held.TryAcquire(data)) << held.error();
  const std::vector<std::string> base = {"run", game.string(), "--data-dir", data, "--version-url",
                                         "http://127.0.0.1:9/version", "--on-alert", "fail", "--frames", "40"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  };
  Result fail = with({});
  EXPECT_EQ(fail.code, 1) << fail.err;
  EXPECT_NE(fail.err.find("another run is updating the data folder"), std::string::npos) << fail.err;
  Result wait = with({"--on-locked", "wait"});
  EXPECT_EQ(wait.code, 4) << wait.err;
  EXPECT_NE(wait.err.find("content update waits"), std::string::npos) << wait.err;
  held.Release();
  // Free again: the update itself runs (and fails on the closed port).
  Result free = with({});
  EXPECT_EQ(free.err.find("another run is updating"), std::string::npos) << free.err;
  EXPECT_NE(free.err.find("check remote version error"), std::string::npos) << free.err;
}

// The console answers the loading screen's alerts by pressing its buttons:
// with skipping allowed, a check error is skipped through the screen's skip
// button and start-up goes on with the content on the device.
TEST_F(ProgramTest, AlertsAreAnsweredThroughTheLoadingScreen) {
  fs::path game = CopyDemo();
  Result r = Run({"run", game.string(), "--data-dir", (dir_ / "data").string(), "--version-url",
                  "http://127.0.0.1:9/version", "--on-alert", "skip", "--set", "canSkipUpdate=true", "--frames", "40"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("update skipped"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not under the pointer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("services not present yet: update driver, loading screen"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("localization"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, LanguageChoosesAmongTheGamesLanguages) {
  fs::path game = CopyDemo();
  Result zh = Run({"run", game.string(), "--data-dir", (dir_ / "data").string(), "--language", "zh", "--frames", "12"});
  EXPECT_EQ(zh.code, 0) << zh.err;
  EXPECT_EQ(zh.err.find("is not in this language set"), std::string::npos) << zh.err;
  Result bad = Run({"run", game.string(), "--data-dir", (dir_ / "data").string(), "--language", "xx", "--frames", "12"});
  EXPECT_EQ(bad.code, 0) << bad.err;
  EXPECT_NE(bad.err.find("language xx is not in this language set (en, zh)"), std::string::npos) << bad.err;
  EXPECT_EQ(Run({"run", game.string(), "--language"}).code, 2);
}

TEST_F(ProgramTest, KeygenWritesAPairAndNeverOverwrites) {
  const fs::path key = dir_ / "signing";
  Result made = Run({"keygen", key.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(ReadAll(key).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(ReadAll(key.string() + ".pub").find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string before = ReadAll(key);
  Result again = Run({"keygen", key.string()});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("File exists"), std::string::npos) << again.err;
  EXPECT_EQ(ReadAll(key), before);
  EXPECT_EQ(Run({"keygen"}).code, 2);
  EXPECT_EQ(Run({"keygen", "--help"}).code, 0);
}

TEST_F(ProgramTest, UsageErrorsAndHelp) {
  Result help = Run({"run", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--frames N"), std::string::npos);
  EXPECT_EQ(Run({"frobnicate"}).code, 2);
  EXPECT_EQ(Run({"run"}).code, 2);
  EXPECT_EQ(Run({"run", "x", "--frames", "many"}).code, 2);
  EXPECT_EQ(Run({"--version"}).code, 0);
}

// Each broken game gives one clear line naming the file and the problem, a
// non-zero exit, and no crash.
TEST_F(ProgramTest, BadGameFilesNameTheFileAndTheProblem) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    int code;
    std::vector<std::string> expect;  // all in stderr
  };
  const std::vector<Case> cases = {
      {"no app.json", [](const fs::path& g) { fs::remove(g / "app.json"); }, 3, {"app.json", "not found"}},
      {"app.json not JSON", [](const fs::path& g) { WriteFile(g / "app.json", "{\"productName\": "); }, 3,
       {"app.json", "JSON"}},
      {"app.json wrong type",
       [](const fs::path& g) {
         WriteFile(g / "app.json",
                   R"({"productName": 5, "version": "1.0", "platform": "android", "firstScene": "Scenes/Main"})");
       },
       3, {"app.json", "productName"}},
      {"no scene", [](const fs::path& g) { fs::remove(g / "Resources/Scenes/Main.scene"); }, 3,
       {"Main.scene", "not found"}},
      {"scene not JSON", [](const fs::path& g) { WriteFile(g / "Resources/Scenes/Main.scene", "{\"name\": [}"); },
       3, {"Main.scene"}},
      {"scene with an unknown component",
       [](const fs::path& g) {
         WriteFile(g / "Resources/Scenes/Main.scene",
                   R"({"name": "Main", "objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})");
       },
       3, {"Main.scene", "NoSuchThing"}},
      {"no settings", [](const fs::path& g) { fs::remove(g / "Resources/ABSettings.json"); }, 1,
       {"ABSettings", "start-up failed"}},
      {"settings not JSON", [](const fs::path& g) { WriteFile(g / "Resources/ABSettings.json", "{\"LuaABName\": "); },
       1, {"ABSettings.json", "start-up failed"}},
      {"settings wrong type",
       [](const fs::path& g) { WriteFile(g / "Resources/ABSettings.json", R"({"IS_USE_AB": "yes"})"); }, 1,
       {"ABSettings.json", "IS_USE_AB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "game");
    fs::path game = CopyDemo();
    c.breakIt(game);
    Result r = Run({"run", game.string(), "--frames", "5", "--data-dir", (dir_ / "data").string()});
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const auto& e : c.expect) EXPECT_NE(r.err.find(e), std::string::npos) << e << " not in:\n" << r.err;
  }
}

}  // namespace

// Screenshots and the window are drawn by OpenGL ES; on a machine without a
// driver (no EGL vendor found) a screenshot or window run stops before its
// first frame with one clear error, and a run that draws nothing needs no driver.
TEST_F(ProgramTest, ScreenshotsNeedAGlDriverAndPlainRunsDoNot) {
  const std::string game = OSTREL_DEMO_GAME, data = (dir_ / "data").string();
  setenv("__EGL_VENDOR_LIBRARY_DIRS", (dir_ / "no-vendors").c_str(), 1);
  Result none = Run({"run", game, "--frames", "3", "--data-dir", data, "--screenshot", (dir_ / "none.png").string()});
  Result plain = Run({"run", game, "--frames", "12", "--data-dir", data});
  // No display at all: a window nobody would see is refused.
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  Result hidden = Run({"run", game, "--frames", "3", "--data-dir", data, "--window", "--audio", "null"});
  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);  // a display that has no GL ES driver either
  Result window = Run({"run", game, "--frames", "3", "--data-dir", data, "--window", "--audio", "null"});
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("no OpenGL ES 3 driver for drawing"), std::string::npos) << none.err;
  EXPECT_EQ(none.out.find("ran 3 frames"), std::string::npos) << "no frame runs without a way to draw it";
  EXPECT_FALSE(fs::exists(dir_ / "none.png"));
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(hidden.code, 1);
  EXPECT_NE(hidden.err.find("cannot open a window"), std::string::npos) << hidden.err;
  EXPECT_EQ(window.code, 1);
  EXPECT_NE(window.err.find("no OpenGL ES 3 driver for drawing"), std::string::npos) << window.err;
}
