/*
 * Tests audio at three levels. Source timing runs against the null back end, where stepping the
 * application moves the clock, so positions can be computed exactly. Clip decoding is checked on
 * files that sox generates. The SDL mixer is run with a driver that writes its output to disk, and
 * sox then measures peak, loudness and length of what was written. The sox program must therefore
 * be on the path.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "engine/assets/asset_types.h"
#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_output.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/sdl/sdl_audio_backend.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"

namespace engine {
namespace {

// Creates a fresh directory under the one named by the environment variable, or under the system's
// temporary directory when that is unset or empty. mkdtemp replaces the X characters in place, so
// pattern holds the real path afterwards.
std::filesystem::path TempDir() {
  const char* base = std::getenv("OSTREL_TEST_TMP");
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  std::string pattern = (root / "audio-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Runs a command and returns its output with stderr mixed in, which matters because sox prints its
// statistics there. A pipe that can't be opened gives an empty string, and the exit status is not
// reported.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf;
  while (fgets(buf.data(), int(buf.size()), p)) out += buf.data();
  pclose(p);
  return out;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A tone made by sox, as the clip a bundle would carry.
std::shared_ptr<AudioClip> Tone(const std::filesystem::path& dir, const std::string& file, double seconds) {
  auto path = dir / file;
  Shell("sox -n -r 44100 -c 1 -b 16 " + path.string() + " synth " + std::to_string(seconds) + " sine 440");
  auto clip = std::dynamic_pointer_cast<AudioClip>(BuildAsset("AudioClip", ReadFile(path), file, "tone"));
  if (!clip) throw std::runtime_error("no clip from " + file);
  return clip;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before as well as after each test, so that neither state left by earlier code nor this
    // test's own objects carry over.
    ProcessReset::ResetAll();
    dir_ = TempDir();
  }
  void TearDown() override {
    ProcessReset::ResetAll();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

// Sources play and finish on unscaled time, hold still while output is
// paused, and pitch speeds them up.
TEST_F(AudioTest, SourcesFollowTheAudioClock) {
  Application app;
  // 1000 frames at 1000 Hz, so clip positions and seconds are easy to compare.
  auto clip = std::make_shared<AudioClip>("one", 1000, 1, 1000);  // one second
  auto* go = GameObject::Create("Speaker");
  auto* src = go->AddComponent<AudioSource>();
  auto* listener = go->AddComponent<AudioListener>();
  src->clip = clip.get();
  Time::SetTimeScale(0);  // a game paused for an ad keeps its sound going
  app.Step(0.1f);
  src->Play();
  app.Step(0.5f);
  EXPECT_TRUE(src->isPlaying());
  EXPECT_NEAR(src->time(), 0.5f, 1e-4);
  listener->OnApplicationFocus(false);
  app.Step(5.0f);
  EXPECT_TRUE(src->isPlaying()) << "held while the output is paused";
  EXPECT_NEAR(src->time(), 0.5f, 1e-4);
  listener->OnApplicationFocus(true);
  // 0.5 s were played before the pause, and 0.6 s more passes the end of the one-second clip. The
  // 5 s spent paused don't count.
  app.Step(0.6f);
  EXPECT_FALSE(src->isPlaying());

  src->pitch = 2;
  src->Play();
  app.Step(0.3f);
  // 0.3 s at pitch 2 advances the clip by 0.6 s.
  EXPECT_NEAR(src->time(), 0.6f, 1e-4);
  src->loop = true;
  app.Step(0.01f);  // the late update applies the loop from where the clip is
  // At pitch 2 this step covers two seconds of a one-second clip, so the source can still be
  // playing only because it loops.
  app.Step(1.0f);
  EXPECT_TRUE(src->isPlaying());
  src->set_time(0.25f);
  EXPECT_NEAR(src->time(), 0.25f, 1e-4);
  // The cast to a reference throws if another back end is active, so the test can't go on with the
  // wrong one.
  auto& null = dynamic_cast<NullAudioBackend&>(AudioOutput::backend());
  EXPECT_GE(null.plays, 3);
  src->clip = nullptr;
  src->Play();
  EXPECT_FALSE(src->isPlaying()) << "no clip, nothing plays";
}

TEST_F(AudioTest, OggClipsHaveTheirLength) {
  auto path = dir_ / "t.ogg";
  Shell("sox -n -r 22050 -c 2 " + path.string() + " synth 0.75 sine 440");
  auto clip = std::dynamic_pointer_cast<AudioClip>(BuildAsset("AudioClip", ReadFile(path), "t.ogg", "t"));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->frequency(), 22050);
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_NEAR(clip->length(), 0.75f, 0.01f);
  EXPECT_EQ(AssetTypeForFile("music.ogg"), "AudioClip");
  // The data begins with the Ogg marker but no valid stream follows, so matching the marker alone
  // is not enough.
  EXPECT_THROW(BuildAsset("AudioClip", std::string("OggS not really"), "bad.ogg", "bad"), FormatError);
}

struct Measure {
  double max = 0;
  double rms = 0;
  double seconds = 0;  // from the first to the last sound
};

// Returns the number after "name:" in sox's report, or -1 when it is absent. The name is inserted
// into a regular expression, so callers must escape special characters such as parentheses.
double Field(const std::string& text, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(name + R"(:\s*(-?[0-9.]+))"))) return -1;
  return std::stod(m[1]);
}

// The SDL back end with the disk driver: what the mixer wrote, measured by sox.
Measure PlayToDisk(const std::filesystem::path& dir, const std::shared_ptr<AudioClip>& clip, VoiceParams p,
                   const std::string& name) {
  auto out = dir / (name + ".raw");
  // SDL reads these variables when it opens the audio device, so they must be set before the back
  // end is made.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.string().c_str(), 1);
  {
    // The inner scope destroys the back end before sox reads the file, so the output is no longer
    // being written.
    auto backend = MakeSdlAudioBackend(8);
    EXPECT_EQ(backend->name(), "sdl");
    EXPECT_GT(backend->Play(*clip, p, 0), 0);
    // Leaves the mixer time to play the whole clip; the tones here last 0.4 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
  }
  // Raw samples carry no header, so rate, sample format and channel count have to be given here
  // and must match what the mixer wrote.
  const std::string raw = "sox -t raw -r 44100 -e signed-integer -b 16 -c 2 " + out.string();
  Measure m;
  std::string all = Shell(raw + " -n stat");
  m.max = Field(all, "Maximum amplitude");
  m.rms = Field(all, "RMS     amplitude");
  // Trims quiet sound below 1% from the start, reverses the audio to trim the other end the same
  // way, and reverses it back. What remains is the length of the tone itself.
  std::string trimmed = Shell(raw + " -n silence 1 1 1% reverse silence 1 1 1% reverse stat");
  m.seconds = Field(trimmed, R"(Length \(seconds\))");
  return m;
}

TEST_F(AudioTest, SdlMixerPlaysToTheDiskDriver) {
  auto tone = Tone(dir_, "tone.wav", 0.4);
  struct Case {
    const char* name;
    VoiceParams params;
    double minMax, maxMax, minSeconds, maxSeconds;
  };
  // The limits are peak and then seconds. At pitch 2 the 0.4 s tone lasts about 0.2 s, within 0.15
  // to 0.25.
  const Case cases[] = {
      {"full", {1.0f, false, 1.0f, false}, 0.5, 1.01, 0.35, 0.45},
      {"muted", {1.0f, true, 1.0f, false}, 0.0, 0.001, 0, 10},
      {"half", {0.5f, false, 1.0f, false}, 0.2, 0.6, 0.35, 0.45},
      {"pitch2", {1.0f, false, 2.0f, false}, 0.5, 1.01, 0.15, 0.25},
  };
  double fullRms = 0;
  for (const Case& c : cases) {
    Measure m = PlayToDisk(dir_, tone, c.params, c.name);
    EXPECT_GE(m.max, c.minMax) << c.name;
    EXPECT_LE(m.max, c.maxMax) << c.name;
    // Silence has no first or last sound to measure, so the muted case ends with the peak check.
    if (c.params.mute) continue;
    EXPECT_GE(m.seconds, c.minSeconds) << c.name;
    EXPECT_LE(m.seconds, c.maxSeconds) << c.name;
    // The "full" case must stay ahead of "half" in the table, because its loudness is the divisor
    // below.
    if (std::string(c.name) == "full") fullRms = m.rms;
    if (std::string(c.name) == "half") {
      EXPECT_NEAR(m.rms / fullRms, 0.5, 0.05);
    }
  }
  // An Ogg Vorbis clip plays too.
  auto path = dir_ / "tone.ogg";
  Shell("sox -n -r 44100 -c 1 " + path.string() + " synth 0.4 sine 440");
  auto ogg = std::dynamic_pointer_cast<AudioClip>(BuildAsset("AudioClip", ReadFile(path), "tone.ogg", "ogg"));
  Measure m = PlayToDisk(dir_, ogg, {}, "ogg");
  EXPECT_GT(m.max, 0.5);
  EXPECT_NEAR(m.seconds, 0.4, 0.05);
}

}  // namespace
}  // namespace engine
