// The table loaders: one by one from files, and several at once on workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "host/config/config_loader.h"
#include "host/config/multi_thread_config_parser.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/crypto/encrypt_util.h"
#include "tests/host/config/test_records.h"

namespace ostrel::testing {
namespace {

const char kKey[] = "Hq4RwZ1pMe8TcY6vLs3XbA==";
const char kIv[] = "Gd9PkU2nVr5JtW0mQx7ZeQ==";

// Captures the log for tests that mostly feed tables from memory. The encryption switch is static,
// so tests that need it set it before they load.
class LoadersTest : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    log_.Install();
  }
  std::vector<std::string> Errors() { return log_.Errors(); }
  ErrorLog log_;
};

// A generated table: `rows` records with several typed columns.
std::string MakeTable(int seed, int rows) {
  std::string t = "ID\tName\tOrder\tSpeed\tOn\tGold\tIds\tWeights\n";
  t += "int\tstring\tint\tfloat\tbool\tint\t&ParseFunc=ParseIntList\t&ParseFunc=ParseStringWeightTable\n";
  for (int i = 1; i <= rows; ++i) {
    // With seed 2, row 3 becomes ID 3, n2003, 6, 3.5, 1, -1, 3*2 and a=3,b. Odd rows write On as 1
    // and even ones as false, so both spellings are parsed.
    t += std::to_string(i) + "\tn" + std::to_string(seed * 1000 + i) + "\t" + std::to_string(i * seed) + "\t" +
         std::to_string(i) + ".5\t" + (i % 2 ? "1" : "false") + "\t" + std::to_string(seed - i) + "\t" +
         std::to_string(i) + "*" + std::to_string(seed) + "\ta=" + std::to_string(i) + ",b\n";
  }
  return t;
}

// Joins the records into one string so that two parsers can be compared at once. Ids and Weights
// enter by their sizes, and a Name without a value shows as null.
std::string Fingerprint(const ConfigParser<Row>& p) {
  std::string s;
  for (const auto& [id, r] : p.GetDatas()) {
    s += std::to_string(id) + ":" + r->Name.value_or("null") + ":" + std::to_string(r->Order) + ":" +
         engine::FormatValue(r->Speed) + ":" + (r->On ? "T" : "F") + ":" + r->Gold.ToString() + ":" +
         std::to_string(r->Ids.size()) + ":" + std::to_string(r->Weights.count()) + ";";
  }
  return s;
}

// Serves table texts from memory and notes which thread parsed which table.
class MemoryLoader : public MultiThreadConfigParser {
 public:
  // Table name to text. Fill it before calling Load, as the lookup takes no lock.
  std::map<std::string, std::string> texts;

 protected:
  std::optional<engine::SharedBytes> LoadTextAsset(const std::string& asset) override {
    auto it = texts.find(asset);
    // An empty optional means there is no such table, which ends up as a logged failure; it is not
    // the same as empty text.
    if (it == texts.end()) return std::nullopt;
    return engine::SharedBytes(it->second);
  }
};

class RecordingParser : public ConfigParser<Row> {
 public:
  void LoadString(std::string_view content, TextEncoding encode = TextEncoding::UTF8) override {
    // Thread and count are noted before the real parse, so a table that throws is still counted. A
    // count of 0 therefore means the text never got as far as the parser.
    thread = MultiThreadConfigParser::CurrentThreadName();
    ++loads;
    ConfigParser<Row>::LoadString(content, encode);
  }
  std::string thread;
  int loads = 0;
};

TEST_F(LoadersTest, WorkersGiveTheSameRecordsAsOneThread) {
  const int n = 30;
  MemoryLoader loader;
  // Sized once and never grown: the loader fills these objects after Load has returned, so they
  // must not move.
  std::vector<RecordingParser> parsers(n);
  for (int i = 0; i < n; ++i) loader.texts["T" + std::to_string(i)] = MakeTable(i + 1, 200);
  loader.Begin(3);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(loader.Load(parsers[std::size_t(i)], "T" + std::to_string(i)));
  // Nothing in parsers may be read before this returns.
  loader.Complete();

  std::set<std::string> threads;
  for (int i = 0; i < n; ++i) {
    ConfigParser<Row> single;
    // The reference result: the same text parsed directly on this thread.
    single.LoadString(MakeTable(i + 1, 200));
    EXPECT_EQ(parsers[std::size_t(i)].loads, 1);
    EXPECT_EQ(Fingerprint(parsers[std::size_t(i)]), Fingerprint(single)) << i;
    threads.insert(parsers[std::size_t(i)].thread);
  }
  // Which thread takes which table depends on timing, so the test asks only for at least two
  // different names.
  EXPECT_GE(threads.size(), 2u);
  // With three workers the names are 0, 1 and 2; the calling thread, which may parse too, is main.
  for (const auto& t : threads) EXPECT_TRUE(t == "main" || t == "0" || t == "1" || t == "2") << t;
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LoadersTest, NoWorkersParsesEverythingOnTheCaller) {
  MemoryLoader loader;
  loader.texts["A"] = MakeTable(1, 3);
  loader.texts["B"] = MakeTable(2, 3);
  RecordingParser a, b;
  // Without workers the calling thread has to do all the parsing, which the recorded name main
  // shows.
  loader.Begin(0);
  loader.Load(a, "A");
  loader.Load(b, "B");
  loader.Complete();
  EXPECT_EQ(a.thread, "main");
  EXPECT_EQ(b.thread, "main");
  EXPECT_EQ(a.GetDatas().size(), 3u);
  // Complete with nothing queued returns once the workers saw the flag.
  MemoryLoader idle;
  idle.Begin(3);
  idle.Complete();
}

TEST_F(LoadersTest, BadMissingAndUndecryptableTablesAreLoggedAndTheOthersLoad) {
  MemoryLoader::SetEncrypt(true, kKey, kIv);
  MemoryLoader loader;
  std::string bad = MakeTable(1, 5);
  // Row 3 of seed 1 holds ID 3, n1003 and Order 3. The matched text is 9 characters long, and only
  // the Order digit at its end changes, to x.
  bad.replace(bad.find("3\tn1003\t3"), 9, "3\tn1003\tx");
  loader.texts["Bad"] = EncryptUtil::Encrypt(bad, kKey, kIv);
  loader.texts["Good"] = EncryptUtil::Encrypt(MakeTable(2, 5), kKey, kIv);
  loader.texts["WrongKey"] = EncryptUtil::Encrypt(MakeTable(3, 5), "Tz4pXq8Lm2Wc7Rv0Jd5hYg==", kIv);
  loader.texts["Plain"] = MakeTable(4, 5);  // not encrypted although the switch is on
  // Neither * nor ! belongs to the base64 alphabet, so this fails before any decryption.
  loader.texts["Damaged"] = "not*base64!";
  // A map keeps its elements in place when others are added, so a parser already handed to the
  // loader stays valid while parsers[name] creates the next.
  std::map<std::string, RecordingParser> parsers;
  loader.Begin(3);
  for (const char* name : {"Bad", "Missing", "Good", "WrongKey", "Plain", "Damaged"})
    loader.Load(parsers[name], name);
  loader.Complete();

  EXPECT_EQ(parsers["Good"].GetDatas().size(), 5u);
  EXPECT_EQ(parsers["Bad"].GetDatas().size(), 0u);  // a table that fails is no table, not its first rows
  // Text that does not decrypt to a table is rejected before the parser is called.
  EXPECT_EQ(parsers["WrongKey"].loads, 0);
  // Every failed table is listed with its cause, for the caller to act on.
  std::vector<std::string> failed;
  // Keeps the part before the first colon, which is the table name.
  for (const auto& f : loader.failures()) failed.push_back(f.substr(0, f.find(':')));
  // Workers finish in no fixed order, so the names are sorted before the comparison.
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{"Bad", "Damaged", "Missing", "Plain", "WrongKey"}));

  auto errors = Errors();
  // True if one logged line has both the prefix and the part, so a cause logged for another table
  // does not count.
  auto logged = [&](const std::string& prefix, const std::string& part) {
    for (const auto& e : errors)
      if (e.rfind(prefix, 0) == 0 && e.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("parse Bad failed! \n", "convert filed 'Order' from value 'x' failed!")) << errors.size();
  EXPECT_TRUE(logged("parse Bad failed! \n", "row:5 col: 2"));
  EXPECT_TRUE(logged("parse Missing failed! \n", "no text asset Missing"));
  EXPECT_TRUE(logged("parse WrongKey failed! \n", "table WrongKey did not decrypt to table text"));
  EXPECT_TRUE(logged("parse Plain failed! \n", "table Plain could not be decrypted"));
  EXPECT_TRUE(logged("parse Damaged failed! \n", "table Damaged could not be decrypted"));
  // Neither the key nor decrypted text reaches the log.
  for (const auto& e : errors) {
    EXPECT_EQ(e.find(kKey), std::string::npos) << e;
    // n3001 is the Name in the first record of the WrongKey table, made with seed 3.
    EXPECT_EQ(e.find("n3001"), std::string::npos) << e;
  }
}

TEST_F(LoadersTest, WorkersAreJoinedWhenTheLoaderIsLeftWithoutComplete) {
  // Declared outside the block so that the parsers outlive the loader, whose workers may still be
  // writing to them while it is destroyed.
  std::vector<RecordingParser> parsers(20);
  {
    MemoryLoader loader;
    for (int i = 0; i < 20; ++i) loader.texts[std::to_string(i)] = MakeTable(i + 1, 500);
    loader.Begin(3);
    for (int i = 0; i < 20; ++i) loader.Load(parsers[std::size_t(i)], std::to_string(i));
  }  // destroyed here: no std::terminate from a joinable thread
  // Without Complete a table may never be taken up, so 0 loads is fine; more than one would mean
  // it was parsed twice.
  for (const auto& p : parsers) EXPECT_LE(p.loads, 1);
}

TEST_F(LoadersTest, EncryptionSwitchKeepsTheKeyWhileOff) {
  MemoryLoader::SetEncrypt(true, kKey, kIv);
  // The strings given with the switch off play no part in the plain load below.
  MemoryLoader::SetEncrypt(false, "k2", "i2");
  {
    MemoryLoader loader;  // off: plain
    loader.texts["T"] = MakeTable(1, 2);
    RecordingParser p;
    loader.Begin(0);
    loader.Load(p, "T");
    loader.Complete();
    EXPECT_EQ(p.GetDatas().size(), 2u);
  }
  // Switches decryption on again for the next loader; the first one has already left its scope.
  MemoryLoader::SetEncrypt(true, kKey, kIv);
  MemoryLoader loader;
  loader.texts["T"] = EncryptUtil::Encrypt(MakeTable(1, 2), kKey, kIv);
  RecordingParser p;
  loader.Begin(0);
  loader.Load(p, "T");
  loader.Complete();
  EXPECT_EQ(p.GetDatas().size(), 2u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LoadersTest, FileModeReadsPlainFilesAndDoesNotClear) {
  std::filesystem::path dir = std::filesystem::path(std::getenv("OSTREL_TEST_TMP") ? std::getenv("OSTREL_TEST_TMP") : "/tmp") /
                              "config_loader_files";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "UIConfig.txt") << MakeTable(1, 2);
  ConfigLoader::SetLoadFromFile(dir.string());
  // Left on deliberately: the plain text in the folder would fail to load if decryption were
  // tried.
  ConfigLoader::SetEncrypt(true, kKey, kIv);  // files are never decrypted
  ConfigParser<Row> p;
  ConfigLoader::LoadConfig(p, "UIConfig");
  EXPECT_EQ(p.GetDatas().size(), 2u);
  EXPECT_TRUE(Errors().empty());

  // Not cleared: the second load reads the names line as data and fails,
  // which is logged, not thrown, and leaves no half table.
  ConfigLoader::LoadConfig(p, "UIConfig");
  EXPECT_EQ(p.GetDatas().size(), 0u);
  // The first load logged nothing, so the single line comes from the second.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].rfind("parse UIConfig failed! \n", 0), 0u);

  ConfigLoader::LoadConfig(p, "Missing");
  EXPECT_EQ(Errors().size(), 2u);
  // The file name is the table name plus .txt, and the message carries it.
  EXPECT_NE(Errors()[1].find("Missing.txt"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::testing
