/*
 * Checks how the Localization singleton picks, changes and reloads a language, looks up texts and
 * tells its observers, and how TextLoader fills a parser from a table. The tests write language
 * and text tables through the fixture, call Load, and then compare the answers, the saved
 * preference and the number of matching log lines. Tables and preferences have to be in place
 * before Load, because the language is picked there. The singleton outlives the local observers,
 * so tests that add observers take them out again before they end.
 */
#include <gtest/gtest.h>

#include "engine/io/player_prefs.h"
#include "host/crypto/encrypt_util.h"
#include "host/localization/localization.h"
#include "tests/host/localization/l10n_fixture.h"

namespace ostrel {
namespace {

using testing::CountingObserver;
using testing::Lang;

class LocalizationTest : public testing::L10nFixture {
 protected:
  // Writes the tables and loads nothing, so a test still has to call Load. HELLO differs in the
  // three languages, so its text tells which table is in use.
  void ThreeLanguages() {
    WriteLanguages({{"A", "10"}, {"B", ""}, {"C", "22"}});
    WriteTexts("A", {{"HELLO", "hello"}});
    WriteTexts("B", {{"HELLO", "hallo"}});
    WriteTexts("C", {{"HELLO", "konnichiwa"}});
  }
  Localization& loc() { return Localization::instance(); }
};

TEST_F(LocalizationTest, TheSavedChoiceOrTheDeviceLanguagePicksTheLanguage) {
  // One start of the game: the saved id and device language going in, the active id and saved id
  // expected afterwards.
  struct Case {
    const char* saved;
    engine::SystemLanguage device;
    // The languages offered, in table order. The order matters: without a match the first one is
    // taken, as the German device gets A from a set of A and C.
    std::vector<Lang> langs;
    const char* active;
    // Differs from the active id just for the saved "Z", which is not overwritten by the language
    // shown in its place.
    const char* savedAfter;
  };
  const Case cases[] = {
      {"", engine::SystemLanguage::English, {{"A", "10"}, {"B", ""}, {"C", "22"}}, "A", "A"},
      {"", engine::SystemLanguage::Japanese, {{"A", "10"}, {"B", ""}, {"C", "22"}}, "C", "C"},
      {"", engine::SystemLanguage::German, {{"A", "10"}, {"B", ""}, {"C", "22"}}, "B", "B"},
      // Every list non-empty and none matches: the first language.
      {"", engine::SystemLanguage::German, {{"A", "10"}, {"C", "22"}}, "A", "A"},
      {"C", engine::SystemLanguage::English, {{"A", "10"}, {"B", ""}, {"C", "22"}}, "C", "C"},
      // A choice the set does not hold: the device's language is shown and
      // the choice is kept for a fuller set.
      {"Z", engine::SystemLanguage::English, {{"A", "10"}, {"B", ""}}, "A", "Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("saved '") + c.saved + "' device " + std::to_string(static_cast<int>(c.device)));
    // The rows share one singleton, so the languages of the row before must go first. Otherwise
    // they would mix with the new set.
    loc().ClearLanguages();
    WriteLanguages(c.langs);
    // The text of K is the language's own id, so GetText("K") shows which text table was really
    // loaded, apart from what activeLanguageId claims.
    for (const auto& l : c.langs) WriteTexts(l.key, {{"K", l.key}});
    engine::PlayerPrefs::SetString("SelectLanguageId", c.saved);
    engine::ApplicationInfo::SetSystemLanguage(c.device);
    Load();
    EXPECT_EQ(loc().activeLanguageId(), c.active);
    EXPECT_EQ(loc().GetText("K"), c.active);
    EXPECT_EQ(engine::PlayerPrefs::GetString("SelectLanguageId"), c.savedAfter);
  }
  // Counted over the whole table of cases: the row with "Z" logs the line, and logs it once.
  EXPECT_EQ(Logged("not find language by id Z"), 1);
}

TEST_F(LocalizationTest, ChangesNotifySaveAndReloadOnlyWhenTheLanguageChanges) {
  ThreeLanguages();
  Load();
  CountingObserver ob;
  // Added after Load, so the count starts with the first change made below.
  loc().AddObserver(&ob);
  loc().ChangeLanguage("A");  // already active
  EXPECT_EQ(ob.count, 0);
  loc().ChangeLanguage("C");
  EXPECT_EQ(ob.count, 1);
  EXPECT_EQ(loc().GetText("HELLO"), "konnichiwa");
  EXPECT_EQ(engine::PlayerPrefs::GetString("SelectLanguageId"), "C");
  // Changing to C loaded its one text and emptied A's, so memory holds a single language's table
  // at a time.
  EXPECT_EQ(loc().activeLanguage()->textCount(), 1u);
  EXPECT_EQ(loc().GetLanguage("A")->textCount(), 0u);  // only the active language holds texts

  // With saving off, B becomes active while the preference stays at C. The reload below relies on
  // this difference to show that it follows the preference and not the language active before it.
  loc().isAutoSave = false;
  loc().ChangeLanguage("B");
  EXPECT_EQ(engine::PlayerPrefs::GetString("SelectLanguageId"), "C");
  loc().ChangeLanguage("nope");
  // An unknown id is logged and leaves the active language as it was.
  EXPECT_EQ(loc().activeLanguageId(), "B");
  EXPECT_EQ(Logged("not find language by id nope"), 1);

  // A reload drops everything and loads the saved language again, telling
  // the observers once more.
  loc().isAutoSave = true;
  loc().ReloadLanguage("InitConfig", "LanguageConfig", std::make_shared<ResourcesLocalWrap>());
  EXPECT_EQ(loc().activeLanguageId(), "C");
  // The changes to C and to B and the reload make three. Asking for the active language and for an
  // unknown id added nothing.
  EXPECT_EQ(ob.count, 3);
  EXPECT_EQ(loc().languages().size(), 3u);
  // The observer is a local registered by address, so it must be taken out before this function
  // returns.
  loc().RemoveObserver(&ob);
}

TEST_F(LocalizationTest, TextTablesKeepTheFirstOfDuplicatesTurnLineFeedsAndShowMissingKeys) {
  WriteLanguages({{"A", ""}});
  WriteTexts("A", {{"TWO", "one\\ntwo"}, {"DUP", "first"}, {"DUP", "second"}, {"EMPTY", ""}});
  Load();
  EXPECT_EQ(loc().GetText("TWO"), "one\ntwo");
  EXPECT_EQ(loc().GetText("DUP"), "first");
  EXPECT_EQ(Logged("language text key dumplicate DUP"), 1);
  EXPECT_EQ(loc().GetText("EMPTY"), "");
  EXPECT_EQ(Logged("language text config is empty witch key is EMPTY"), 1);
  // A missing key shows itself and is logged once, however often it is asked.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(loc().GetText("MISSING"), "MISSING");
  // Five lookups, one log line: a missing key that is asked for again and again must not flood the
  // log.
  EXPECT_EQ(Logged("not find text by key MISSING"), 1);

  // Texts added by code follow the rules of the table: the written \n becomes a line feed and the
  // first text of a key stays.
  loc().activeLanguage()->AddText("NEW", "a\\nb");
  loc().activeLanguage()->AddText("NEW", "other");
  EXPECT_EQ(loc().GetText("NEW"), "a\nb");
  EXPECT_EQ(Logged("add text failed, already has text with key 'NEW'"), 1);
}

// Damaged language data is an error naming its table, never a quiet loss.
TEST_F(LocalizationTest, DuplicatesAndEmptyTablesAreErrorsNamingTheTable) {
  // The third row repeats A. It is dropped with an error, so two languages remain, and the ID 3 in
  // the message is the row's position counted from one.
  WriteLanguages({{"A", ""}, {"B", ""}, {"A", ""}});
  WriteTexts("A", {{"HI", "first"}, {"HI", "second"}});
  // A file with no content at all, not even the line of column names, which is what the second
  // message below reports.
  Write("InitConfig/Text_B.txt", "");
  Load();
  EXPECT_EQ(loc().languages().size(), 2u);
  EXPECT_EQ(Logged("add language failed, already exist language A in table InitConfig/LanguageConfig (ID 3)"), 1);
  EXPECT_EQ(loc().GetText("HI"), "first");
  EXPECT_EQ(Logged("language text key dumplicate HI in table InitConfig/Text_A (ID 2)"), 1);
  loc().ChangeLanguage("B");
  EXPECT_EQ(Logged("parse InitConfig/Text_B failed!"), 1);
  EXPECT_EQ(Logged("the table is empty: no column names line"), 1);
  // A holds one text, so a count of zero also shows that the change to B went through although its
  // table could not be parsed.
  EXPECT_EQ(loc().activeLanguage()->textCount(), 0u);
}

// Covers two lesser starts: first no language table, then a language without its text table. In
// both, a key is answered with itself.
TEST_F(LocalizationTest, WithoutLanguagesKeysAnswerThemselves) {
  // No language list at all: nothing active, keys unchanged, nothing crashes.
  Load();
  EXPECT_EQ(loc().activeLanguage(), nullptr);
  EXPECT_EQ(loc().GetText("KEY"), "KEY");
  EXPECT_FALSE(loc().GetABAsset("KEY"));
  EXPECT_EQ(loc().GetFont(), nullptr);
  EXPECT_EQ(loc().GetLocalAssetPath("ui/shop"), "ui/shop");
  EXPECT_EQ(LocalString("KEY").ToString(), "KEY");
  EXPECT_EQ(Logged("load res failed, not find res InitConfig/LanguageConfig"), 1);
  EXPECT_EQ(Logged("not find language by id "), 1);
  // With no active language the lookups above return the key without a complaint about it. The
  // missing table has already been logged.
  EXPECT_EQ(Logged("not find text by key"), 0);

  // A listed language whose text table is missing is active without texts.
  WriteLanguages({{"A", ""}});
  Load();
  EXPECT_EQ(loc().activeLanguageId(), "A");
  EXPECT_EQ(loc().GetText("KEY"), "KEY");
  // An active language adds its id to the asset path even without texts, where the path above
  // stayed unchanged for want of a language.
  EXPECT_EQ(loc().GetLocalAssetPath("ui/shop"), "ui/shop_A");
}

// A failed format shows the raw text and logs the key and value, so a wrong argument count spoils
// one text and does not throw.
TEST_F(LocalizationTest, LocalStringsFormatTheirArgumentsOrShowTheTextOnAFailure) {
  WriteLanguages({{"A", ""}});
  WriteTexts("A", {{"ONE", "got {0}"}, {"TWO", "{0} and {1}"}, {"ESC", "{{0}} {0}"}, {"ADDR", "atlas/common*icon"}});
  Load();
  struct Case {
    const char* key;
    std::vector<LocalArg> args;
    const char* shown;
  };
  // Doubled braces stand for one literal brace, so "{{0}} {0}" with 7 gives "{0} 7". Booleans
  // appear as "True" with a capital, and a monostate argument leaves its place blank.
  const Case cases[] = {
      {"ONE", {std::int64_t{5}}, "got 5"},
      {"ONE", {}, "got {0}"},
      {"ONE", {std::string("gold")}, "got gold"},
      {"ONE", {1.5}, "got 1.5"},
      {"ONE", {true}, "got True"},
      {"ONE", {std::monostate{}}, "got "},
      {"ESC", {std::int64_t{7}}, "{0} 7"},
      {"TWO", {std::int64_t{1}}, "{0} and {1}"},  // argument 1 is missing
      {"", {std::int64_t{1}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalString(c.key, c.args).ToString(), c.shown) << c.key;
  EXPECT_EQ(Logged("local string (key:'TWO' value:'{0} and {1}') format error:"), 1);

  // The text is split at the '*': the part before it becomes ab, the part after it prefab.
  auto address = loc().GetABAsset("ADDR");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->ab, "atlas/common");
  EXPECT_EQ(address->prefab, "icon");
}

// An observer that takes another one out while the change is being told.
struct Remover : IObserver {
  Localization* loc = nullptr;
  // Null turns the removal off.
  IObserver* victim = nullptr;
  // Runs in the middle of the subject's round of notices, so the removal changes the observer list
  // while it is being walked.
  void Receive(ISubject*, int) override {
    if (victim) loc->RemoveObserver(victim);
  }
};

// The victim stands right behind the remover. A walk by plain index would skip the observer after
// it once the list closes up, and a walk over a copy would still call the victim.
TEST_F(LocalizationTest, ObserversRemovedDuringAChangeAreNotCalledAndNoneIsSkipped) {
  ThreeLanguages();
  Load();
  CountingObserver before, victim, after;
  Remover remover;
  remover.loc = &loc();
  remover.victim = &victim;
  loc().AddObserver(&before);
  loc().AddObserver(&remover);
  loc().AddObserver(&victim);
  loc().AddObserver(&after);
  loc().ChangeLanguage("B");
  EXPECT_EQ(before.count, 1);
  EXPECT_EQ(victim.count, 0);
  EXPECT_EQ(after.count, 1);
  // Four were added and the remover took one out.
  EXPECT_EQ(loc().observerCount(), 3u);
  remover.victim = nullptr;
  loc().RemoveObserver(&before);
  loc().RemoveObserver(&remover);
  loc().RemoveObserver(&after);
  EXPECT_EQ(loc().observerCount(), 0u);
}

// Sealed and plain tables go through one loader, with encryption switched on and off between the
// loads.
TEST_F(LocalizationTest, TextLoaderFetchesOpensAndReportsEachTable) {
  // The first two lines are headings, so this table counts as one row.
  const std::string table = "ID\tKeyName\tText\nid\tkey\ttext\n1\tK\tv\n";
  const char key[] = "Hq4RwZ1pMe8TcY6vLs3XbA==";
  const char iv[] = "Gd9PkU2nVr5JtW0mQx7ZeQ==";
  Write("T/Plain.txt", table);
  Write("T/Sealed.txt", EncryptUtil::Encrypt(table, key, iv));
  // A new TextLoader comes with the resource manager's wrapper. The test replaces it below to read
  // the files it wrote.
  EXPECT_NE(dynamic_cast<ResourceManagerLocalWrap*>(TextLoader().loader().get()), nullptr);

  TextLoader loader;
  loader.set_loader(std::make_shared<ResourcesLocalWrap>());
  ConfigParser<TextConfig> parser;
  // Clears the parser first, so the count comes from this load alone and a failed load gives 0.
  auto rows = [&](const std::string& res) {
    parser.Clear();
    loader.Load(parser, "T", res);
    return parser.GetDatas().size();
  };
  EXPECT_EQ(rows("Plain"), 1u);
  // Set on the class, not on the loader, yet the existing loader follows it. It is therefore
  // switched off again below.
  TextLoader::SetEncrypt(true, key, iv);
  EXPECT_EQ(rows("Sealed"), 1u);
  EXPECT_EQ(rows("Plain"), 0u);  // plain text is no cipher text
  EXPECT_EQ(Logged("parse T/Plain failed! \n"), 1);
  TextLoader::SetEncrypt(false, "", "");
  EXPECT_EQ(rows("Plain"), 1u);

  // A missing text: both lines, and the parser keeps what it has.
  loader.Load(parser, "T", "Missing");
  EXPECT_EQ(parser.GetDatas().size(), 1u);
  EXPECT_EQ(Logged("load text asset failed with T/Missing"), 1);
  EXPECT_EQ(Logged("parse T/Missing failed! \n"), 1);
  // Without a loader the resource manager is asked directly.
  loader.set_loader(nullptr);
  loader.Load(parser, "NoBundle", "Texts");
  EXPECT_EQ(Logged("load text asset failed with NoBundle/Texts"), 1);
  EXPECT_EQ(Logged("parse NoBundle/Texts failed! \n"), 1);
}

}  // namespace
}  // namespace ostrel
