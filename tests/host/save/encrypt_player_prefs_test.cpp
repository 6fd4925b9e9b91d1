// Encrypted preferences: stored key and value texts against known answers and
// the openssl command line, typed round trips, records, persistence and
// damaged input.
#include <clocale>
#include <cmath>
#include <limits>

#include "engine/base/errors.h"
#include "engine/io/player_prefs.h"
#include "host/crypto/crypto_settings.h"
#include "host/save/encrypt_player_prefs.h"
#include "tests/host/save/save_fixture.h"

namespace {

using ostrel::EncryptPlayerPrefs;
using namespace save_test;

using PrefsTest = SaveTest;

// Reads the raw text beneath the encryption. The key is hashed with the prefix in force at the
// time of the call, so a value written under another prefix is not found here.
std::string Stored(std::string_view key) { return engine::PlayerPrefs::GetString(EncryptPlayerPrefs::GetHash(key)); }

// The cipher text of a stored value, without its integrity tag.
std::string Cipher(const std::string& stored) { return stored.substr(0, stored.find('.')); }

// The outer modulo keeps a text that already fills its blocks from gaining another: 16 bytes add
// (16 - 0) % 16 = 0, 17 bytes add 15, and an empty text stays empty.
std::string ZeroPad(std::string s) {
  s.append((16 - s.size() % 16) % 16, '\0');
  return s;
}

TEST_F(PrefsTest, StoredKeysAndValuesHaveTheKnownForms) {
  EXPECT_EQ(EncryptPlayerPrefs::GetHash("k"), "8ce4b16b22b58894aa86c421e8759df3");
  EXPECT_EQ(EncryptPlayerPrefs::GetHash("game_archive"), "5d8a28672da7bd67e5535cc106ee7d76");
  EncryptPlayerPrefs::SetInt("k", 5);
  const std::string stored = engine::PlayerPrefs::GetString("8ce4b16b22b58894aa86c421e8759df3");
  EXPECT_EQ(Cipher(stored), "5mFD2A42Gqo6vmJLgfL2ww==");
  // 24 base64 characters for one 16-byte block, the dot, then 32 tag characters at four bits each:
  // 57 in all.
  EXPECT_EQ(stored.size(), std::string("5mFD2A42Gqo6vmJLgfL2ww==").size() + 1 + 32);  // "." and a 128-bit tag
  EXPECT_EQ(EncryptPlayerPrefs::GetInt("k", 0), 5);
  EXPECT_EQ(EncryptPlayerPrefs::GetString("k", ""), "5");

  // The prefix is joined to the key before hashing, so changing it changes the name under which
  // the same key is stored. The shell line computes that name independently, and cut drops the
  // file column md5sum prints.
  EncryptPlayerPrefs::SetKeyPrefix("p_");
  EXPECT_EQ(EncryptPlayerPrefs::GetHash("k"), test_support::Trim(test_support::Shell("printf 'p_k' | md5sum | cut -c1-32").out));
}

// The lengths straddle the 16-byte block: 1, 15, 16 and 17 bytes, then multi-byte UTF-8, a
// trailing nul and a text of several blocks. The nul case passes its length of 12 explicitly,
// because a plain literal conversion would stop at the nul.
TEST_F(PrefsTest, ValueTextsMatchTheOpensslCommandLine) {
  const std::string texts[] = {"5", "fifteen bytes!!", "sixteen bytes!!!", "seventeen bytes!!", "\xC3\xA9\xE4\xB8\xAD",
                               std::string("ends in nul\0", 12), std::string(100, 'x')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EncryptPlayerPrefs::SetString("t", text);
    const std::string stored = Cipher(Stored("t"));
    // Both directions compare padded bytes because openssl runs with -nopad and neither adds nor
    // strips anything itself.
    EXPECT_EQ(stored, OpensslEncrypt(tmp, ZeroPad(text)));
    EXPECT_EQ(OpensslDecrypt(tmp, stored), ZeroPad(text));
    std::string back = text;
    while (!back.empty() && back.back() == '\0') back.pop_back();  // zero padding cannot keep them
    EXPECT_EQ(EncryptPlayerPrefs::GetString("t", "-"), back);
  }
  // A length of zero needs no padding, so there is no block to encrypt and the part before the tag
  // is empty.
  EncryptPlayerPrefs::SetString("t", "");
  EXPECT_EQ(Cipher(Stored("t")), "");
  EXPECT_EQ(EncryptPlayerPrefs::GetString("t", ""), "");
}

TEST_F(PrefsTest, TypedValuesRoundTripAndCrossTypeReadsParseTheText) {
  for (int v : {0, -5, 7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    EncryptPlayerPrefs::SetInt("i", v);
    EXPECT_EQ(EncryptPlayerPrefs::GetInt("i", 1), v);
  }
  // Includes values that strain a text form: 0.1 has no exact binary value, 16777216 is 2^24,
  // where floats stop holding every integer, and 3.4028235e38 is the largest finite float.
  const float floats[] = {1.5f, 3.14159274f, 0.1f, 1e10f, 1e-5f, -2.75f, 16777216.0f, 3.4028235e38f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (float v : floats) {
    SCOPED_TRACE(v);
    EncryptPlayerPrefs::SetFloat("f", v);
    EXPECT_EQ(EncryptPlayerPrefs::GetFloat("f", 1), v);  // bit-exact: the text is the shortest round trip
  }
  // NaN differs from itself, so equality cannot check it. The default of 1 would show up as a
  // failure, since it is not NaN.
  EncryptPlayerPrefs::SetFloat("f", std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(EncryptPlayerPrefs::GetFloat("f", 1)));

  // The default 9 is no case's parsed value, so a 9 means the text was refused. Surrounding blanks
  // and a plus sign are accepted, and hexadecimal is refused by both readers. 99999999999 exceeds
  // the int range and gives the default instead of wrapping, while the float reader takes it.
  struct Case {
    const char* text;
    int asInt;
    float asFloat;
  } cases[] = {{"1.5", 9, 1.5f}, {" 42 ", 42, 42.0f}, {"+7", 7, 7.0f}, {"-0", 0, 0.0f}, {"abc", 9, 9.0f},
               {"", 9, 9.0f},    {"1E+10", 9, 1e10f}, {"99999999999", 9, 99999999999.0f}, {"0x10", 9, 9.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EncryptPlayerPrefs::SetString("s", c.text);
    EXPECT_EQ(EncryptPlayerPrefs::GetInt("s", 9), c.asInt);  // the caller's default when it does not parse
    EXPECT_EQ(EncryptPlayerPrefs::GetFloat("s", 9), c.asFloat);
  }
  EncryptPlayerPrefs::SetFloat("f", 1e10f);
  // Reading the text itself pins the exponent form, which a float round trip would hide: capital E
  // and an explicit plus sign.
  EXPECT_EQ(EncryptPlayerPrefs::Decrypt(Cipher(Stored("f"))), "1E+10");
}

TEST_F(PrefsTest, FloatTextIgnoresTheProcessLocale) {
  // With a null name setlocale only queries. Its result may be overwritten by the next call, so it
  // is copied into a string before the locale changes.
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  // German writes a decimal comma, so locale-dependent formatting would store "1,5". A null result
  // means the locale is not installed and the current one stays in force.
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  EncryptPlayerPrefs::SetFloat("f", 1.5f);
  // Read back before the locale is restored, so that parsing as well as formatting runs under the
  // comma.
  const float back = EncryptPlayerPrefs::GetFloat("f", 0);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(EncryptPlayerPrefs::Decrypt(Cipher(Stored("f"))), "1.5");
  EXPECT_EQ(back, 1.5f);
  if (!german) GTEST_LOG_(INFO) << "no de_DE locale here: checked under the current one";
}

TEST_F(PrefsTest, DefaultsAbsentKeysAndDeletion) {
  EXPECT_EQ(EncryptPlayerPrefs::GetInt("absent", 7), 7);
  EXPECT_EQ(EncryptPlayerPrefs::GetString("absent", "d"), "d");
  // A stored text equal to the default's text is answered without decrypting.
  engine::PlayerPrefs::SetString(EncryptPlayerPrefs::GetHash("raw"), "7");
  // A lone "7" is not valid base64, so an attempt to decrypt it could not produce this answer.
  EXPECT_EQ(EncryptPlayerPrefs::GetInt("raw", 7), 7);

  EncryptPlayerPrefs::SetInt("a", 1);
  engine::PlayerPrefs::SetString("SelectLanguageId", "en");
  EXPECT_TRUE(EncryptPlayerPrefs::HasKey("a"));
  EncryptPlayerPrefs::DeleteKey("a");
  EXPECT_FALSE(EncryptPlayerPrefs::HasKey("a"));
  EncryptPlayerPrefs::SetInt("b", 1);
  // Clears the whole store, including the language preference that was written directly without
  // encryption.
  EncryptPlayerPrefs::DeleteAll();
  EXPECT_FALSE(EncryptPlayerPrefs::HasKey("b"));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("SelectLanguageId"));
}

TEST_F(PrefsTest, UndecryptableValueRaisesAndStaysStored) {
  // Three ways to fail: characters outside base64, a valid text of only 3 bytes, and 20 characters
  // that decode to 15 bytes, one short of a block. Each raises instead of answering the default,
  // and the failed reads leave the stored text as it was.
  for (const char* raw : {"not base64!", "AAAA", "5mFD2A42Gqo6vmJLgfL2"}) {
    SCOPED_TRACE(raw);
    engine::PlayerPrefs::SetString(EncryptPlayerPrefs::GetHash("bad"), raw);
    EXPECT_THROW(EncryptPlayerPrefs::GetString("bad", ""), engine::Error);
    EXPECT_THROW(EncryptPlayerPrefs::GetInt("bad", 0), engine::Error);
    EXPECT_EQ(Stored("bad"), raw);
  }
  // A wrong key: a tagged value is told by its tag; an untagged one decrypts to other text.
  EncryptPlayerPrefs::SetInt("k", 5);
  engine::PlayerPrefs::SetString(EncryptPlayerPrefs::GetHash("old"), "5mFD2A42Gqo6vmJLgfL2ww==");
  EncryptPlayerPrefs::SetKey("AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAAAAAAAA==");
  EXPECT_EQ(EncryptPlayerPrefs::GetString("k", "-"), "-");
  // Zero padding has no form that could be checked, so a whole block decrypts under any key
  // without an error. That leaves only the difference from "5" to test.
  EXPECT_NE(EncryptPlayerPrefs::GetString("old", ""), "5");
}

// Values carry an integrity tag: flipped bytes answer the default (and are
// logged) instead of garbled text; values written before tags still read.
TEST_F(PrefsTest, DamagedValuesAnswerTheDefaultAndUntaggedOnesStillRead) {
  engine::PlayerPrefs::SetString(EncryptPlayerPrefs::GetHash("old"), "5mFD2A42Gqo6vmJLgfL2ww==");
  EXPECT_EQ(EncryptPlayerPrefs::GetInt("old", 42), 5);
  EncryptPlayerPrefs::SetString("name", "a longer text of several blocks");
  EncryptPlayerPrefs::SetInt("coins", 1234);
  const std::string name = Stored("name");
  const std::string coins = Stored("coins");
  struct Case {
    const char* what;
    std::string stored;
  };
  // Each copy gets one kind of damage. The replacement character depends on the old one, so the
  // text is sure to change, and the altered cipher is still base64 of the same length. The cut
  // copy keeps its dot and 31 digits, so it must count as a bad tag and not as an untagged value.
  std::string flipped = coins, tag = coins, cut = coins;
  flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
  tag.back() = tag.back() == '0' ? '1' : '0';
  cut.resize(cut.size() - 1);
  EXPECT_NE(name, coins);
  for (const Case& c : {Case{"a cipher byte", flipped}, Case{"a tag digit", tag}, Case{"a cut tag", cut}}) {
    SCOPED_TRACE(c.what);
    engine::PlayerPrefs::SetString(EncryptPlayerPrefs::GetHash("coins"), c.stored);
    // The log accumulates over the cases, so the count is taken afresh each time. Each of the two
    // reads below adds one entry.
    const int before = log->Count("integrity tag does not match");
    EXPECT_EQ(EncryptPlayerPrefs::GetInt("coins", 42), 42);
    EXPECT_EQ(EncryptPlayerPrefs::GetString("coins", "d"), "d");
    EXPECT_EQ(log->Count("integrity tag does not match"), before + 2);
  }
}

TEST_F(PrefsTest, KeyMaterialComesFromTheSettings) {
  const auto shipped = ostrel::CryptoSettings::Current();
  auto other = shipped;
  other.preferencesKey = "AAECAwQFBgcICQoLDA0ODw==";
  ostrel::CryptoSettings::Set(other);
  // The instances are dropped after the settings are swapped, so the next call starts with the new
  // key. Restoring the shipped settings takes the same two steps in the same order.
  ostrel::Instances::ResetAll();
  EncryptPlayerPrefs::SetInt("k", 5);
  const std::string withOther = Stored("k");
  ostrel::CryptoSettings::Set(shipped);
  ostrel::Instances::ResetAll();
  EXPECT_NE(withOther, "5mFD2A42Gqo6vmJLgfL2ww==");
  EXPECT_EQ(EncryptPlayerPrefs::Decrypt(EncryptPlayerPrefs::Encrypt("5")), "5");
}

struct Player {
  std::string name;
  int level = 0;
  float speed = 0;
  bool skip = false;
  std::int64_t coins = 0;
  std::uint32_t flags = 0;
};
// Lists the fields for reflection, which gives each its own stored key, such as "player.speed".
BOOST_DESCRIBE_STRUCT(Player, (), (name, level, speed, skip, coins, flags))

TEST_F(PrefsTest, RecordsAreStoredFieldByField) {
  // The values exceed narrower types: 2^40 does not fit 32 bits and 0xFFFFFFFF does not fit a
  // signed int. skip is true so that reading back false proves it was never stored.
  const Player p{"Ann", 12, 2.5f, true, std::int64_t(1) << 40, 0xFFFFFFFFu};
  EncryptPlayerPrefs::Save("player", p);
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("955f164793a994db6964afd66d40ab0a"));
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("5217bb8118c41b5b4eb2853201126c1d"));
  EXPECT_TRUE(EncryptPlayerPrefs::HasKey("player.speed"));
  EXPECT_FALSE(EncryptPlayerPrefs::HasKey("player.skip"));
  EXPECT_EQ(EncryptPlayerPrefs::GetString("player.coins", ""), "1099511627776");

  const Player back = EncryptPlayerPrefs::GetValue<Player>("player");
  EXPECT_EQ(back.name, "Ann");
  EXPECT_EQ(back.level, 12);
  EXPECT_EQ(back.speed, 2.5f);
  EXPECT_FALSE(back.skip);
  EXPECT_EQ(back.coins, std::int64_t(1) << 40);
  EXPECT_EQ(back.flags, 0xFFFFFFFFu);
  const Player none = EncryptPlayerPrefs::GetValue<Player>("nobody");
  EXPECT_EQ(none.name, "");
  EXPECT_EQ(none.level, 0);
}

TEST_F(PrefsTest, SavedValuesSurviveARestart) {
  EncryptPlayerPrefs::SetString("s", "kept");
  EncryptPlayerPrefs::SetFloat("f", 0.1f);
  EXPECT_TRUE(EncryptPlayerPrefs::Save());
  // Drops the instances and reopens the file, so the reads below cannot be answered from memory.
  Restart();
  EXPECT_EQ(EncryptPlayerPrefs::GetString("s", ""), "kept");
  EXPECT_EQ(EncryptPlayerPrefs::GetFloat("f", 0), 0.1f);
}

TEST_F(PrefsTest, DamagedFileReadsDefaultsAndIsKeptAside) {
  // The store must let go of the file before other text is written over it; UseFile then meets
  // that text on opening.
  engine::PlayerPrefs::Close();
  test_support::WriteFile(prefsFile(), "this is not a database, but a player's old file");
  engine::PlayerPrefs::UseFile(prefsFile());
  EXPECT_EQ(EncryptPlayerPrefs::GetInt("k", 3), 3);
  EncryptPlayerPrefs::SetInt("k", 4);
  EXPECT_TRUE(EncryptPlayerPrefs::Save());
  // The kept copy's name has a varying ending, so the folder is searched by prefix. Exactly one is
  // expected: the later write and save must not set another aside.
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    if (e.path().filename().string().starts_with("prefs.db.damaged-")) {
      ++aside;
      EXPECT_EQ(test_support::ReadFile(e.path()), "this is not a database, but a player's old file");
    }
  EXPECT_EQ(aside, 1);
}

}  // namespace
