#pragma once
// An application to step, a memory loader holding one-second clips, and the
// audio system initialised from a small table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/assets/asset_types.h"
#include "engine/runtime/application.h"
#include "host/audio/audio_system.h"
#include "host/core/testing/clean_state.h"
#include "host/core/tick_manager.h"
#include "host/core/testing/log_capture.h"
#include "host/resource/testing/memory_loader.h"

namespace ostrel::testing {

// Columns of the audio table; rows follow in the same order.
inline std::string AudioTable(const std::string& rows) {
  return "ID\tKeyName\tName\tABName\tPrefabs\tIsAsyncLoad\tIsLoop\tIsMusic\tMax\tMinInterval\tGroup\tExclusiveAudios\tCacheSec\n"
         "#\n"
         "int\tstring\tstring\tstring\tweights&ParseFunc=ParseStringWeightTable\tbool\tbool\tbool\tint\tfloat\tint\t"
         "list&ParseFunc=ParseIntList\tint\n" +
         rows;
}

class AudioFixture : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    log_ = CaptureLog();
    app_ = std::make_unique<engine::Application>();
    loader_ = InstallMemoryLoader();
    for (const char* n : {"a", "b", "c", "loop"})
      loader_->Put("audio/sfx", n, std::make_shared<engine::AudioClip>(n, 1000, 1, 1000));  // one second
  }
  void TearDown() override {
    Instances::ResetAll();
    app_.reset();
    ResetProcessState();
    CleanState::TearDown();
  }
  void Step(float dt = 0.1f, int frames = 1) {
    // The entry component ticks the tick manager in a run; here the test does.
    for (int i = 0; i < frames; ++i) {
      app_->Step(dt);
      TickManager::instance().Tick();
    }
  }
  AudioSystem& Audio(const std::string& rows) {
    AudioSystem::instance().Init(AudioTable(rows));
    return AudioSystem::instance();
  }
  std::shared_ptr<CapturingLogger> log_;
  std::unique_ptr<engine::Application> app_;
  std::shared_ptr<MemoryLoader> loader_;
};

}  // namespace ostrel::testing
