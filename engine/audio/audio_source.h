#pragma once
// An audio source as data: the clip it plays, and whether it is playing on
// game time until the clip's length has passed (or forever when looping).
#include <boost/describe/class.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {

class AudioSource : public Component {
 public:
  Ref<AudioClip> clip;
  float volume = 1.0f;
  bool loop = false;
  bool playOnAwake = false;

  void Play();
  void Stop();
  bool isPlaying() const;
  // Seconds into the clip.
  float time() const;

  void Awake() override;

  BOOST_DESCRIBE_CLASS(AudioSource, (), (clip, volume, loop, playOnAwake), (), ())

 private:
  double started_ = -1;
};

}  // namespace engine
