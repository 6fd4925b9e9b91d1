#pragma once
// The audio back end on SDL2_mixer: clips decoded once (WAV and Ogg Vorbis),
// one mixer channel per voice. With SDL_AUDIODRIVER=disk the mix goes to a
// file (SDL_DISKAUDIOFILE) instead of a device.
#include <memory>

#include "engine/audio/audio_output.h"

namespace engine {

// Opens the mixer; throws engine::Error when SDL cannot open audio output.
std::unique_ptr<IAudioBackend> MakeSdlAudioBackend(int channels = 32);

}  // namespace engine
