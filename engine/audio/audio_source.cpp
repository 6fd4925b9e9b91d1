/*
 * Derives playback from one start stamp on game time: Play sets it, Stop makes it -1, and time and
 * isPlaying compute from it on demand.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/time.h"

namespace engine {

void AudioSource::Awake() {
  if (playOnAwake) Play();
}

void AudioSource::Play() { started_ = clip ? Time::time() : -1; }

void AudioSource::Stop() { started_ = -1; }

float AudioSource::time() const {
  if (started_ < 0 || !clip) return 0;
  float t = static_cast<float>(Time::time() - started_);
  float len = clip->length();
  // Seven seconds into a looping three-second clip gives 1; a zero length skips fmod, which would
  // return NaN.
  if (loop && len > 0) return std::fmod(t, len);
  return std::min(t, len);
}

bool AudioSource::isPlaying() const {
  if (started_ < 0 || !clip) return false;
  return loop || Time::time() - started_ < clip->length();
}

}  // namespace engine
