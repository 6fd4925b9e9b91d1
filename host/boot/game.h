#pragma once
// The small holder of the game's run-wide frame-rate recorder (sampling
// every 0.5 s), which the scripts start once they run and read for their
// performance reports.
#include "host/gameplay/fps_recorder.h"

namespace gameplay {

class Game {
 public:
  // Created on first use.
  static Game& instance();
  // The run-wide recorder, interval 0.5 s.
  static ostrel::FpsRecorder& fpsRecorder();

  // Starts the recorder.
  void Start();
  // Ticks the recorder; it measures the real frame time itself, so dt is
  // taken for the callers' convenience only.
  void Tick(float dt);
};

}  // namespace gameplay
