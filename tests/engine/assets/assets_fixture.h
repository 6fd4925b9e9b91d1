/*
 * Gives each test its own Resources root, call log and error list. SetUp registers the types,
 * creates the folder and points Resources at it before it empties the log and starts collecting
 * errors. TearDown detaches the sink and the root, then deletes the folder. Health reports its
 * life-cycle calls to the shared list, where tests read back which calls came and in what order.
 */
#pragma once
// Shared pieces of the asset tests: a Resources folder in a fresh temp
// folder, a few registered component and settings types, and a log of
// life-cycle calls and error messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/component_registry.h"
#include "engine/assets/resources.h"
#include "engine/base/log.h"

namespace assets_test {

// A static inside an inline function is one object for the whole program, so all test files see
// the same list.
inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

class Health : public engine::Component {
 public:
  int max = 10;
  float regen = 0.5f;
  std::string label = "hp";
  engine::Ref<engine::GameObject> target;
  std::vector<engine::Ref<engine::Transform>> path;

  void Awake() override { Calls().push_back("Awake " + gameObject()->name()); }
  void OnEnable() override { Calls().push_back("OnEnable " + gameObject()->name()); }
  void Start() override { Calls().push_back("Start " + gameObject()->name()); }
  void RemapReferences(const engine::ObjectRemap& remap) override { engine::RemapRefFields(*this, remap); }
};
BOOST_DESCRIBE_STRUCT(Health, (), (max, regen, label, target, path))

// Registered without a description.
class Marker : public engine::Component {};

struct GameSettings : engine::SettingsAsset {
  std::string luaab = "luaab";
  int version = 1;
  bool encode = false;
};
BOOST_DESCRIBE_STRUCT(GameSettings, (), (luaab, version, encode))

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ComponentRegistry::Register<Health>("Health");
    engine::ComponentRegistry::Register<Marker>("Marker");
    engine::SettingsRegistry::Register<GameSettings>("GameSettings");
    const char* base = std::getenv("OSTREL_TEST_TMP");
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and pattern
    // then holds the real folder name.
    std::string pattern = (root / "assets-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    engine::Resources::SetRoot(dir_ / "Resources");
    Calls().clear();
    // The lambda captures this, so TearDown has to reset the sink before the fixture is destroyed.
    engine::Log::SetSink([this](engine::LogType type, std::string_view text, std::string_view) {
      if (type >= engine::LogType::Error) errors_.emplace_back(text);
    });
  }
  void TearDown() override {
    engine::Log::ResetSink();
    engine::Resources::SetRoot({});
    // With an error_code, a failed removal does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Writes Resources/<relative>.
  std::filesystem::path Write(const std::string& relative, const std::string& text) {
    std::filesystem::path file = dir_ / "Resources" / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  std::filesystem::path dir_;
  std::vector<std::string> errors_;
};

}  // namespace assets_test
