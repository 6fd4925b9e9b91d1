// Asset fields in template and scene data: addresses of bundle assets, atlas
// sprites and built-in resources, what keeps them loaded, and references
// that name nothing.
#include <gtest/gtest.h>

#include <memory>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_reference.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/object_json.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/assets/text_asset.h"
#include "engine/base/errors.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene_manager.h"
#include "engine/runtime/application.h"
#include "tests/engine/assets/assets_fixture.h"

namespace assets_test {
namespace {

// Loads templates and scenes whose JSON fields name assets by address, and checks what the fields
// then hold, what they write back and which errors appear. This component is the target: three
// reference fields of different asset types, and a plain number that shows whether the remaining
// fields still load. The fixture registers it, builds and loads a small bundle and writes a font
// resource; the tests add their own JSON on top. Errors that do not stop a load are read from
// errors_, while malformed data must throw.
class Look : public engine::Component {
 public:
  engine::Ref<engine::Sprite> sprite;
  engine::Ref<engine::Font> font;
  engine::Ref<engine::TextAsset> notes;
  int size = 1;
};
// Boost.Describe knows only the members listed here, so a new field must be added to this list to
// be visible through the description.
BOOST_DESCRIBE_STRUCT(Look, (), (sprite, font, notes, size))

class AssetReferenceTest : public AssetsTest {
 protected:
  void SetUp() override {
    // The base runs first, since the steps below use its dir_ and Write.
    AssetsTest::SetUp();
    engine::ComponentRegistry::Register<Look>("Look");
    // The atlas manager's state is static and outlives a test, so it is cleared both here and in
    // TearDown.
    engine::SpriteAtlasManager::Reset();
    engine::BundleWriter w("atlas/common");
    w.Add("Common", "SpriteAtlas", R"({"sprites": [{"name": "Icon", "rect": [0, 0, 32, 16]}]})");
    w.Add("Readme", "TextAsset", "hello", "assets/readme.txt");
    w.Write(dir_ / "common");
    bundle = engine::AssetBundle::LoadFromFile(dir_ / "common", "atlas/common");
    ASSERT_TRUE(bundle);
    Write("Fonts/Body.ttf", "font bytes");
  }
  void TearDown() override {
    // A failed ASSERT in SetUp still leads here, possibly with no bundle loaded.
    if (bundle) bundle->Unload(true);
    engine::SpriteAtlasManager::Reset();
    AssetsTest::TearDown();
  }

  engine::Application app;
  std::shared_ptr<engine::AssetBundle> bundle;
};

TEST_F(AssetReferenceTest, FieldsNameBundleAssetsAtlasSpritesAndResourcesWhichStayLoadedWhileReferenced) {
  // The address is spelt "Atlas/Common", "common" and "icon" while the bundle holds
  // "atlas/common", "Common" and "Icon": the lookup must ignore case.
  Write("Prefabs/Card.prefab", R"({"components": [{"type": "Look", "fields": {
      "sprite": {"bundle": "Atlas/Common", "asset": "common", "sprite": "icon"},
      "font": {"resource": "Fonts/Body"},
      "notes": {"bundle": "atlas/common", "asset": "Readme"}}}]})");
  auto tmpl = engine::Resources::Load<engine::GameObject>("Prefabs/Card");
  ASSERT_TRUE(tmpl) << (errors_.empty() ? "" : errors_[0]);
  engine::GameObject* card = engine::Instantiate(*tmpl);
  Look* look = card->GetComponent<Look>();
  ASSERT_TRUE(look->sprite && look->font && look->notes);
  EXPECT_EQ(look->sprite->name(), "Icon");
  EXPECT_EQ(look->sprite->atlasName(), "Common");
  EXPECT_EQ(look->font->bytes(), "font bytes");
  EXPECT_EQ(look->notes->text(), "hello");
  EXPECT_TRUE(errors_.empty());
  // The shared pointer returned by Load dies with this statement, so the weak one watches the font
  // without keeping it loaded.
  std::weak_ptr<engine::Font> font = engine::Resources::Load<engine::Font>("Fonts/Body");
  EXPECT_EQ(font.lock().get(), look->font.get());

  // Written back as the addresses they came from.
  const auto fields = engine::ComponentRegistry::GetFields(*look);
  EXPECT_EQ(boost::json::serialize(fields.at("font")), R"({"resource":"Fonts/Body"})");
  // The bundle name comes back in lower case, while asset and sprite keep the spelling of the
  // template.
  EXPECT_EQ(boost::json::serialize(fields.at("sprite")), R"({"bundle":"atlas/common","asset":"common","sprite":"icon"})");

  // The copy keeps the resource loaded once the template is gone ...
  tmpl.reset();
  engine::Resources::UnloadUnusedAssets();
  EXPECT_TRUE(look->font);
  EXPECT_FALSE(font.expired());
  // ... and lets it go with the last copy.
  engine::Object::DestroyImmediate(card);
  // No second UnloadUnusedAssets call comes before this: dropping the last reference must be
  // enough.
  EXPECT_TRUE(font.expired());
}

TEST_F(AssetReferenceTest, AReferenceToNothingLogsOneErrorNamingFileAndFieldAndTheRestLoads) {
  struct Case {
    const char* value;
    const char* problem;
  };
  // "Readme" does exist in the bundle, but as text; the field's type is part of the lookup, so it
  // is reported like a missing name.
  const Case cases[] = {
      {R"({"bundle": "ui/none", "asset": "Icon"})", "the bundle \"ui/none\" is not loaded"},
      {R"({"bundle": "atlas/common", "asset": "Nope"})", "no Sprite \"Nope\" in the bundle \"atlas/common\""},
      {R"({"bundle": "atlas/common", "asset": "Readme"})", "no Sprite \"Readme\" in the bundle \"atlas/common\""},
      {R"({"bundle": "atlas/common", "asset": "Common", "sprite": "Nope"})", "the atlas \"Common\" has no sprite \"Nope\""},
      {R"({"resource": "Sprites/Missing"})", "no Sprite \"Sprites/Missing\" among the built-in resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Cleared for each case, so that the count of one below covers this load alone.
    errors_.clear();
    // The bad reference stands between a good number and a good font, so both sides show that
    // reading goes on past it. It sits in the second object, which gives the index in
    // "objects[1]".
    const auto file = Write("Scenes/Level.scene", std::string(R"({"objects": [{"name": "A"}, {"name": "B", "components": [
        {"type": "Look", "fields": {"size": 3, "sprite": )") + c.value + R"(, "font": {"resource": "Fonts/Body"}}}]}]})");
    auto scene = engine::Resources::Load<engine::SceneAsset>("Scenes/Level");
    ASSERT_TRUE(scene);
    scene->Load();
    engine::GameObject* b = engine::GameObject::Find("B");
    ASSERT_NE(b, nullptr);
    Look* look = b->GetComponent<Look>();
    EXPECT_FALSE(look->sprite);
    EXPECT_EQ(look->size, 3);
    EXPECT_TRUE(look->font);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], file.string() + ": field 'objects[1].components[0].fields.sprite': " + c.problem);
  }
}

TEST_F(AssetReferenceTest, AMalformedReferenceFailsTheLoadAndToolsMayFailOnMissingOnes) {
  // In order: an address without its asset, two kinds of address at once, an unknown key, and a
  // plain string instead of an object. These are errors of form, so they throw even though the
  // switch below is still off.
  const char* bad[] = {
      R"({"bundle": "atlas/common"})",
      R"({"resource": "Fonts/Body", "bundle": "atlas/common", "asset": "Common"})",
      R"({"bundle": "atlas/common", "asset": "Common", "colour": 1})",
      R"("Fonts/Body")",
  };
  for (const char* value : bad) {
    SCOPED_TRACE(value);
    const std::string json = std::string(R"({"components": [{"type": "Look", "fields": {"font": )") + value + "}}]}";
    try {
      engine::LoadTemplate(json, "Card.prefab");
      ADD_FAILURE() << "loaded";
    } catch (const engine::FormatError& e) {
      // rfind from position 0 only tests for a prefix: file and field must match, the wording
      // after them is free.
      EXPECT_EQ(std::string(e.what()).rfind("Card.prefab: field 'components[0].fields.font': ", 0), 0u) << e.what();
    }
  }
  // With the switch on, a well-formed address that finds nothing throws as well, instead of being
  // logged.
  engine::AssetReferences::SetFailOnBadReference(true);
  EXPECT_THROW(engine::LoadTemplate(R"({"components": [{"type": "Look", "fields": {"font": {"resource": "None"}}}]})",
                                    "Card.prefab"),
               engine::FormatError);
  // The setting is static, so it is put back for the tests that expect a logged error.
  // EXPECT_THROW does not leave the function on failure, so this line is still reached.
  engine::AssetReferences::SetFailOnBadReference(false);
}

}  // namespace
}  // namespace assets_test
