/*
 * Puts localized components on labels, images and child objects and checks what they show as the
 * language changes. The fixture writes a language list with text tables for A and B, loads them
 * through a loader that makes fonts on request, and starts in A. Each language test gives
 * components their keys and switches through the shared Localization singleton, whose observers
 * carry the change to the objects. The other tests cover inactive objects, destruction in the
 * middle of a notification, keys stored in a template and the helper that adds LocalFont to
 * labels.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/assets/resources.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "host/localization/local_components.h"
#include "host/resource/res_refer.h"
#include "tests/host/localization/l10n_fixture.h"

namespace ostrel {
namespace {

// Fonts by "bundle/name", made on first request; tables from the built-in resources.
class FontLoader : public ResourcesLocalWrap {
 public:
  // Every request succeeds, even for a name no table mentions, so a wrong address shows up only in
  // the font's name. Asking twice for "fonts" and "sans_a" gives the same object, named
  // "fonts/sans_a".
  std::shared_ptr<engine::Font> LoadFont(const std::string& ab, const std::string& res) override {
    // The subscript inserts an empty pointer for a new path. Since f is a reference to that map
    // entry, the assignment below fills the cache itself.
    auto& f = fonts[ab + "/" + res];
    if (!f) f = std::make_shared<engine::Font>(ab + "/" + res, "");
    return f;
  }
  std::map<std::string, std::shared_ptr<engine::Font>> fonts;
};

class LocalComponentsTest : public testing::L10nFixture {
 protected:
  void SetUp() override {
    L10nFixture::SetUp();
    // Two languages; A has a font of its own, B has none.
    Write("InitConfig/LanguageConfig.txt",
          "ID\tKey\tName\tIndex\tTextPath\tTextFile\tFontPath\tFontFile\tForSystemLanguages\n"
          "id\tkey\tname\tindex\tpath\tfile\tfpath\tfont\tlangs&ParseFunc=ParseIntList-*\n"
          "1\tA\tA\t0\tInitConfig\tText_A\tfonts\tsans_a\t\n"
          "2\tB\tB\t1\tInitConfig\tText_B\t\t\t\n");
    // Both tables hold the same keys, so each check after a switch has a counterpart before it.
    // The values differ in use: SCORE is a format, FLAG and TITLE_FONT are asset addresses with a
    // star before the asset name, and CHILD is the name of an object.
    WriteTexts("A", {{"TITLE", "Title A"}, {"SCORE", "Score {0}"}, {"FLAG", "ui/flags*flag_a"},
                     {"CHILD", "ChildA"}, {"TITLE_FONT", "fonts*title_a"}});
    WriteTexts("B", {{"TITLE", "Title B"}, {"SCORE", "Punkte {0}"}, {"FLAG", "ui/flags*flag_b"},
                     {"CHILD", "ChildB"}, {"TITLE_FONT", "fonts*title_b"}});
    loader = std::make_shared<FontLoader>();
    Localization::instance().LoadLanguages("InitConfig", "LanguageConfig", loader);
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on from a
    // wrong starting language.
    ASSERT_EQ(Localization::instance().activeLanguageId(), "A");
  }

  // The text "authored" is a marker: a label that still shows it has not been written to by a
  // localized component.
  static engine::GameObject* Label(const char* name, engine::Transform* parent = nullptr) {
    engine::GameObject* go = engine::GameObject::Create(name, parent);
    go->AddComponent<engine::Text>()->SetText("authored");
    return go;
  }
  static std::string Shown(engine::GameObject* go) { return go->GetComponent<engine::Text>()->text; }
  // A label without a font gives an empty string, so a missing font fails the comparison instead
  // of dereferencing null.
  static std::string FontOf(engine::GameObject* go) {
    auto* f = go->GetComponent<engine::Text>()->font.get();
    return f ? f->name() : "";
  }
  void Change(const char* id) { Localization::instance().ChangeLanguage(id); }
  void Frame() { app->Step(1.0f / 60); }

  std::shared_ptr<FontLoader> loader;
};

TEST_F(LocalComponentsTest, ALanguageSwitchUpdatesTextsFontsSpritesAndChildren) {
  engine::GameObject* title = Label("Title");
  auto* text = title->AddComponent<LocalText>();
  text->SetKey("TITLE");
  engine::GameObject* score = Label("Score");
  // The argument is kept along with the key. After the switch to B the same 42 goes into "Punkte
  // {0}" with no second call to Format.
  score->AddComponent<LocalText>()->Format("SCORE", {std::int64_t{42}});
  // The font key is authored data: set before the object comes alive.
  engine::GameObject* heading = Label("Heading");
  heading->SetActive(false);
  heading->AddComponent<LocalFont>()->key_ = "TITLE_FONT";
  heading->SetActive(true);

  engine::GameObject* flag = engine::GameObject::Create("Flag");
  flag->AddComponent<engine::UIRect>();
  flag->AddComponent<engine::Image>();
  auto* image = flag->AddComponent<ImageRefer>();
  auto* sprite = flag->AddComponent<LocalSprite>();
  // The checks after Change read the image without stepping a frame, so the sprite's loading must
  // not be put off.
  sprite->m_loadAsync = false;
  sprite->SetKey("FLAG");

  engine::GameObject* switcher = engine::GameObject::Create("Switcher");
  engine::GameObject* a = engine::GameObject::Create("ChildA", switcher->transform());
  engine::GameObject* b = engine::GameObject::Create("ChildB", switcher->transform());
  // The text behind the key is compared with the names of the children: the one it names is active
  // and the other is not. In A the text is "ChildA", in B it is "ChildB".
  switcher->AddComponent<LocalChild>()->SetKey("CHILD");
  Frame();

  EXPECT_EQ(Shown(title), "Title A");
  EXPECT_EQ(FontOf(title), "fonts/sans_a");  // the language's own font
  EXPECT_EQ(Shown(score), "Score 42");
  EXPECT_EQ(FontOf(heading), "fonts/title_a");
  // The address "ui/flags*flag_a" comes apart in two places: the star separates the sprite name
  // "flag_a", and the slash separates bundle "ui" from atlas "flags".
  EXPECT_EQ(image->abName, "ui");
  EXPECT_EQ(image->atlasName, "flags");
  EXPECT_EQ(image->spriteName, "flag_a");
  EXPECT_TRUE(a->activeSelf());
  EXPECT_FALSE(b->activeSelf());

  Change("B");
  EXPECT_EQ(Shown(title), "Title B");
  EXPECT_EQ(FontOf(title), "fonts/sans_a");  // B has no font of its own: the label keeps its font
  EXPECT_EQ(Shown(score), "Punkte 42");
  EXPECT_EQ(FontOf(heading), "fonts/title_b");
  EXPECT_EQ(image->spriteName, "flag_b");
  EXPECT_FALSE(a->activeSelf());
  EXPECT_TRUE(b->activeSelf());

  // A new sprite key loads at once, also on an inactive object.
  flag->SetActive(false);
  // TITLE_FONT serves here only as a second address with different parts. B is active, so it reads
  // "fonts*title_b", which has no slash before the star, and "fonts" as a whole becomes the
  // bundle.
  sprite->SetKey("TITLE_FONT");
  EXPECT_EQ(image->abName, "fonts");
  EXPECT_EQ(image->spriteName, "title_b");
}

TEST_F(LocalComponentsTest, InactiveTextsCatchUpWhenEnabledAndEmptyKeysLeaveTheLabel) {
  engine::GameObject* panel = engine::GameObject::Create("Panel");
  engine::GameObject* title = Label("Title", panel->transform());
  title->AddComponent<LocalText>()->SetKey("TITLE");
  engine::GameObject* plain = Label("Plain", panel->transform());
  plain->AddComponent<LocalText>();
  Frame();
  EXPECT_EQ(Shown(title), "Title A");
  EXPECT_EQ(Shown(plain), "authored");

  // Only the parent is switched off. That makes both labels inactive in the hierarchy though their
  // own flags are unchanged.
  panel->SetActive(false);
  Change("B");
  EXPECT_EQ(Shown(title), "Title A");  // stale until shown again
  EXPECT_TRUE(title->GetComponent<LocalText>()->isDirty());
  // No frame is stepped before the next check, so enabling the object must itself bring the dirty
  // text up to date.
  panel->SetActive(true);
  EXPECT_EQ(Shown(title), "Title B");
  EXPECT_EQ(Shown(plain), "authored");

  // With isChangeImmediately an inactive one follows at once.
  auto* eager = title->GetComponent<LocalText>();
  eager->isChangeImmediately = true;
  // The label shows "Title B" at this point, so reading "Title A" after the change proves it was
  // rewritten while hidden.
  panel->SetActive(false);
  Change("A");
  EXPECT_EQ(Shown(title), "Title A");
}

TEST_F(LocalComponentsTest, MissingKeysShowTheKeyAndAChildNameMatchingNoneHidesAll) {
  engine::GameObject* title = Label("Title");
  // The lookup answers with the key itself when the table has no entry, so the label shows
  // "NO_SUCH" and not "authored".
  title->AddComponent<LocalText>()->SetKey("NO_SUCH");
  engine::GameObject* switcher = engine::GameObject::Create("Switcher");
  engine::GameObject* a = engine::GameObject::Create("ChildA", switcher->transform());
  switcher->AddComponent<LocalChild>()->SetKey("TITLE");  // "Title A" names no child
  Frame();
  EXPECT_EQ(Shown(title), "NO_SUCH");
  EXPECT_FALSE(a->activeSelf());
  // A sprite on an object without a target logs once and ignores its key.
  engine::GameObject* bare = engine::GameObject::Create("Bare");
  auto* s = bare->AddComponent<LocalSprite>();
  s->SetKey("FLAG");
  EXPECT_EQ(s->spriteType(), LocalSprite::EnumSpriteType::NONE);
  // The message carries an empty key although SetKey was given "FLAG", and the count of 1 shows
  // that the SetKey call added no second message.
  EXPECT_EQ(Logged("LocalSprite obj:'Bare' key:'' not find ImageRefer or SpriteRendererRefer"), 1);
}

// Destroys another label's object when told of a change, as a screen that
// rebuilds itself on a language change does.
class Rebuilder : public engine::Component, public IObserver {
 public:
  engine::GameObject* victim = nullptr;
  void Awake() override { Localization::instance().AddObserver(this); }
  // The singleton holds a plain pointer to this component and outlives it, so the component has to
  // unregister before it goes.
  void OnDestroy() override { Localization::instance().RemoveObserver(this); }
  void Receive(ISubject*, int) override {
    // DestroyImmediate takes effect inside this call, while observers are still being told. A
    // destruction put off to the end of the frame would leave the victim alive for the whole walk,
    // and the test would prove nothing.
    if (victim) engine::Object::DestroyImmediate(victim);
    // The pointer dangles after the destruction. Clearing it keeps a second language change from
    // destroying the object again.
    victim = nullptr;
  }
};

TEST_F(LocalComponentsTest, ALabelDestroyedWhileTextsAreBeingBuiltIsNeverTouched) {
  engine::GameObject* first = Label("First");
  first->AddComponent<LocalText>()->SetKey("TITLE");
  engine::GameObject* doomed = Label("Doomed");
  doomed->AddComponent<LocalText>()->SetKey("TITLE");
  engine::GameObject* host = engine::GameObject::Create("Rebuilder");
  auto* rebuilder = host->AddComponent<Rebuilder>();
  engine::GameObject* last = Label("Last");
  last->AddComponent<LocalText>()->SetKey("TITLE");
  // A text whose label went away keeps its key and waits.
  engine::GameObject* bare = Label("Bare");
  auto* orphan = bare->AddComponent<LocalText>();
  orphan->SetKey("TITLE");
  // Only the Text is removed. The LocalText stays on the object with nothing to write to, which is
  // why it is still dirty after the change.
  engine::Object::DestroyImmediate(bare->GetComponent<engine::Text>());
  rebuilder->victim = doomed;  // told before it, destroyed during the walk
  Frame();
  // Taken after the frame, when all components are registered. The destroyed label accounts for
  // the one observer missing at the end, and the orphaned text still counts.
  const std::size_t before = Localization::instance().observerCount();
  Change("B");  // under the sanitizer a touch of the destroyed label would fail here
  EXPECT_EQ(Shown(first), "Title B");
  EXPECT_EQ(Shown(last), "Title B");  // the one after the destroyed label is not passed over
  EXPECT_TRUE(orphan->isDirty());
  EXPECT_EQ(Localization::instance().observerCount(), before - 1);
}

TEST_F(LocalComponentsTest, KeysAuthoredInATemplateApplyToItsInstancesOnly) {
  // The template names its component by the string "LocalChild", so the type has to be registered
  // before the template is loaded.
  RegisterLocalComponents();
  Write("UI/Switch.prefab", R"({"name": "Switch", "components": [{"type": "LocalChild", "fields": {"key_": "CHILD"}}],
    "children": [{"name": "ChildA"}, {"name": "ChildB"}]})");
  auto tmpl = engine::Resources::Load<engine::GameObject>("UI/Switch");
  ASSERT_TRUE(tmpl);
  engine::GameObject* copy = engine::Instantiate(*tmpl);
  // The key has taken effect by the time Instantiate returns, with no frame stepped. A is active
  // and its CHILD text is "ChildA", so only that child stays on.
  EXPECT_TRUE(copy->transform()->Find("ChildA")->gameObject()->activeSelf());
  EXPECT_FALSE(copy->transform()->Find("ChildB")->gameObject()->activeSelf());
  // The template itself is left as authored.
  EXPECT_TRUE(tmpl->transform()->Find("ChildB")->gameObject()->activeSelf());
}

TEST_F(LocalComponentsTest, TheFontHelperAddsFontsOnlyToBareLabelsBelowIt) {
  engine::GameObject* root = Label("Root");
  auto* helper = root->AddComponent<AddLocalFontHelper>();
  engine::GameObject* bare = Label("Bare", root->transform());
  // Nested below Bare, which gets a font component itself, to show that the walk goes on beneath
  // an object it has changed.
  engine::GameObject* deep = Label("Deep", bare->transform());
  Label("Texted", root->transform())->AddComponent<LocalText>();
  Label("Fonted", root->transform())->AddComponent<LocalFont>();
  engine::GameObject::Create("NoLabel", root->transform());
  helper->AddRecursive();
  // The two are Bare and Deep. Texted already has a LocalText, Fonted a LocalFont, NoLabel has no
  // Text, and the helper's own object is left out even though it carries a label.
  EXPECT_EQ(helper->totalAdd(), 2);
  EXPECT_NE(bare->GetComponent<LocalFont>(), nullptr);
  EXPECT_NE(deep->GetComponent<LocalFont>(), nullptr);
  EXPECT_FALSE(deep->GetComponent<LocalFont>()->isChangeImmediately);
  EXPECT_EQ(root->GetComponent<LocalFont>(), nullptr);
  EXPECT_EQ(Logged("finish! total add 2"), 1);
}

}  // namespace
}  // namespace ostrel
