#pragma once
// A GoogleTest fixture that starts and ends every test with a clean process
// state: every tracked instance dropped (the framework logger back to the
// console), the engine log unfiltered and on stderr, the local clock unpinned.
#include <gtest/gtest.h>

#include "engine/base/clock.h"
#include "engine/base/log.h"
#include "host/core/instances.h"

namespace ostrel::testing {

inline void ResetProcessState() {
  Instances::ResetAll();
  engine::Log::SetMinimum(engine::LogType::Log);
  engine::Log::ResetSink();
  engine::LocalClock::Reset();
}

class CleanState : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessState(); }
  void TearDown() override { ResetProcessState(); }
};

}  // namespace ostrel::testing
