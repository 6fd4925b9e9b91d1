/*
 * Runs each test on its own data folder, log capture and engine application, built by SetUp on top
 * of the clean state. Log lines go from the engine's sink into one vector behind a mutex, and the
 * query helpers read it under the same lock. The fixture starts no frame loop, so a test has to
 * step the application itself.
 */
#pragma once
// A clean process with an application stepped by hand, the engine log
// captured, and the simulated platform at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/platform/simulated_platform.h"

namespace ostrel::testing {

class PlatformTest : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    const char* base = std::getenv("OSTREL_TEST_TMP");
    // The folder carries the test's name, so tests with different names do not share stored files.
    dir_ = std::filesystem::path(base ? base : "/tmp") /
           ("platform-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier run of the same test left behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    engine::DataPaths::SetPersistentDataPath(dir_.string());
    engine::Log::SetSink([this](engine::LogType type, std::string_view text, std::string_view) {
      std::lock_guard lock(mutex_);
      // The view belongs to the logger, so the text is copied before the sink returns.
      log_.emplace_back(type, std::string(text));
    });
    // Made after the folder and the sink, so its own start-up already uses both.
    app = std::make_unique<engine::Application>();
  }
  void TearDown() override {
    // The application is destroyed before the base class cleans the state it ran on.
    app.reset();
    CleanState::TearDown();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) app->Step(1.0f / 60.0f);
  }
  std::vector<std::string> Log() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : log_) out.push_back(l.second);
    return out;
  }
  // Counts lines that contain the text, not occurrences within a line.
  int LogCount(const std::string& part) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                          [&](const auto& l) { return l.second.find(part) != std::string::npos; }));
  }
  bool Logged(engine::LogType type, const std::string& part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(log_.begin(), log_.end(),
                       [&](const auto& l) { return l.first == type && l.second.find(part) != std::string::npos; });
  }
  void ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  SimulatedPlatform& sim() { return SimulatedPlatform::instance(); }
  NativeRegistryBridge& bridge() { return *sim().bridge(); }

  std::unique_ptr<engine::Application> app;

 private:
  std::filesystem::path dir_;
  mutable std::mutex mutex_;
  std::vector<std::pair<engine::LogType, std::string>> log_;
};

}  // namespace ostrel::testing
