// Saved records: the game archive's delayed flush and save on unscaled time,
// its stored form, records read over defaults, unreadable records kept aside,
// failed writes kept dirty, and the key tree.
#include <regex>

#include "engine/base/log.h"
#include "engine/io/application_info.h"
#include "engine/io/player_prefs.h"
#include "host/save/archive.h"
#include "host/save/encrypt_player_prefs.h"
#include "host/save/saved_data.h"
#include "tests/host/save/save_fixture.h"

namespace {

using gameplay::Archive;
using ostrel::EncryptPlayerPrefs;
using ostrel::SavedData;
using namespace save_test;

using SavedDataTest = SaveTest;

// Reads the engine store directly under the hashed key, without decryption, so a test can compare
// the exact text that was stored with the text it put there.
std::string StoredRaw(std::string_view key) {
  return engine::PlayerPrefs::GetString(EncryptPlayerPrefs::GetHash(key));
}

// Runs frames of dt seconds until `seconds` of unscaled time have passed, ticking the node each frame.
void TickFor(engine::Application& app, SavedData& node, double seconds, float dt = 0.25f) {
  // The end is measured in unscaled time because game time stands still at a time scale of 0 and
  // the loop would not finish on it. The tolerance in the condition keeps a rounding residue from
  // adding one frame too many: 4.75 seconds at 0.25 are 19 frames, not 20.
  const double end = app.unscaledTime() + seconds;
  while (app.unscaledTime() + 1e-9 < end) {
    app.Step(dt);
    // The tick follows the step, so the node sees the new time and the last tick happens exactly
    // at the end of the span.
    node.Tick();
  }
}

// The parameter is the time scale that the test sets before the archive starts counting its
// delays.
class DelayTest : public SaveTest, public ::testing::WithParamInterface<float> {};

TEST_P(DelayTest, FreshArchiveFlushesFiveSecondsAfterFirstInitAndSavesFiveLater) {
  app->SetTimeScale(GetParam());
  engine::ApplicationInfo::SetVersion("2.3");
  Archive& archive = Archive::Instance();
  archive.Load();
  // The store holds no archive yet, so Load leaves isLoaded false, keeps a default record with the
  // running version filled in and marks it dirty. That mark starts the flush delay.
  EXPECT_FALSE(archive.isLoaded());
  EXPECT_EQ(archive.data().version, "2.3");
  EXPECT_TRUE(archive.isDirty());

  // Stops one frame before the five seconds are over; the next quarter second reaches them.
  // Checking both sides pins the delay to one frame.
  TickFor(*app, archive, 4.75);
  // The archive's hashed name is spelled out here. A change to its key or to the hash would orphan
  // records that players already have, and this literal would then fail.
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("5d8a28672da7bd67e5535cc106ee7d76"));
  TickFor(*app, archive, 0.25);
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("5d8a28672da7bd67e5535cc106ee7d76"));
  EXPECT_FALSE(archive.isDirty());
  // A flush moves the record into the preferences, which are not on disk yet. It marks the store
  // as needing a save, and that save waits five seconds of its own, counted from the flush.
  EXPECT_TRUE(SavedData::isSaveDirty());
  TickFor(*app, archive, 4.75);
  EXPECT_TRUE(SavedData::isSaveDirty());
  TickFor(*app, archive, 0.25);
  EXPECT_FALSE(SavedData::isSaveDirty());

  // On disk now: a restart reads it back.
  Restart();
  Archive::Instance().Load();
  EXPECT_TRUE(Archive::Instance().isLoaded());
  EXPECT_EQ(Archive::Instance().data().version, "2.3");
}

// A paused game (time scale 0) saves as a running one does.
INSTANTIATE_TEST_SUITE_P(TimeScales, DelayTest, ::testing::Values(1.0f, 0.0f, 0.1f));

// The delay runs from the first unflushed change, and later changes do not restart it. The changes
// come at 1 s and 4 s, the record is still dirty at 5.75 s and is flushed at 6 s, which is 1 + 5.
// Restarting the delay would push the flush to 9 s.
TEST_F(SavedDataTest, TwoChangesThreeSecondsApartFlushFiveSecondsAfterTheFirst) {
  Archive& archive = Archive::Instance();
  archive.Load();
  // A fresh archive is dirty from Load on. Flushing it by hand ends that first delay, which would
  // otherwise run out at 5 s and hide the one measured here.
  archive.Flush();
  TickFor(*app, archive, 1);
  archive.ModGold(10, false);
  TickFor(*app, archive, 3);
  archive.ModGold(1, false);
  TickFor(*app, archive, 1.75);
  EXPECT_TRUE(archive.isDirty());
  TickFor(*app, archive, 0.25);
  EXPECT_FALSE(archive.isDirty());
}

TEST_F(SavedDataTest, GoldChangesAreProtectedValuesAndHeldAtTheRangeEnds) {
  Archive& archive = Archive::Instance();
  // With true the amount replaces the gold, with false it is added: 5 is set, 10 more make 15, and
  // the later 3 with true gives 3, not 18.
  archive.ModGold(5, true);
  archive.Flush();
  archive.ModGold(10, false);
  EXPECT_EQ(archive.gold(), 15);
  EXPECT_TRUE(archive.isDirty());
  archive.ModGold(3, true);
  EXPECT_EQ(archive.gold(), 3);
  // Adding past either end of int holds the value at that end. Plain signed addition would
  // overflow here, which C++ leaves undefined.
  archive.ModGold(std::numeric_limits<int>::max(), true);
  archive.ModGold(1, false);
  EXPECT_EQ(archive.gold(), std::numeric_limits<int>::max());
  archive.ModGold(std::numeric_limits<int>::min(), true);
  archive.ModGold(-1, false);
  EXPECT_EQ(archive.gold(), std::numeric_limits<int>::min());
  archive.SetIsDebugAD(true);
  EXPECT_TRUE(archive.isDebugAD());
}

TEST_F(SavedDataTest, StoredArchiveIsTheEncryptedRecordJson) {
  Archive& archive = Archive::Instance();
  archive.ModGold(1234, true);
  archive.Flush();
  // Reads the raw text from the engine store and decrypts it with the fixture's helper instead of
  // EncryptPlayerPrefs::GetString, so the stored form is checked rather than just a round trip.
  const std::string raw = engine::PlayerPrefs::GetString("5d8a28672da7bd67e5535cc106ee7d76");
  std::string json = OpensslDecrypt(tmp, raw);
  while (!json.empty() && json.back() == '\0') json.pop_back();
  // regex_match has to fit the whole text, which is why the zero bytes at the end are stripped
  // first. It pins the field names, their order and the absence of spaces. The groups are value
  // and mask of gold, then value and mask of diamond.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(json, m,
                               std::regex(R"re(\{"gold":\{"encrypt_value_":(-?\d+),"key_":(\d+)\},)re"
                                          R"re("diamond":\{"encrypt_value_":(-?\d+),"key_":(\d+)\},)re"
                                          R"re("isDebugAd":false,"isAudioOn":true,"languageID":"","version":""\})re")))
      << json;
  // A protected number is stored as its value XOR its mask, so XOR of the two fields gives it
  // back.
  EXPECT_EQ(std::stoi(m[1]) ^ std::stoi(m[2]), 1234);
  EXPECT_EQ(std::stoi(m[3]), std::stoi(m[4]));  // a diamond of 0: value and mask are equal

  Restart();
  Archive::Instance().Load();
  EXPECT_EQ(Archive::Instance().gold(), 1234);
  // The number survives the restart but its mask does not: reading a record picks a new key, so
  // the stored form of the same gold changes.
  EXPECT_NE(Archive::Instance().data().gold.key(), std::stoi(m[2]));  // masked anew
}

// A nested record. Its defaults differ from the values in the stored texts below, so a field that
// was read can be told from one that kept its default.
struct Inner {
  int x = 1;
  std::string y = "y";
  // Boost.Describe sees just the members named here. A new field has to be added to this list as
  // well to be visible to code that walks the description.
  BOOST_DESCRIBE_CLASS(Inner, (), (x, y), (), ())
};
class Payload : public ostrel::PureData {
 public:
  int a = 7;
  std::string b = "b";
  Inner inner;
  std::vector<int> list{1, 2};
  ostrel::EInt32 coins = 3;
  // The flushed JSON compared further down has its fields in the order of this list, so reordering
  // the names changes the stored text.
  BOOST_DESCRIBE_CLASS(Payload, (ostrel::PureData), (a, b, inner, list, coins), (), ())
};

TEST_F(SavedDataTest, StoredRecordsAreReadOverDefaults) {
  // Each row is a stored text, the fields expected after loading it, and whether a copy is kept.
  // Absent fields keep their defaults, unknown ones are ignored, and a list is replaced, not
  // appended to: [4] gives size 1. A field of the wrong type keeps its default while its
  // neighbours are still read, so "x":true leaves x at 1 but y becomes "z". The coins of the first
  // row are 9 XOR 1 = 8.
  struct Case {
    const char* json;
    int a;
    const char* b;
    int x;
    const char* y;
    std::size_t list;
    int coins;
    bool kept;  // a field did not fit: the stored text is kept aside
  } cases[] = {
      {R"({"a":1,"b":"s","inner":{"x":5,"y":"z"},"list":[4],"coins":{"encrypt_value_":9,"key_":1}})", 1, "s", 5, "z", 1,
       8, false},
      {R"({"inner":{"y":"z"}})", 7, "b", 1, "z", 2, 3, false},
      {R"({"unknown":1,"a":2})", 2, "b", 1, "y", 2, 3, false},
      {R"({"a":"text","b":"s","inner":{"x":true,"y":"z"}})", 7, "s", 1, "z", 2, 3, true},
      {R"({"a":1,"inner":5,"coins":"x"})", 1, "b", 1, "y", 2, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Both resets and a new log capture come before each row, so a copy or an error line from one
    // row cannot count for the next.
    ostrel::Instances::ResetAll();
    EncryptPlayerPrefs::DeleteAll();
    auto log = ostrel::testing::CaptureLog();
    EncryptPlayerPrefs::SetString("rec", c.json);
    SavedData node("rec");
    auto p = std::make_shared<Payload>();
    node.SetData(p);
    node.Load();
    // A record with a field that did not fit still counts as loaded, because its other fields were
    // taken.
    EXPECT_TRUE(node.isLoaded());
    EXPECT_EQ(p->a, c.a);
    EXPECT_EQ(p->b, c.b);
    EXPECT_EQ(p->inner.x, c.x);
    EXPECT_EQ(p->inner.y, c.y);
    EXPECT_EQ(p->list.size(), c.list);
    EXPECT_EQ(p->coins.value(), c.coins);
    EXPECT_EQ(EncryptPlayerPrefs::HasKey("rec.unreadable"), c.kept);
    EXPECT_EQ(log->Count("[Error]:"), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(EncryptPlayerPrefs::GetString("rec.unreadable", ""), c.json);
      // The flush replaces "rec" with text that no longer has the misfit field's old content. The
      // copy made while loading must survive it, since it is then the last place that holds it.
      node.SetDirty();
      node.Flush();
      EXPECT_EQ(EncryptPlayerPrefs::GetString("rec.unreadable", ""), c.json);
    }
  }
}

TEST_F(SavedDataTest, UnreadableRecordIsKeptAsideBeforeAFlushCanOverwriteIt) {
  // These texts fail at different stages: one is no Base64, "AAAA" is Base64 for just three bytes,
  // one decrypts to JSON that breaks off, and one decrypts to a valid array where an object is
  // needed.
  const std::string bad[] = {"not base64 at all", "AAAA", EncryptPlayerPrefs::Encrypt("{\"a\":"),
                             EncryptPlayerPrefs::Encrypt("[1,2]"), ""};
  for (const std::string& raw : bad) {
    SCOPED_TRACE(raw);
    EncryptPlayerPrefs::DeleteAll();
    // Goes around EncryptPlayerPrefs::SetString, which would encrypt the text properly, but uses
    // its hash so that the node finds the entry.
    engine::PlayerPrefs::SetString(EncryptPlayerPrefs::GetHash("rec"), raw);
    SavedData node("rec");
    auto p = std::make_shared<Payload>();
    node.SetData(p);
    node.Load();
    EXPECT_TRUE(node.loadFailed());
    EXPECT_EQ(p->a, 7);
    // The copy holds the stored text as it was, still encrypted or malformed, and not a decoded
    // form of it.
    EXPECT_EQ(StoredRaw("rec.unreadable"), raw);
    p->a = 8;
    node.SetDirty();
    // A failed load does not block later writes. The node flushes its defaults with the change to
    // a, and the copy from the load is left alone.
    ASSERT_TRUE(node.Flush());
    EXPECT_EQ(StoredRaw("rec.unreadable"), raw);
    // The mask of coins is not fixed, so the expected text is put together from the value and key
    // that the object holds now.
    EXPECT_EQ(EncryptPlayerPrefs::GetString("rec", ""), R"({"a":8,"b":"b","inner":{"x":1,"y":"y"},"list":[1,2],"coins":{"encrypt_value_":)" +
                                                           std::to_string(p->coins.encryptValue()) + R"(,"key_":)" +
                                                           std::to_string(p->coins.key()) + "}}");
  }
  // A second unreadable copy does not replace the first.
  engine::PlayerPrefs::SetString(EncryptPlayerPrefs::GetHash("rec"), "second bad text");
  SavedData again("rec");
  again.SetData(std::make_shared<Payload>());
  again.Load();
  EXPECT_EQ(StoredRaw("rec.unreadable"), "");
  // The name without a number is taken by the copy from the loop, so a different bad text goes to
  // the next name, ending in "-2".
  EXPECT_EQ(StoredRaw("rec.unreadable-2"), "second bad text");
  // Failing on the same text again keeps no further copy.
  again.Load();
  // Repeats the load with a new node, so the result cannot depend on anything that the node above
  // remembers.
  SavedData third("rec");
  third.SetData(std::make_shared<Payload>());
  third.Load();
  EXPECT_FALSE(EncryptPlayerPrefs::HasKey("rec.unreadable-3"));
}

TEST_F(SavedDataTest, RecordStaysDirtyUntilItsWriteSucceeds) {
  SavedData node("rec");
  auto p = std::make_shared<Payload>();
  node.SetData(p);
  node.SetDirty();
  EncryptPlayerPrefs::SetKey("short", "short");  // every encryption fails now
  // A failed flush answers false and keeps the record dirty. Nothing reached the preferences, so
  // the store itself is not marked as needing a save.
  EXPECT_FALSE(node.Flush());
  EXPECT_TRUE(node.isDirty());
  EXPECT_FALSE(SavedData::isSaveDirty());
  EXPECT_FALSE(EncryptPlayerPrefs::HasKey("rec"));
  EXPECT_EQ(log->Count("saved data 'rec' not written"), 1);

  ostrel::Instances::ResetAll();  // the shipped key again
  // No SetDirty is called in between: the mark left by the failed flush is what makes this one
  // write.
  EXPECT_TRUE(node.Flush());
  EXPECT_FALSE(node.isDirty());
  // Compares just the first seven characters, up to the comma after a, because the coins later in
  // the text are masked.
  EXPECT_EQ(EncryptPlayerPrefs::GetString("rec", "").substr(0, 7), R"({"a":7,)");
}

TEST_F(SavedDataTest, FailedStoreSaveIsRetriedAfterTheDelay) {
  // A plain file stands where a folder is needed, so opening a database below it has to fail.
  test_support::WriteFile(tmp / "blocker", "a file where the folder should be");
  engine::PlayerPrefs::UseFile(tmp / "blocker" / "prefs.db");  // cannot open: memory only
  SavedData node("rec");
  // Both flags are switched on by hand, because the retry has to come from Tick and not from a
  // call in the test.
  node.isAutoSave = node.isAutoFlush = true;
  node.SetData(std::make_shared<Payload>());
  node.SetDirty();
  node.Flush();
  TickFor(*app, node, 5);
  // The save came due after five seconds and failed, so the store stays marked as unsaved.
  EXPECT_TRUE(SavedData::isSaveDirty());
  engine::PlayerPrefs::UseFile(prefsFile());
  node.SetDirty();
  node.Flush();  // the entry was lost with the memory-only store; write it again
  TickFor(*app, node, 4.75);
  // This is 9.75 s after the first flush and 4.75 s after the failed save. The store file has been
  // usable all that time, so a retry on the next tick would already have cleared the mark.
  EXPECT_TRUE(SavedData::isSaveDirty());  // waits the delay after the failure
  TickFor(*app, node, 5.25);
  EXPECT_FALSE(SavedData::isSaveDirty());
}

TEST_F(SavedDataTest, KeysFollowTheTree) {
  SavedData root("root"), child("child"), grand("grand"), other("other");
  // A node's key is its parents' names and its own, joined by slashes. The nodes live on this
  // stack and are linked by pointer, so the tree does not own them.
  child.AddChild(&grand);  // built bottom-up
  EXPECT_EQ(grand.GetKey(), "child/grand");
  // Giving child a parent also has to renew the keys of the nodes below it, or grand would keep
  // "child/grand" and look for its record in the wrong place.
  root.AddChild(&child);
  EXPECT_EQ(child.GetKey(), "root/child");
  EXPECT_EQ(grand.GetKey(), "root/child/grand");  // the same key as when built top-down
  // A detached node falls back to its own name, and its subtree follows. SetParent(nullptr),
  // RemoveParent and RemoveChild are all expected to end in this state.
  child.SetParent(nullptr);
  EXPECT_EQ(child.GetKey(), "child");
  EXPECT_EQ(grand.GetKey(), "child/grand");
  child.SetParent(&root);
  child.RemoveParent();
  EXPECT_EQ(child.GetKey(), "child");
  child.SetParent(&root);
  // RemoveChild takes the child's full key, not the short name it was made with.
  root.RemoveChild("root/child");
  EXPECT_TRUE(root.children().empty());
  EXPECT_EQ(child.GetKey(), "child");
  other.AddChild(&child);
  EXPECT_EQ(child.GetKey(), "other/child");
  EXPECT_EQ(grand.GetKey(), "other/child/grand");
  // No data was set on this node, so there is nothing to read text into or to take content from,
  // and both calls throw.
  EXPECT_THROW(root.Load("{}"), ostrel::NotImplementedError);
  EXPECT_THROW(root.GetContent(), ostrel::NotImplementedError);
}

TEST_F(SavedDataTest, ChildrenLoadOnlyAfterTheirParentLoadedAStoredRecord) {
  // The child's record exists in both rounds, so in the first one it is the parent's missing
  // record alone that keeps the child at its default of 7.
  EncryptPlayerPrefs::SetString("p/c", R"({"a":3})");
  // The round without a parent record has to come first, because the store is not cleared between
  // rounds.
  for (bool parentStored : {false, true}) {
    SCOPED_TRACE(parentStored);
    if (parentStored) EncryptPlayerPrefs::SetString("p", R"({"a":2})");
    SavedData parent("p"), child("c");
    auto pp = std::make_shared<Payload>(), cp = std::make_shared<Payload>();
    parent.SetData(pp);
    child.SetData(cp);
    // The link is made before Load, so the child looks under "p/c" and is reached by the parent's
    // load.
    parent.AddChild(&child);
    parent.Load();
    EXPECT_EQ(child.isLoaded(), parentStored);
    EXPECT_EQ(cp->a, parentStored ? 3 : 7);
  }
}

TEST_F(SavedDataTest, RecordContentsReachTheLogOnlyAtDebugLevel) {
  std::vector<std::pair<engine::LogType, std::string>> engineLines;
  engine::Log::SetSink([&](engine::LogType t, std::string_view text, std::string_view) {
    engineLines.emplace_back(t, std::string(text));
  });
  // The version becomes part of a fresh archive's record, which makes this marker a trace of the
  // record's contents in any log line.
  engine::ApplicationInfo::SetVersion("v-marker-77");
  Archive& archive = Archive::Instance();
  archive.Load();
  archive.Flush();
  Restart();
  Archive::Instance().Load();
  for (const auto& [type, text] : engineLines) {
    EXPECT_EQ(text.find("v-marker-77"), std::string::npos) << text;
  }
  // Flush and reload both handle the record, but its text may appear once in total, and at debug
  // level. The engine's own lines, checked above, must not contain it at all.
  int debugMentions = 0;
  for (const auto& [lv, text] : log->lines()) {
    if (text.find("v-marker-77") == std::string::npos) continue;
    EXPECT_EQ(lv, ostrel::LogLvl::Debug) << text;
    ++debugMentions;
  }
  EXPECT_EQ(debugMentions, 1);
  // The version is process-wide, so the marker is replaced before other tests run.
  engine::ApplicationInfo::SetVersion("1.0");
}

}  // namespace
