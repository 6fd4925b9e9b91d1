/*
 * Holds the process's one audio back end and the pause bookkeeping behind the audio clock.
 * SetPaused records when a pause starts and adds its length to a total when it ends; clock
 * subtracts that total from unscaled time.
 */
#include "engine/audio/audio_output.h"

#include "engine/base/process_reset.h"
#include "engine/runtime/time.h"

namespace engine {

namespace {
struct OutputState {
  std::unique_ptr<IAudioBackend> backend = std::make_unique<NullAudioBackend>();
  bool paused = false;
  double paused_at = 0;      // unscaled time the pause began
  double paused_total = 0;   // seconds spent paused before
};
void ResetOutput();
OutputState& State() {
  static OutputState s;
  // A static initialiser runs once, so the reset hook is added a single time, on first use of the
  // state.
  static const bool hooked = (ProcessReset::AddHook(&s, &ResetOutput), true);
  (void)hooked;
  return s;
}
void ResetOutput() {
  auto& s = State();
  s.backend = std::make_unique<NullAudioBackend>();
  s.paused = false;
  s.paused_at = 0;
  s.paused_total = 0;
}
}  // namespace

IAudioBackend& AudioOutput::backend() { return *State().backend; }

void AudioOutput::SetBackend(std::unique_ptr<IAudioBackend> backend) {
  State().backend = backend ? std::move(backend) : std::make_unique<NullAudioBackend>();
}

void AudioOutput::SetPaused(bool paused) {
  auto& s = State();
  // A repeated pause must not move paused_at, or the time already spent paused would be lost.
  if (s.paused == paused) return;
  if (paused) s.paused_at = Time::unscaledTime();
  else s.paused_total += Time::unscaledTime() - s.paused_at;
  s.paused = paused;
  s.backend->SetPaused(paused);
}

bool AudioOutput::isPaused() { return State().paused; }

double AudioOutput::clock() {
  const auto& s = State();
  // Paused at 10 and resumed at 14, the clock stays at 10 meanwhile; at time 20 it reads 20 - 4 =
  // 16.
  return (s.paused ? s.paused_at : Time::unscaledTime()) - s.paused_total;
}

}  // namespace engine
