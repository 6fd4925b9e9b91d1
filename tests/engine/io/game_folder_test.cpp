/*
 * Checks that opening a game folder reads its app.json, publishes the facts to process-wide state
 * and answers a bad file with one precise error. Each test writes an app.json into a temporary
 * folder, calls GameFolder::Open and reads the results back through ApplicationInfo, DataPaths,
 * LayerMask or Tags. That state is static and outlives a test, so whatever a test changes has to
 * be put back before the next one runs.
 */
#include "engine/io/game_folder.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/base/errors.h"
#include "engine/base/layers.h"
#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"
#include "tests/engine/io/temp_dir.h"

namespace engine {
namespace {

using test::TempDir;
using test::WriteFile;

class GameFolderTest : public ::testing::Test {
 protected:
  // Runs after each test, also after a failed one. Layer and tag names are not covered here; the
  // test that sets them resets them itself.
  void TearDown() override {
    ApplicationInfo::Reset();
    DataPaths::Reset();
  }
  TempDir dir_;
};

TEST_F(GameFolderTest, OpenSetsPathsAndApplicationFacts) {
  WriteFile(dir_ / "app.json", R"({
    "productName": "Demo Game",
    "version": "1.2.3",
    "platform": "android",
    "firstScene": "Scenes/Main",
    "comment": "unknown fields are ignored"
  })");
  DataPaths::SetPersistentDataPath((dir_ / "data").string());

  // The folder is passed with a trailing slash, yet dataPath() below must equal the path without
  // it, so Open has to normalise what it is given.
  const GameFolder game = GameFolder::Open(dir_.path().string() + "/");
  EXPECT_EQ(game.productName, "Demo Game");
  EXPECT_EQ(game.version, "1.2.3");
  EXPECT_EQ(game.platform, "android");
  EXPECT_EQ(game.firstScene, "Scenes/Main");

  EXPECT_EQ(DataPaths::dataPath(), dir_.path().string());
  EXPECT_EQ(DataPaths::streamingAssetsPath(), (dir_ / "StreamingAssets").string());
  EXPECT_EQ(ApplicationInfo::productName(), "Demo Game");
  EXPECT_EQ(ApplicationInfo::version(), "1.2.3");
  EXPECT_EQ(ApplicationInfo::platform(), "android");
  EXPECT_EQ(ApplicationInfo::firstScene(), "Scenes/Main");
}

TEST_F(GameFolderTest, LayersAndTagsComeFromAppJson) {
  WriteFile(dir_ / "app.json", R"({"productName": "A", "version": "1.0", "platform": "android",
    "firstScene": "Main", "layers": {"8": "Ground", "31": "Last"}, "tags": ["Enemy"]})");
  GameFolder::Open(dir_.path());
  EXPECT_EQ(LayerMask::NameToLayer("Ground"), 8);
  EXPECT_EQ(LayerMask::NameToLayer("Last"), 31);
  EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);  // built in
  // Names combine as bits: Ground gives 1 << 8 = 256 and Last gives 1 << 31 = 2147483648, while
  // the unknown nope adds nothing. The 1u keeps the top bit in unsigned arithmetic.
  EXPECT_EQ(LayerMask::GetMask({"Ground", "Last", "nope"}), (1u << 8) | (1u << 31));
  EXPECT_TRUE(Tags::IsDefined("Enemy"));
  EXPECT_TRUE(Tags::IsDefined("Player"));
  // Puts the static names back for later tests, and the two checks below prove it: Ground is
  // unknown again and reads as -1.
  LayerMask::ResetNames();
  Tags::Reset();
  EXPECT_EQ(LayerMask::NameToLayer("Ground"), -1);
  EXPECT_FALSE(Tags::IsDefined("Enemy"));
}

TEST_F(GameFolderTest, BadAppJsonGivesOneClearErrorAndChangesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no app.json
    bool ioError;                        // else FormatError
    const char* problem;
  };
  const std::string good_rest = R"("platform": "android", "firstScene": "Main")";
  // Parse errors are placed by line and column, both counted from 1: in the trailing text case the
  // object fills columns 1 to 20, column 21 is a blank, and the stray x stands at column 22.
  const Case cases[] = {
      {"missing file", std::nullopt, true, "file not found"},
      {"bad JSON", "{\n  \"productName\": \"A\",\n  \"version\": \n}", false, "invalid JSON at line 4, column 1"},
      {"empty file", "", false, "invalid JSON at line 1, column 1"},
      {"trailing text", R"({"productName": "A"} x)", false, "invalid JSON at line 1, column 22"},
      {"not an object", "[1, 2]", false, "the top level must be an object"},
      {"missing field", R"({"version": "1.0", )" + good_rest + "}", false, "missing field \"productName\""},
      {"wrong field type", R"({"productName": "A", "version": 1.0, )" + good_rest + "}", false,
       "field \"version\" must be a string"},
      {"null field", R"({"productName": null, "version": "1.0", )" + good_rest + "}", false,
       "field \"productName\" must be a string"},
      {"empty field", R"({"productName": "", "version": "1.0", )" + good_rest + "}", false,
       "field \"productName\" must not be empty"},
      {"not a version", R"({"productName": "A", "version": "1", )" + good_rest + "}", false,
       "field \"version\" must be a version"},
      {"product escapes its folder", R"({"productName": "../x", "version": "1.0", )" + good_rest + "}", false,
       "field \"productName\" must not hold"},
      {"unknown platform",
       R"({"productName": "A", "version": "1.0", "platform": "windows", "firstScene": "Main"})", false,
       "field \"platform\" must be \"android\" or \"ios\""},
      {"layers not an object", R"({"productName": "A", "version": "1.0", "layers": ["x"], )" + good_rest + "}", false,
       "field \"layers\" must be an object"},
      {"layer out of range", R"({"productName": "A", "version": "1.0", "layers": {"32": "x"}, )" + good_rest + "}",
       false, "field \"layers\": \"32\" is not a layer number"},
      {"a name for two layers",
       R"({"productName": "A", "version": "1.0", "layers": {"8": "x", "9": "x"}, )" + good_rest + "}", false,
       "field \"layers\": \"x\" names two layers"},
      {"empty tag", R"({"productName": "A", "version": "1.0", "tags": [""], )" + good_rest + "}", false,
       "field \"tags\" must hold non-empty strings"},
      {"scene outside resources",
       R"({"productName": "A", "version": "1.0", "platform": "android", "firstScene": "../../etc/passwd"})", false,
       "field \"firstScene\" must be a relative path inside Resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = (dir / "app.json").string();
    if (c.content) WriteFile(file, *c.content);
    try {
      GameFolder::Open(dir.path());
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      // These two lines together demand exactly one kind: with ioError true the exception must be
      // an IOError and not a FormatError, with false the reverse.
      EXPECT_EQ(c.ioError, dynamic_cast<const IOError*>(&e) != nullptr) << e.what();
      EXPECT_EQ(c.ioError, dynamic_cast<const FormatError*>(&e) == nullptr) << e.what();
      // Just the start of the message is compared, so a problem text in the table may stop early,
      // as "must not hold" does.
      const std::string prefix = file + ": " + c.problem;
      EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
    }
    // The defaults must still stand after each failed Open: nothing may be published before the
    // whole file has been accepted.
    EXPECT_EQ(ApplicationInfo::productName(), "ostrel");
    EXPECT_EQ(ApplicationInfo::version(), "1.0");
  }
}

}  // namespace
}  // namespace engine
