/*
 * Prepares the process for tests that run a whole application. SetUp makes one unique folder, then
 * Begin points the paths, the preferences and the log sink at the fixture, creates the application
 * and calls Prepare. Restart goes through Begin again, but the folder and engine_log stay, so log
 * counts add up over several runs.
 */
#pragma once
// A clean process with an application, a fresh data folder and the engine
// log captured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/log.h"
#include "engine/io/data_paths.h"
#include "engine/io/player_prefs.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"

namespace ostrel::testing {

inline std::filesystem::path FreshTempDir() {
  const char* base = std::getenv("OSTREL_TEST_TMP");
  std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  // mkdtemp replaces the six X in place and creates the folder, so it needs a writable buffer and
  // an existing parent.
  std::string tmpl = (root / "boot-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

class BootFixture : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    dir = FreshTempDir();
    std::filesystem::create_directories(dir / "data");
    Begin();
  }
  // A new application run in the same folders: clean process state, fresh application.
  void Restart() {
    app.reset();
    ResetProcessState();
    Begin();
  }
  // Hook at the end of Begin; in a derived SetUp it has already run when BootFixture::SetUp
  // returns.
  virtual void Prepare() {}

 private:
  void Begin() {
    engine::DataPaths::SetPersistentDataPath((dir / "data").string());
    engine::DataPaths::SetDataPath((dir / "game").string());
    engine::PlayerPrefs::UseFile(dir / "data" / "prefs.db");
    engine::Log::SetSink([this](engine::LogType t, std::string_view text, std::string_view) {
      // Tests also log from worker threads, so the sink and LogCount both take the lock.
      std::lock_guard lock(log_mutex);
      engine_log.emplace_back(t, std::string(text));
    });
    app = std::make_unique<engine::Application>();
    Prepare();
  }

 protected:
  void TearDown() override {
    app.reset();
    engine::PlayerPrefs::Reset();
    engine::DataPaths::Reset();
    CleanState::TearDown();
    // The error_code overload does not throw when the folder cannot be removed.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) app->Step(1.0f / 60.0f);
  }
  int LogCount(std::string_view text, engine::LogType type) {
    std::lock_guard lock(log_mutex);
    int n = 0;
    for (const auto& [t, s] : engine_log)
      if (t == type && s.find(text) != std::string::npos) ++n;
    return n;
  }

  std::filesystem::path dir;
  std::unique_ptr<engine::Application> app;
  std::mutex log_mutex;
  std::vector<std::pair<engine::LogType, std::string>> engine_log;
};

}  // namespace ostrel::testing
