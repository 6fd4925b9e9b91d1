/*
 * Ties the output's pause to application focus, remembering whether this listener caused the pause
 * so that it does not resume one that was already in force.
 */
#include "engine/audio/audio_listener.h"

#include "engine/audio/audio_output.h"

namespace engine {

void AudioListener::OnApplicationFocus(bool focused) {
  if (!pauseOnFocusLoss) return;
  if (!focused && !AudioOutput::isPaused()) {
    AudioOutput::SetPaused(true);
    paused_by_me_ = true;
  } else if (focused && paused_by_me_) {
    AudioOutput::SetPaused(false);
    paused_by_me_ = false;
  }
}

void AudioListener::OnApplicationPause(bool paused) { OnApplicationFocus(!paused); }

// Without this, a listener destroyed while unfocused would leave its own pause in force.
void AudioListener::OnDestroy() {
  if (paused_by_me_) AudioOutput::SetPaused(false);
  paused_by_me_ = false;
}

}  // namespace engine
