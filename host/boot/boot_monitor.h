#pragma once
// The observable state of start-up, for the program that runs the game: the
// start-up progress as it changes, whether start-up finished, and why it
// failed. Main thread.
#include <string>

#include "engine/base/delegate.h"

namespace gameplay {

enum class EnumBootPhase {
  NOT_STARTED,   // Main has not started
  STARTED,       // settings and logging in place, loading screen open
  UPDATING,      // a content update runs
  INITIALISING,  // the start-up routine runs
  RUNNING,       // the routine ended: the scripts' entry ran (when there is a script host)
  FAILED,        // start-up stopped; failure() says why
};

class BootMonitor {
 public:
  static BootMonitor& instance();

  EnumBootPhase phase() const { return phase_; }
  bool started() const { return phase_ == EnumBootPhase::RUNNING; }
  bool failed() const { return phase_ == EnumBootPhase::FAILED; }
  const std::string& failure() const { return failure_; }
  // The last start-up progress value (0 before the routine began).
  float progress() const { return progress_; }

  // Raised with each new progress value.
  engine::Event<float>& progressChanged() { return progress_changed_; }
  engine::Event<EnumBootPhase>& phaseChanged() { return phase_changed_; }

  // Reported by Main.
  void SetPhase(EnumBootPhase phase);
  void ReportProgress(float value);
  // The first failure wins; the phase becomes FAILED.
  void Fail(std::string message);

 private:
  EnumBootPhase phase_ = EnumBootPhase::NOT_STARTED;
  std::string failure_;
  float progress_ = 0.0f;
  engine::Event<float> progress_changed_;
  engine::Event<EnumBootPhase> phase_changed_;
};

const char* BootPhaseName(EnumBootPhase phase);

}  // namespace gameplay
