// Tables packed by the content builder's table step into the configuration
// bundle, read back through the resource manager by both loaders.
#include <gtest/gtest.h>

#include "engine/assets/component_registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/assets/asset_bundle.h"
#include "engine/core/game_object.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "host/config/config_loader.h"
#include "host/config/multi_thread_config_parser.h"
#include "host/config/pack/config_pack_step.h"
#include "host/core/testing/clean_state.h"
#include "host/crypto/crypto_settings.h"
#include "host/resource/ab_ref_manager.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/resource_manager.h"
#include "tests/host/config/test_records.h"
#include "tools/pack/pack.h"

namespace ostrel::testing {
namespace {

// The first scene's switch component, as far as the tables step reads it.
struct Switches : engine::Component {
  // The scene text written by PackAndOpen sets this field by its name, so the two spellings must
  // match.
  bool isConfigEncrypt = false;
  BOOST_DESCRIBE_CLASS(Switches, (), (isConfigEncrypt), (), ())
};


namespace fs = std::filesystem;

// Creates the parent folders first, as a stream does not. Binary mode keeps line ends and odd
// bytes as given, which the comparisons with the packed text rely on.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The first line names the columns, the second gives their types and records follow. The shield
// row ends in an empty Ids cell.
const char kItems[] = "ID\tName\tOrder\tIds\nint\tstring\tint\t&ParseFunc=ParseIntList\n1\tsword\t10\t1*2\n2\tshield\t20\t\n";
const char kWords[] = "ID\tName\nint\tstring\n7\t{0} stays verbatim\n";

// Gives each test its own source folder and packed game in a fresh temporary folder, and captures
// the log. Tests call PackAndOpen first and then read the tables through Raw or a loader.
class BundleTablesTest : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    const char* base = std::getenv("OSTREL_TEST_TMP");
    fs::path root = base && *base ? base : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "tables-XXXXXX").string();
    // mkdtemp overwrites the X characters in place with a unique suffix, so it needs the writable
    // buffer, and pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    log_.Install();
  }
  void TearDown() override {
    // The application goes first, while the packed files it was opened on still exist; the base
    // class is torn down last.
    app_.reset();
    engine::DataPaths::Reset();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, so the base TearDown
    // still runs.
    fs::remove_all(dir_, ec);
    CleanState::TearDown();
  }

  // Packs a source folder whose first scene sets isConfigEncrypt, then opens
  // the packed game's bundles through the resource manager.
  void PackAndOpen(bool encrypt) {
    fs::path src = dir_ / "src";
    Write(src / "app.json", R"({"productName": "T", "version": "1.0.0", "platform": "android", "firstScene": "Scenes/Main"})");
    Write(src / "Resources/Scenes/Main.scene",
          std::string(R"({"name": "Main", "objects": [{"name": "Boot", "components": [{"type": "DynamicConfig", "fields": {"isConfigEncrypt": )") +
              (encrypt ? "true" : "false") + "}}]}]}");
    Write(src / "tables/Items.txt", kItems);
    Write(src / "tables/plain/Words.txt", kWords);
    // Pack builds the scene to check it: its switch component must be known.
    engine::ComponentRegistry::Register<Switches>("DynamicConfig");
    // The steps must be registered before Pack is called. The second call adds the one that
    // handles tables.
    pack::RegisterBuiltinSteps();
    RegisterConfigPackStep();
    pack::Pack(src, dir_ / "game", {});

    engine::DataPaths::SetDataPath((dir_ / "game").string());
    app_ = std::make_unique<engine::Application>();
    engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>();
    ResourceManager::instance().set_loader(std::make_shared<ResourceLoaderWrapper>(true));
    ResourceManager::instance().set_isAutoUnloadUnused(false);
  }
  // For tables that are in the bundle: the result is dereferenced without a check.
  std::string Raw(const std::string& asset) {
    return *ResourceManager::instance().ReadText("config", asset);
  }
  // Total reference count on the config bundle. No entry counts as 0, so a bundle never opened and
  // one fully released look the same.
  int Holds() {
    const ABRefInfo* info = ABRefManager::instance().Find("config");
    return info ? info->totalRefCount : 0;
  }
  std::vector<std::string> Errors() { return log_.Errors(); }

  fs::path dir_;
  std::unique_ptr<engine::Application> app_;
  ErrorLog log_;
  // Initialised when the fixture is constructed, which is before SetUp runs.
  const CryptoSettings keys_ = CryptoSettings::Current();
};

TEST_F(BundleTablesTest, EncryptedAndPlainTablesFromThePackedBundle) {
  PackAndOpen(true);
  // Searching for a word from the source is enough to tell that the text was changed by the switch
  // in the scene.
  EXPECT_EQ(Raw("Items").find("sword"), std::string::npos);  // stored as cipher text
  EXPECT_EQ(Raw("Words"), kWords);  // tables/plain stays plain

  ConfigLoader::SetLoadFromAsset("config");
  // The two loaders are configured separately, so the same settings are given again to
  // MultiThreadConfigParser below.
  ConfigLoader::SetEncrypt(true, keys_.tableKey, keys_.tableIV);
  ConfigParser<Row> items;
  ConfigLoader::LoadConfig(items, "Items");
  ASSERT_EQ(items.GetDatas().size(), 2u);
  EXPECT_EQ(*items.GetData(1)->Name, "sword");
  EXPECT_EQ(items.GetData(1)->Ids, (std::vector<int>{1, 2}));
  EXPECT_EQ(Holds(), 0);  // the text's hold was given back

  // The same through the workers; the plain table with the switch off.
  MultiThreadConfigParser::SetLoadFromAsset("config");
  MultiThreadConfigParser::SetEncrypt(true, keys_.tableKey, keys_.tableIV);
  ConfigParser<Row> again, words;
  {
    MultiThreadConfigParser loader;
    // The order is Begin, then Load for each table, then Complete. Records are read only after
    // Complete, since a worker may still be parsing before that.
    loader.Begin(3);
    EXPECT_TRUE(loader.Load(again, "Items"));
    loader.Complete();
  }
  // The switch is static and applies to the whole class, so it changes only after the first loader
  // has completed and left its scope.
  MultiThreadConfigParser::SetEncrypt(false, "", "");
  {
    MultiThreadConfigParser loader;
    loader.Begin(3);
    EXPECT_TRUE(loader.Load(words, "Words"));
    loader.Complete();
  }
  EXPECT_EQ(again.GetData(2)->Order, 20);
  EXPECT_EQ(*words.GetData(7)->Name, "{0} stays verbatim");
  // The hold count is back at zero after the worker loads too.
  EXPECT_EQ(Holds(), 0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(BundleTablesTest, WrongKeyAndMissingTableGiveOneErrorEachAndOthersStillLoad) {
  PackAndOpen(true);
  ConfigLoader::SetLoadFromAsset("config");
  ConfigLoader::SetEncrypt(true, "Tz4pXq8Lm2Wc7Rv0Jd5hYg==", keys_.tableIV);  // not the table key
  ConfigParser<Row> items;
  ConfigLoader::LoadConfig(items, "Items");
  EXPECT_TRUE(items.GetDatas().empty());
  ConfigLoader::LoadConfig(items, "Nope");
  // The same parser is used again after two failed loads: they must leave nothing behind that
  // spoils a good one.
  ConfigLoader::SetEncrypt(true, keys_.tableKey, keys_.tableIV);
  ConfigLoader::LoadConfig(items, "Items");
  EXPECT_EQ(items.GetDatas().size(), 2u);

  auto errors = Errors();
  // Two failures, two lines, and the good load adds none. ASSERT guards the indexing below.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("parse Items failed! \n", 0), 0u);
  EXPECT_NE(errors[0].find("table Items did not decrypt to table text"), std::string::npos);
  EXPECT_EQ(errors[1].rfind("parse Nope failed! \n", 0), 0u);
  // Failed loads must give back their hold on the bundle as well.
  EXPECT_EQ(Holds(), 0);

  // The encrypted table read with decryption off fails too, not as an empty table.
  ConfigLoader::SetEncrypt(false, "", "");
  ConfigParser<Row> plain;
  ConfigLoader::LoadConfig(plain, "Items");
  EXPECT_TRUE(plain.GetDatas().empty());
  // Errors returns a list by value, so it is fetched again to see the third line.
  errors = Errors();
  ASSERT_EQ(errors.size(), 3u);
  // With the switch off the stored text goes to the parser as it is and stops at the header check.
  EXPECT_NE(errors[2].find("no column settings line"), std::string::npos) << errors[2];
}

TEST_F(BundleTablesTest, PlainPackAndBadSources) {
  PackAndOpen(false);
  // With the switch off, the packed text equals the source byte for byte.
  EXPECT_EQ(Raw("Items"), kItems);

  struct Case {
    std::string file, text, error;
  };
  // Each case adds one file to a good source. Bad.txt passes its length of 10 because a string
  // built from the literal alone would end at the zero byte after 8 characters. In Checked.txt the
  // fourth line, counting both header lines, has an empty ID, hence row 4 and column 0.
  const Case cases[] = {
      {"tables/Items.csv", "x", "tables/Items.csv: a table is a .txt file"},
      {"tables/deep/Items.txt", "x", "tables/deep/Items.txt: tables sit in tables/ or tables/plain/"},
      {"tables/Bad.txt", std::string("ID\nint\n1\0\n", 10), "tables/Bad.txt: not UTF-8 table text"},
      {"tables/plain/Items.txt", "ID\nint\n", "a second table named Items"},
      // Tables that would fail at start-up fail the build: any table without
      // a line, and a table with a check by the check the game's parse runs.
      {"tables/Empty.txt", "\xEF\xBB\xBF#only a comment\n\n", "tables/Empty.txt: the table is empty"},
      {"tables/Checked.txt", "ID\tName\nint\tstring\n1\ta\n\tb\n",
       "tables/Checked.txt: convert filed 'ID' from value '' failed! line: '\tb' row:4 col: 0"},
  };
  // The check signals a bad table by throwing, and is tied to the table name Checked.
  table_text::RegisterTableCheck("Checked", [](std::string_view text) { ConfigParser<Row>().LoadString(text); });
  for (const Case& c : cases) {
    // The loop variable must be a reference into the array, as its address minus the start gives
    // the index: bad-0 to bad-5. Separate folders keep one case's file out of the next.
    fs::path src = dir_ / ("bad-" + std::to_string(&c - cases));
    Write(src / "app.json", R"({"productName": "T", "version": "1.0.0", "platform": "android", "firstScene": "Main"})");
    // Present in every case; the duplicate-name case needs it as the first table named Items.
    Write(src / "tables/Items.txt", kItems);
    Write(src / c.file, c.text);
    try {
      pack::Pack(src, src / "out", {});
      ADD_FAILURE() << c.file;
    } catch (const pack::PackError& e) {
      // Compares the text as well, since a PackError with some other cause would also land here.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
