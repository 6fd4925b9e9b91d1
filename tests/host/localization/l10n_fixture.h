/*
 * Gives localization tests a private world to load languages from. A test writes a language list
 * and its text tables as tab-separated files, calls Load, and then inspects the results or
 * searches the captured log. SetUp points the resources and preferences at a fresh folder, so
 * tests share no files.
 */
#pragma once
// Built-in resources in a fresh folder, a preferences file, a device
// language, an application, and the engine log captured (framework lines
// included).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/assets/resources.h"
#include "engine/base/log.h"
#include "engine/io/application_info.h"
#include "engine/io/player_prefs.h"
#include "engine/runtime/application.h"
#include "host/core/engine_logger.h"
#include "host/core/log_system.h"
#include "host/core/testing/clean_state.h"
#include "host/localization/localization.h"
#include "tests/host/boot/boot_fixture.h"

namespace ostrel::testing {

// A language list row: key, system languages ("10*22" or "").
struct Lang {
  std::string key;
  std::string systems;
};

class L10nFixture : public CleanState {
 protected:
  // The sink is set before the application is created, so lines logged during its construction are
  // captured too.
  void SetUp() override {
    CleanState::SetUp();
    dir = FreshTempDir();
    engine::Resources::SetRoot(dir / "Resources");
    engine::PlayerPrefs::UseFile(dir / "prefs.db");
    engine::ApplicationInfo::SetSystemLanguage(engine::SystemLanguage::English);
    engine::Log::SetSink([this](engine::LogType, std::string_view text, std::string_view) {
      std::lock_guard lock(mutex);
      log.emplace_back(text);
    });
    LogSystem::SetLogger(std::make_shared<EngineLogger>());
    app = std::make_unique<engine::Application>();
  }
  // The folder goes last, once the application is gone. The error code keeps a failed removal from
  // throwing.
  void TearDown() override {
    app.reset();
    CleanState::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void Write(const std::string& rel, const std::string& text) {
    auto p = dir / "Resources" / rel;
    std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps the line ends as written on every platform.
    std::ofstream(p, std::ios::binary) << text;
  }
  // "InitConfig/LanguageConfig.txt" with these languages, each with its
  // table "InitConfig/Text_<key>.txt".
  void WriteLanguages(const std::vector<Lang>& langs, const std::string& folder = "InitConfig") {
    // Two header lines come before the rows. The second names the fields and gives the last one
    // its list parser, which splits "10*22" at the star.
    std::string t =
        "ID\tKey\tName\tIndex\tTextPath\tTextFile\tFontPath\tFontFile\tForSystemLanguages\n"
        "id\tkey\tname\tindex\tpath\tfile\tfpath\tfont\tlangs&ParseFunc=ParseIntList-*\n";
    int id = 1;
    for (const auto& l : langs)
      t += std::to_string(id++) + "\t" + l.key + "\t" + l.key + "\t0\t" + folder + "\tText_" + l.key + "\t\t\t" +
           l.systems + "\n";
    Write(folder + "/LanguageConfig.txt", t);
  }
  // A text table of (key, text) rows.
  void WriteTexts(const std::string& lang, const std::vector<std::pair<std::string, std::string>>& rows,
                  const std::string& folder = "InitConfig") {
    std::string t = "ID\tKeyName\tText\nid\tkey\ttext\n";
    int id = 1;
    for (const auto& [k, v] : rows) t += std::to_string(id++) + "\t" + k + "\t" + v + "\n";
    Write(folder + "/Text_" + lang + ".txt", t);
  }
  void Load(const std::string& folder = "InitConfig") {
    Localization::instance().LoadLanguages(folder, "LanguageConfig", std::make_shared<ResourcesLocalWrap>());
  }
  int Logged(const std::string& part) {
    std::lock_guard lock(mutex);
    int n = 0;
    // Counts log entries, not matches: an entry that holds the text twice adds one.
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }

  std::filesystem::path dir;
  std::unique_ptr<engine::Application> app;
  std::mutex mutex;
  std::vector<std::string> log;
};

// Counts notifications.
struct CountingObserver : IObserver {
  int count = 0;
  // Ignores who sent the notification and its number.
  void Receive(ISubject*, int) override { ++count; }
};

}  // namespace ostrel::testing
