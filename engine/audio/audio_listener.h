#pragma once
// Pauses the audio output while the application has no focus (and while it
// is paused), and resumes it when focus comes back.
#include <boost/describe/class.hpp>

#include "engine/core/component.h"

namespace engine {

class AudioListener : public Component {
 public:
  bool pauseOnFocusLoss = true;

  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;
  void OnDestroy() override;

  BOOST_DESCRIBE_CLASS(AudioListener, (), (pauseOnFocusLoss), (), ())

 private:
  bool paused_by_me_ = false;
};

}  // namespace engine
