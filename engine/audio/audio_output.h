#pragma once
// Where audio sources play: one back end for the process. The null back end
// (the default) plays nothing and answers at once, so headless runs and tests
// are deterministic; a real one (SDL2_mixer, engine/audio/sdl) mixes to the
// device. The audio clock is unscaled time less the time output was paused:
// sources play and finish on it, so a game paused by timeScale 0 still has
// sound, and a paused output (focus lost) holds every source where it is.
#include <memory>
#include <string>

namespace engine {

class AudioClip;

struct VoiceParams {
  float volume = 1;
  bool mute = false;
  float pitch = 1;
  bool loop = false;
};

class IAudioBackend {
 public:
  virtual ~IAudioBackend() = default;
  virtual std::string name() const = 0;
  // Starts `clip` at `position` seconds; answers a voice id (> 0), or 0 when
  // the clip cannot play. Ids are never reused, so a stale one does nothing.
  virtual int Play(const AudioClip& clip, const VoiceParams& params, float position) = 0;
  virtual void Stop(int voice) = 0;
  virtual void Update(int voice, const VoiceParams& params) = 0;
  virtual void PauseVoice(int voice, bool paused) = 0;
  // Every voice.
  virtual void SetPaused(bool paused) = 0;
};

// Counts what it was asked; plays nothing.
class NullAudioBackend : public IAudioBackend {
 public:
  std::string name() const override { return "null"; }
  int Play(const AudioClip&, const VoiceParams&, float) override {
    ++plays;
    return ++last_voice_;
  }
  void Stop(int) override { ++stops; }
  void Update(int, const VoiceParams&) override { ++updates; }
  void PauseVoice(int, bool) override {}
  void SetPaused(bool p) override { paused = p; }
  int plays = 0;
  int stops = 0;
  int updates = 0;
  bool paused = false;

 private:
  int last_voice_ = 0;
};

class AudioOutput {
 public:
  // The current back end (the null one until another is set).
  static IAudioBackend& backend();
  // Null puts the null back end back.
  static void SetBackend(std::unique_ptr<IAudioBackend> backend);
  // Pauses every source and the back end; the audio clock stops meanwhile.
  static void SetPaused(bool paused);
  static bool isPaused();
  // Seconds: unscaled time less the time paused.
  static double clock();
};

}  // namespace engine
