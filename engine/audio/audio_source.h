#pragma once
// An audio source: plays its clip through the audio output from a position,
// on the audio clock (unscaled time, held while output is paused), until the
// clip's length has passed or forever when looping. Volume, mute, pitch and
// loop changed while playing reach the back end at the next late update.
#include <boost/describe/class.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/audio/audio_output.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {

class AudioSource : public Component {
 public:
  AudioSource() = default;
  // A copy does not play the original's voice.
  AudioSource(const AudioSource& other);

  Ref<AudioClip> clip;
  float volume = 1.0f;
  bool mute = false;
  float pitch = 1.0f;
  bool loop = false;
  bool playOnAwake = false;

  // From the start (or from the position set with set_time while stopped).
  void Play();
  void Stop();
  void Pause();
  void UnPause();
  bool isPlaying() const;
  // Seconds into the clip.
  float time() const;
  void set_time(float seconds);

  void Awake() override;
  void LateUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

  BOOST_DESCRIBE_CLASS(AudioSource, (), (clip, volume, mute, pitch, loop, playOnAwake), (), ())

 private:
  VoiceParams Params() const;
  // Position on the clip at audio clock `now`, unwrapped.
  double Unwrapped(double now) const;
  void EndVoice();

  int voice_ = 0;
  bool playing_ = false;
  bool paused_ = false;
  double started_clock_ = 0;  // audio clock at the last (re)start
  double start_pos_ = 0;      // clip position then
  float start_time_ = 0;      // where the next Play starts
  VoiceParams sent_;
};

}  // namespace engine
