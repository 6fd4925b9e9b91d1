#pragma once
// A GoogleTest fixture that starts and ends every test with a clean process
// state: every entry of the one reset list (engine::ProcessReset) is reset,
// from the tracked instances (the framework logger back to the console) to
// the engine's registries and settings (the engine log unfiltered, on stderr
// and without listeners; the local clock unpinned; data folders, application
// facts and the preferences facade at their defaults; no web transfer left;
// no registered component or settings type).
#include <gtest/gtest.h>

#include "engine/base/clock.h"
#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "host/core/instances.h"

namespace ostrel::testing {

// What a process restart drops, for a test that restarts within itself: the
// tracked instances, the log's sink and filter, the pinned clock. Settings
// such as the data folders stay.
inline void ResetProcessState() {
  Instances::ResetAll();
  engine::Log::SetMinimum(engine::LogType::Log);
  engine::Log::ResetSink();
  engine::LocalClock::Reset();
}

class CleanState : public ::testing::Test {
 protected:
  void SetUp() override { engine::ProcessReset::ResetAll(); }
  void TearDown() override { engine::ProcessReset::ResetAll(); }
};

}  // namespace ostrel::testing
