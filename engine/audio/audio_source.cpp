/*
 * Keeps at most one back-end voice and works out the clip position from the audio clock instead of
 * asking the back end. Play stores a clock stamp and a clip position, and Unwrapped extends them
 * to a later clock value for isPlaying, time and Pause. LateUpdate compares the public fields with
 * sent_, the parameters the position is computed from, and updates or restarts the voice.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Playback state keeps its defaults: with voice_ at 0, stopping the copy cannot stop the
// original's voice.
AudioSource::AudioSource(const AudioSource& other)
    : Component(other),
      clip(other.clip),
      volume(other.volume),
      mute(other.mute),
      pitch(other.pitch),
      loop(other.loop),
      playOnAwake(other.playOnAwake) {}

void AudioSource::Awake() {
  if (playOnAwake) Play();
}

VoiceParams AudioSource::Params() const { return VoiceParams{volume, mute, pitch, loop}; }

void AudioSource::EndVoice() {
  if (voice_) AudioOutput::backend().Stop(voice_);
  voice_ = 0;
}

void AudioSource::Play() {
  EndVoice();
  paused_ = false;
  playing_ = false;
  AudioClip* c = clip.get();
  float from = start_time_;
  // The start position is used once, so a later Play begins at 0 unless set_time is called again.
  start_time_ = 0;
  if (!c || c->length() <= 0) return;
  from = std::clamp(from, 0.0f, c->length());
  sent_ = Params();
  voice_ = AudioOutput::backend().Play(*c, sent_, from);
  playing_ = true;
  started_clock_ = AudioOutput::clock();
  start_pos_ = from;
}

void AudioSource::Stop() {
  EndVoice();
  playing_ = false;
  paused_ = false;
}

void AudioSource::Pause() {
  if (!isPlaying() || paused_) return;
  // Must come before paused_ is set, because Unwrapped then returns start_pos_ as it stands.
  start_pos_ = Unwrapped(AudioOutput::clock());
  paused_ = true;
  if (voice_) AudioOutput::backend().PauseVoice(voice_, true);
}

void AudioSource::UnPause() {
  if (!paused_) return;
  paused_ = false;
  // Restamping the clock keeps the paused stretch out of the position.
  started_clock_ = AudioOutput::clock();
  if (voice_) AudioOutput::backend().PauseVoice(voice_, false);
}

double AudioSource::Unwrapped(double now) const {
  if (paused_) return start_pos_;
  // From position 2, 3 seconds at pitch 1.5 give 6.5; time() on a looping 4-second clip reports
  // 2.5.
  return start_pos_ + (now - started_clock_) * std::max(0.0f, sent_.pitch);
}

bool AudioSource::isPlaying() const {
  AudioClip* c = clip.get();
  if (!playing_ || !c) return false;
  return sent_.loop || Unwrapped(AudioOutput::clock()) < c->length();
}

float AudioSource::time() const {
  AudioClip* c = clip.get();
  if (!c) return 0;
  if (!playing_) return start_time_;
  double t = Unwrapped(AudioOutput::clock());
  double len = c->length();
  if (sent_.loop && len > 0) return static_cast<float>(std::fmod(t, len));
  return static_cast<float>(std::min(t, len));
}

void AudioSource::set_time(float seconds) {
  if (!playing_) {
    start_time_ = std::max(0.0f, seconds);
    return;
  }
  start_time_ = std::max(0.0f, seconds);
  // Play clears paused_, so the pause has to be remembered and applied again.
  bool wasPaused = paused_;
  Play();
  if (wasPaused) Pause();
}

void AudioSource::LateUpdate() {
  if (!voice_) return;
  if (!isPlaying()) {
    // Finished on its own: the back end's voice ended too.
    voice_ = 0;
    playing_ = false;
    return;
  }
  VoiceParams p = Params();
  if (p.pitch != sent_.pitch || p.loop != sent_.loop) {
    // A new pitch or loop plays on from where the clip is now.
    start_time_ = time();
    bool wasPaused = paused_;
    Play();
    if (wasPaused) Pause();
    return;
  }
  if (p.volume == sent_.volume && p.mute == sent_.mute) return;
  sent_ = p;
  AudioOutput::backend().Update(voice_, p);
}

void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

}  // namespace engine
