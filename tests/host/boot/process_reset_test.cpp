/*
 * Puts settings and handlers into the process-wide log, clock, data path, application info and
 * component registry, then calls ResetAll once and checks that they are gone. The values set first
 * differ from those expected afterwards, so a registry that the reset skipped shows up as a failed
 * expectation.
 */
#include <gtest/gtest.h>

#include "engine/assets/component_registry.h"
#include "engine/base/clock.h"
#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"
#include "host/core/instances.h"
#include "host/core/testing/clean_state.h"

namespace ostrel {
namespace {

struct Leftover : engine::Component {};

// What a failed test may leave behind is gone after the one reset.
TEST(ProcessReset, OneResetClearsEveryProcessWideRegistry) {
  // Static, so the handler can count in it without a capture and so it outlives the test should
  // the handler stay registered.
  static int heard = 0;
  int key = 0;
  engine::Log::messageReceived().Add(engine::Log::MessageEvent::Handler::Keyed(
      &key, [](std::string_view, std::string_view, engine::LogType) { ++heard; }));
  engine::Log::SetSink([](engine::LogType, std::string_view, std::string_view) {});
  engine::Log::SetMinimum(engine::LogType::Error);
  engine::LocalClock::SetFixed(1000);
  engine::DataPaths::SetDataPath("/nowhere");
  engine::ApplicationInfo::SetProductName("leftover");
  engine::ComponentRegistry::Register<Leftover>("Leftover");

  engine::ProcessReset::ResetAll();

  EXPECT_TRUE(engine::Log::messageReceived().empty());
  EXPECT_EQ(engine::Log::minimum(), engine::LogType::Log);
  EXPECT_NE(engine::LocalClock::NowUnixMs(), 1000);
  EXPECT_NE(engine::DataPaths::dataPath(), "/nowhere");
  EXPECT_EQ(engine::ApplicationInfo::productName(), "ostrel");
  EXPECT_EQ(engine::ComponentRegistry::Find("Leftover"), nullptr);
  // Zeroed right before the warning, so a count above 0 can come only from a handler that survived
  // the reset.
  heard = 0;
  engine::Log::Warning("after the reset");
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace ostrel
