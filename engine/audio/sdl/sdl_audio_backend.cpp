/*
 * Decodes each clip into a mixer chunk cached by the clip's address, with further chunks resampled
 * per pitch, and plays them on mixer channels. Play picks a chunk, cuts a window into it when
 * starting past the beginning, and returns a voice number that the other calls turn back into a
 * channel. Chunks of expired clips are freed at the next Play and the rest in the destructor,
 * after the channels using them are halted.
 */
#include "engine/audio/sdl/sdl_audio_backend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"

namespace engine {

namespace {

// life tells when the clip has died, since the map holds only its address. chunk is the decode at
// normal pitch, and the source for every entry in pitched.
struct Decoded {
  WeakLife life;
  Mix_Chunk* chunk = nullptr;
  std::map<int, Mix_Chunk*> pitched;  // by pitch in thousandths
};

// voice is 0 when no voice was given out or it was stopped. paused is this voice's own pause, kept
// apart from the pause of the whole output.
struct Channel {
  int voice = 0;
  bool paused = false;
  Mix_Chunk* view = nullptr;  // a window into a decoded chunk, owned here
};

void FreeView(Channel& c) {
  if (c.view) Mix_FreeChunk(c.view);  // a quick-loaded chunk: frees the header only
  c.view = nullptr;
}

class SdlAudioBackend : public IAudioBackend {
 public:
  explicit SdlAudioBackend(int channels) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw Error(std::string("SDL audio: ") + SDL_GetError());
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
      // The message is copied before the clean-up calls, which could replace it.
      std::string why = Mix_GetError();
      Mix_Quit();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw Error("SDL_mixer: " + why);
    }
    // The device may open with another format than the one asked for, so offsets and resampling
    // use the queried one. For 16-bit stereo a frame is 2 * 16 / 8 = 4 bytes.
    int freq = 0, ch = 0;
    Uint16 fmt = 0;
    Mix_QuerySpec(&freq, &fmt, &ch);
    rate_ = freq;
    format_ = fmt;
    out_channels_ = ch;
    frame_bytes_ = ch * int(SDL_AUDIO_BITSIZE(fmt) / 8);
    Mix_AllocateChannels(channels);
    channels_.resize(std::size_t(channels));
  }
  ~SdlAudioBackend() override {
    Mix_HaltChannel(-1);
    // Views point into the samples of decoded chunks, so they go first, once nothing is playing.
    for (auto& c : channels_) FreeView(c);
    for (auto& [k, d] : decoded_) FreeDecoded(d);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  std::string name() const override { return "sdl"; }

  int Play(const AudioClip& clip, const VoiceParams& params, float position) override {
    Mix_Chunk* chunk = ChunkFor(clip, params.pitch);
    if (!chunk) return 0;
    // Where `position` (clip seconds) lies in the chunk, whole frames.
    double pitch = params.pitch > 0.01f ? params.pitch : 0.01;
    // Rounding down to a frame before multiplying keeps the start off the middle of a frame. At
    // 44100 Hz and 4-byte frames, position 3 at pitch 1.5 is 2 seconds into the resampled chunk:
    // 88200 frames, or 352800 bytes.
    Uint32 offset = Uint32(std::floor(position / pitch * rate_)) * Uint32(frame_bytes_);
    Mix_Chunk* play = chunk;
    Mix_Chunk* view = nullptr;
    if (offset > 0) {
      // A start at or past the end of the samples gets no voice.
      if (offset >= chunk->alen) return 0;
      view = Mix_QuickLoad_RAW(chunk->abuf + offset, chunk->alen - offset);
      if (!view) return 0;
      play = view;
    }
    // Channel -1 asks for any free one; when all are busy the call returns -1 and the view, not
    // yet owned by a Channel, is freed below.
    int ch = Mix_PlayChannel(-1, play, params.loop ? -1 : 0);
    if (ch < 0 || ch >= int(channels_.size())) {
      if (ch >= 0) Mix_HaltChannel(ch);
      if (view) Mix_FreeChunk(view);
      return 0;
    }
    Channel& c = channels_[std::size_t(ch)];
    FreeView(c);  // the channel's last voice ended, or it would not be free
    c.view = view;
    c.paused = false;
    // Numbers count up instead of naming the channel, so an old number does not reach the sound
    // that took over its channel.
    c.voice = ++last_voice_;
    Mix_Volume(ch, Volume(params));
    // A voice started while the whole output is paused waits for SetPaused(false).
    if (paused_) Mix_Pause(ch);
    return c.voice;
  }

  void Stop(int voice) override {
    int ch = ChannelOf(voice);
    if (ch < 0) return;
    // Halting comes before FreeView because the mixer may still be reading the view.
    Mix_HaltChannel(ch);
    channels_[std::size_t(ch)].voice = 0;
    FreeView(channels_[std::size_t(ch)]);
  }

  void Update(int voice, const VoiceParams& params) override {
    int ch = ChannelOf(voice);
    if (ch >= 0) Mix_Volume(ch, Volume(params));
  }

  void PauseVoice(int voice, bool paused) override {
    int ch = ChannelOf(voice);
    if (ch < 0) return;
    // The flag is recorded even while the whole output is paused; SetPaused reads it later to
    // decide which channels to resume.
    channels_[std::size_t(ch)].paused = paused;
    if (paused) Mix_Pause(ch);
    else if (!paused_) Mix_Resume(ch);
  }

  void SetPaused(bool paused) override {
    paused_ = paused;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
      if (paused) Mix_Pause(int(i));
      else if (!channels_[i].paused) Mix_Resume(int(i));
    }
  }

 private:
  static int Volume(const VoiceParams& p) {
    if (p.mute) return 0;
    // Volume 0.5 becomes 64 of 128; values above 1 stay at 128 and negative ones at 0.
    return std::clamp(int(std::lround(p.volume * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);
  }

  int ChannelOf(int voice) const {
    if (voice <= 0) return -1;
    // Mix_Playing also counts paused channels, so a paused voice is still found, while one that
    // has run out gives -1.
    for (std::size_t i = 0; i < channels_.size(); ++i)
      if (channels_[i].voice == voice) return Mix_Playing(int(i)) ? int(i) : -1;
    return -1;
  }

  // Halts the channels that play from a chunk about to be freed.
  void HaltUsers(const Mix_Chunk* chunk) {
    for (std::size_t i = 0; i < channels_.size(); ++i) {
      Mix_Chunk* on = Mix_GetChunk(int(i));
      Channel& c = channels_[i];
      // A view is a chunk of its own, so comparing pointers would miss it; it is matched by its
      // samples lying inside this chunk's buffer.
      bool inside = on && (on == chunk || (c.view && on == c.view && c.view->abuf >= chunk->abuf &&
                                           c.view->abuf < chunk->abuf + chunk->alen));
      if (inside) {
        Mix_HaltChannel(int(i));
        c.voice = 0;
        FreeView(c);
      }
    }
  }
  void FreeDecoded(Decoded& d) {
    for (auto& [p, chunk] : d.pitched) {
      HaltUsers(chunk);
      Mix_FreeChunk(chunk);
    }
    d.pitched.clear();
    if (d.chunk) {
      HaltUsers(d.chunk);
      Mix_FreeChunk(d.chunk);
    }
    d.chunk = nullptr;
  }

  Mix_Chunk* ChunkFor(const AudioClip& clip, float pitch) {
    // Clips that died since are freed first (a clip's address may be reused).
    for (auto it = decoded_.begin(); it != decoded_.end();) {
      if (it->second.life.expired()) {
        FreeDecoded(it->second);
        it = decoded_.erase(it);
      } else {
        ++it;
      }
    }
    auto it = decoded_.find(&clip);
    if (it == decoded_.end()) {
      const SharedBytes& data = clip.data();
      if (data.empty()) return nullptr;
      // The stream only reads the clip's bytes in place; the 1 passed to Mix_LoadWAV_RW makes it
      // close the stream, also on failure.
      SDL_RWops* rw = SDL_RWFromConstMem(data.data(), int(data.size()));
      Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
      if (!chunk) {
        Log::Warning("audio clip " + clip.name() + " cannot be decoded: " + Mix_GetError());
        return nullptr;
      }
      it = decoded_.emplace(&clip, Decoded{clip.Life(), chunk, {}}).first;
    }
    Decoded& d = it->second;
    // Thousandths make a stable map key: 1.25 gives 1250, while 1.0004 rounds to 1000 and shares
    // the normal chunk.
    int key = int(std::lround(std::clamp(pitch, 0.01f, 100.0f) * 1000));
    if (key == 1000) return d.chunk;
    auto p = d.pitched.find(key);
    if (p != d.pitched.end()) return p->second;
    Mix_Chunk* pitched = Resample(d.chunk, key / 1000.0);
    // Falls back to the normal chunk without caching it, so the next Play at this pitch tries
    // again.
    if (!pitched) return d.chunk;
    d.pitched.emplace(key, pitched);
    return pitched;
  }

  // The chunk played `pitch` times as fast: its samples taken as being at
  // rate x pitch and converted to the output rate.
  Mix_Chunk* Resample(const Mix_Chunk* src, double pitch) {
    SDL_AudioCVT cvt;
    // At pitch 1.5 and 44100 Hz the samples are declared as 66150 Hz; converting to 44100 leaves
    // two thirds of the frames, which play in two thirds of the time.
    int from = int(std::lround(rate_ * pitch));
    if (SDL_BuildAudioCVT(&cvt, format_, Uint8(out_channels_), from, format_, Uint8(out_channels_), rate_) < 0)
      return nullptr;
    cvt.len = int(src->alen);
    // SDL converts in place, so the buffer must hold the largest intermediate size, len *
    // len_mult.
    std::vector<Uint8> buf(std::size_t(cvt.len) * std::size_t(std::max(1, cvt.len_mult)));
    std::memcpy(buf.data(), src->abuf, src->alen);
    cvt.buf = buf.data();
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return nullptr;
    Uint32 len = Uint32(cvt.needed ? cvt.len_cvt : cvt.len);
    len -= len % Uint32(frame_bytes_);
    // Mix_FreeChunk releases samples with SDL's allocator, so they must come from SDL_malloc.
    auto* mem = static_cast<Uint8*>(SDL_malloc(len));
    if (!mem) return nullptr;
    std::memcpy(mem, buf.data(), len);
    Mix_Chunk* chunk = Mix_QuickLoad_RAW(mem, len);
    if (!chunk) {
      SDL_free(mem);
      return nullptr;
    }
    chunk->allocated = 1;  // Mix_FreeChunk frees the samples too
    return chunk;
  }

  int rate_ = 44100;
  Uint16 format_ = AUDIO_S16SYS;
  int out_channels_ = 2;
  int frame_bytes_ = 4;
  bool paused_ = false;
  int last_voice_ = 0;
  std::vector<Channel> channels_;
  std::map<const AudioClip*, Decoded> decoded_;
};

}  // namespace

std::unique_ptr<IAudioBackend> MakeSdlAudioBackend(int channels) {
  return std::make_unique<SdlAudioBackend>(std::max(1, channels));
}

}  // namespace engine
