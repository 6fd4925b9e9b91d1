#pragma once
// The engine's 1000 x 800 UI screen with a clean process state and a
// capturing logger, for the widget tests.
#include <memory>

#include "engine/base/process_reset.h"
#include "host/core/testing/log_capture.h"
#include "tests/engine/ui/ui_fixture.h"

namespace ostrel::testing {

class WidgetTest : public engine::testing::UITest {
 protected:
  void SetUp() override {
    engine::ProcessReset::ResetAll();
    engine::testing::UITest::SetUp();
    log = CaptureLog();
  }
  void TearDown() override {
    engine::testing::UITest::TearDown();
    engine::ProcessReset::ResetAll();
  }
  void Frames(int n, float dt) {
    for (int i = 0; i < n; ++i) app.Step(dt);
  }

  std::shared_ptr<CapturingLogger> log;
};

}  // namespace ostrel::testing
