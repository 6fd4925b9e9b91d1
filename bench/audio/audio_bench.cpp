// 10,000 PlayAudio calls over 100 sound ids through the audio system on the
// SDL2_mixer back end, against 10,000 plays straight on SDL2_mixer's
// channels; both with SDL's disk driver, so no device is needed. Every 100
// plays a frame passes (clips are 20 ms long), so finished sources return.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/audio_output.h"
#include "engine/audio/sdl/sdl_audio_backend.h"
#include "engine/base/process_reset.h"
#include "engine/runtime/application.h"
#include "host/audio/audio_system.h"
#include "host/core/tick_manager.h"
#include "host/resource/testing/memory_loader.h"

namespace {

constexpr int kPlays = 10000;
constexpr int kIds = 100;

// A 20 ms mono 16-bit WAV at 22,050 Hz.
std::string ShortWav() {
  const int samples = 441;
  std::string data(std::size_t(samples) * 2, '\0');
  // Sets only the high byte of each little-endian sample, giving a ramp from 0 to 98 * 256 = 25088
  // that restarts every 50 samples. Staying below 128 keeps the sign bit clear.
  for (int i = 0; i < samples; ++i) data[std::size_t(i) * 2 + 1] = char((i % 50) * 2);
  auto le32 = [](std::string& s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s += char((v >> (8 * k)) & 0xFF);
  };
  auto le16 = [](std::string& s, std::uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
  };
  std::string w = "RIFF";
  // RIFF counts the bytes after this field: 4 for WAVE, 24 for the format chunk, 8 for the data
  // header and 882 of samples, 918 in all.
  le32(w, std::uint32_t(36 + data.size()));
  w += "WAVEfmt ";
  le32(w, 16);
  le16(w, 1);
  le16(w, 1);
  le32(w, 22050);
  le32(w, 44100);
  le16(w, 2);
  le16(w, 16);
  w += "data";
  le32(w, std::uint32_t(data.size()));
  return w + data;
}

// SDL reads these variables when it starts audio, so both benchmarks call this before they open
// it. The last argument, 1, replaces a value already set.
void UseDiskDriver() {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (std::filesystem::temp_directory_path() / "ostrel-bench-audio.raw").c_str(), 1);
}

void BM_AudioSystemPlays(benchmark::State& state) {
  UseDiskDriver();
  // Process-wide state is reset before and after the run; the inner block destroys the application
  // ahead of the second reset.
  engine::ProcessReset::ResetAll();
  {
    engine::Application app;
    engine::AudioOutput::SetBackend(engine::MakeSdlAudioBackend(32));
    auto loader = ostrel::testing::InstallMemoryLoader();
    auto clip = engine::BuildAsset("AudioClip", ShortWav(), "tick.wav", "tick");
    loader->Put("audio/sfx", "tick", clip);
    std::string rows;
    // All the ids name the same clip, so one asset serves the hundred rows. A row needs 13 cells
    // to match the header; Name and ExclusiveAudios stay empty.
    for (int id = 1; id <= kIds; ++id)
      rows += std::to_string(id) + "\tFX\t\taudio/sfx\ttick\t0\t0\t0\t0\t0\t0\t\t-1\n";
    auto& audio = ostrel::AudioSystem::instance();
    audio.Init(
        "ID\tKeyName\tName\tABName\tPrefabs\tIsAsyncLoad\tIsLoop\tIsMusic\tMax\tMinInterval\tGroup\tExclusiveAudios\tCacheSec\n"
        "#\n"
        "int\tstring\tstring\tstring\tweights&ParseFunc=ParseStringWeightTable\tbool\tbool\tbool\tint\tfloat\tint\t"
        "list&ParseFunc=ParseIntList\tint\n" +
        rows);
    for (auto _ : state) {
      for (int i = 0; i < kPlays; ++i) {
        benchmark::DoNotOptimize(audio.PlayAudio(1 + i % kIds));
        if (i % 100 == 99) {
          app.Step(0.05f);
          ostrel::TickManager::instance().Tick();
        }
      }
    }
    state.SetItemsProcessed(state.iterations() * kPlays);
  }
  engine::ProcessReset::ResetAll();
}
BENCHMARK(BM_AudioSystemPlays)->Unit(benchmark::kMillisecond);

void BM_MixerChannelPlays(benchmark::State& state) {
  UseDiskDriver();
  SDL_InitSubSystem(SDL_INIT_AUDIO);
  Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024);
  Mix_AllocateChannels(32);
  const std::string wav = ShortWav();
  // Comes after Mix_OpenAudio because loading converts the samples to the opened format. The final
  // 1 closes the SDL_RWops, which reads straight from wav.
  Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1);
  for (auto _ : state) {
    for (int i = 0; i < kPlays; ++i) {
      benchmark::DoNotOptimize(Mix_PlayChannel(-1, chunk, 0));
      // Mix_PlayChannel with -1 takes a free channel out of 32; without this halt, plays would
      // return -1 while all the channels were busy.
      if (i % 32 == 31) Mix_HaltChannel(-1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPlays);
  // The chunk is freed while the mixer is still open, then the set-up is undone in reverse order.
  Mix_FreeChunk(chunk);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
BENCHMARK(BM_MixerChannelPlays)->Unit(benchmark::kMillisecond);

}  // namespace
