// Self-serialising archives and the cloud archive with no cloud present.
#include "host/save/archive_base.h"
#include "host/save/cloud_archive.h"
#include "tests/host/save/save_fixture.h"

namespace {

using ostrel::ArchiveBase;
using ostrel::CloudArchive;
using ostrel::EncryptPlayerPrefs;
using namespace save_test;

using ArchiveBaseTest = SaveTest;

struct Item {
  int id = 0;
  std::string name;
};
// Items are written and read through this description, so a field left out of the list would not
// be stored.
BOOST_DESCRIBE_STRUCT(Item, (), (id, name))

class Bag : public ostrel::ArchiveOf<Bag> {
 public:
  using ArchiveOf::ArchiveOf;
  int coins = 1;
  std::vector<Item> items;
  // These counters are left out of the description below, so they show which hook ran without
  // appearing in the saved text.
  int firstInits = 0, loads = 0;

 protected:
  void OnFirstInit() override { ++firstInits; }
  void OnLoad() override { ++loads; }

 public:
  BOOST_DESCRIBE_CLASS(Bag, (), (coins, items), (), ())
};

TEST_F(ArchiveBaseTest, StoresItsOwnFieldsAndSubKeysUnderItsKey) {
  Bag bag("a", "p");
  EXPECT_EQ(bag.key(), "p.a");
  EXPECT_EQ(Bag("a", std::nullopt).key(), "a");
  bag.Load();
  EXPECT_TRUE(bag.IsLoaded());
  // Nothing is stored under the key yet, so loading takes the first-time path and the fields keep
  // their defaults.
  EXPECT_EQ(bag.firstInits, 1);
  bag.coins = 9;
  bag.items.push_back({4, "rope"});
  bag.Save();
  EXPECT_EQ(EncryptPlayerPrefs::GetString("p.a", ""), R"({"coins":9,"items":[{"id":4,"name":"rope"}]})");
  EXPECT_EQ(bag.GetContent(), R"({"coins":9,"items":[{"id":4,"name":"rope"}]})");
  bag.SetInt("x", 5);
  // The sub-key is appended with no separator: p.a and x give p.ax.
  EXPECT_EQ(EncryptPlayerPrefs::GetInt("p.ax", 0), 5);
  EXPECT_EQ(bag.GetInt("x", 0), 5);
  bag.SetString("s", "t");
  bag.SetFloat("f", 0.5f);
  EXPECT_EQ(bag.GetString("s", ""), "t");
  EXPECT_EQ(bag.GetFloat("f", 0), 0.5f);
  EXPECT_FALSE(bag.IsDirty());
  EXPECT_EQ(bag.GetFinalKey("k"), "k");

  Bag again("a", "p");
  again.Load();
  // Stored text was found this time, so OnLoad runs.
  EXPECT_EQ(again.loads, 1);
  EXPECT_EQ(again.coins, 9);
  ASSERT_EQ(again.items.size(), 1u);
  EXPECT_EQ(again.items[0].name, "rope");
  again.Load(R"({"coins":2})");
  EXPECT_EQ(again.coins, 2);
  // Loading from given text changes only the fields it names: coins becomes 2 and the rope stays.
  EXPECT_EQ(again.items.size(), 1u);
  again.Delete();
  EXPECT_FALSE(EncryptPlayerPrefs::HasKey("p.a"));
}

TEST_F(ArchiveBaseTest, ObjectsUnderSubKeysRoundTripAndUnreadableOnesAreKeptAside) {
  Bag bag("a", "p");
  EXPECT_EQ(bag.GetObject<Item>("it").id, 0);  // absent: a default
  bag.SetObject("it", Item{3, "key"});
  EXPECT_EQ(bag.GetObject<Item>("it").name, "key");
  // This is the full key for sub-key bad of archive p.a, written directly to plant text that
  // cannot be parsed.
  EncryptPlayerPrefs::SetString("p.abad", "{oops");
  EXPECT_EQ(bag.GetObject<Item>("bad").id, 0);
  EXPECT_EQ(EncryptPlayerPrefs::GetString("p.abad.unreadable", ""), "{oops");
  EXPECT_EQ(log->Count("[Error]:saved data 'p.abad' could not be read"), 1);

  // Well-formed text with a value of the wrong type counts as unreadable too: the default stays
  // and the text is set aside.
  EncryptPlayerPrefs::SetString("p.a", R"({"coins":"many"})");
  Bag damaged("a", "p");
  damaged.Load();
  EXPECT_EQ(damaged.coins, 1);
  EXPECT_EQ(EncryptPlayerPrefs::GetString("p.a.unreadable", ""), R"({"coins":"many"})");
  // Text passed in by the caller has no stored key behind it, so a failure is thrown instead of
  // being replaced by defaults.
  EXPECT_THROW(damaged.Load("not json"), engine::FormatError);
}

TEST_F(ArchiveBaseTest, CloudArchiveKeepsEncryptedValuesAndCompletesWithoutACloud) {
  CloudArchive::SetString("k", "5");
  EXPECT_EQ(CloudArchive::GetHash("k"), "8ce4b16b22b58894aa86c421e8759df3");
  EXPECT_EQ(CloudArchive::GetString("k", ""), "5mFD2A42Gqo6vmJLgfL2ww==");  // as stored
  // GetString returns the encrypted form, so callers must decrypt what they read; a default for an
  // absent key comes back as it was given.
  EXPECT_EQ(CloudArchive::Decrypt(CloudArchive::GetString("k", "")), "5");
  EXPECT_EQ(CloudArchive::GetString("absent", "d"), "d");
  // SetString only adds: a key that is already present raises an error.
  EXPECT_THROW(CloudArchive::SetString("k", "6"), engine::ArgumentError);
  EXPECT_TRUE(CloudArchive::HasKey("k"));
  int calls = 0;
  CloudArchive::Save([&](bool ok, const std::string& message) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, "success");
    ++calls;
  });
  CloudArchive::Load([&](bool ok, const std::string& message) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, "success");
    ++calls;
  });
  // Both callbacks have run before Save and Load return, with no frame in between.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(log->Count("[Info]:save to cloud."), 1);
  EXPECT_EQ(log->Count("[Info]:load from cloud."), 1);
  EXPECT_FALSE(EncryptPlayerPrefs::HasKey("k"));  // not the preferences
  CloudArchive::DeleteKey("k");
  EXPECT_FALSE(CloudArchive::HasKey("k"));
  CloudArchive::SetString("a", "1");
  CloudArchive::DeleteAll();
  EXPECT_TRUE(CloudArchive::data().empty());
}

}  // namespace
