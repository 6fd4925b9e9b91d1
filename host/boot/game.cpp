/*
 * Runs the frame-rate recorder: Start begins it and Tick advances it, ignoring the time step it is
 * passed.
 */
#include "host/boot/game.h"

#include "host/core/instances.h"

namespace gameplay {

namespace {
// Lets the slot build the recorder without arguments.
struct GameRecorder {
  ostrel::FpsRecorder recorder{0.5f};
};
}  // namespace

Game& Game::instance() { return ostrel::InstanceSlot<Game>::Get(); }

ostrel::FpsRecorder& Game::fpsRecorder() { return ostrel::InstanceSlot<GameRecorder>::Get().recorder; }

void Game::Start() { fpsRecorder().Start(); }

void Game::Tick(float /*dt*/) { fpsRecorder().Tick(); }

}  // namespace gameplay
