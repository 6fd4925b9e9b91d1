/*
 * Writes small asset files, loads them through Resources and checks both the objects that come
 * back and the lifecycle calls they cause. Components append lines such as "Awake A" to the list
 * behind Calls(), so order is tested by comparing that list before and after Application::Step.
 * Failed loads are checked through errors_, which collects what was logged. The later tests cover
 * building from bytes, the position given in error messages, and asynchronous loading, whose
 * result is delivered while frames are stepped.
 */
#include "engine/assets/resources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "assets_fixture.h"
#include "engine/assets/object_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/runtime/application.h"

namespace {

using assets_test::AssetsTest;
using assets_test::Calls;
using assets_test::GameSettings;
using assets_test::Health;
using engine::Resources;

// The target path starts with the root's own name, so it can be followed inside the template as
// well as inside a copy.
const char* kEnemy = R"({
  "name": "Enemy",
  "components": [{"type": "Health", "fields": {"max": 30, "target": "Enemy/Weapon"}}],
  "children": [{"name": "Weapon", "components": [{"type": "Marker"}]}]
})";

// Gives the position of the first match, or v.size() when there is none; callers compare with the
// size to tell the two apart.
std::size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
  return std::size_t(std::find(v.begin(), v.end(), s) - v.begin());
}

// Loads a scene with nested, inactive and cross-referencing objects, and checks that creation
// calls run inside Load while starts wait for the first step.
TEST_F(AssetsTest, SceneCreationCallsAllPrecedeStarts) {
  engine::Application app;
  Write("Scenes/Level.scene", R"({"name": "Level", "objects": [
    {"name": "A", "components": [{"type": "Health", "fields": {"target": "C/Deep"}}]},
    {"name": "B", "components": [{"type": "Health"}],
     "children": [{"name": "B1", "components": [{"type": "Health"}]}]},
    {"name": "Off", "active": false, "components": [{"type": "Health"}]},
    {"name": "C", "children": [{"name": "Deep", "components": [{"type": "Health"}]}]}
  ]})");
  // The path is matched without regard to case and without the extension: this finds
  // Scenes/Level.scene.
  auto asset = Resources::Load<engine::SceneAsset>("scenes/LEVEL");
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->sceneName(), "Level");
  engine::Scene* scene = asset->Load();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(app.sceneManager().GetActiveScene(), scene);
  EXPECT_EQ(app.sceneManager().sceneCount(), 1);
  // Inactive roots count too: A, B, Off and C make four. The assertion stops the test here because
  // roots are indexed further down.
  ASSERT_EQ(scene->rootCount(), 4);

  // Creation calls for every active object, in tree order, and no start yet.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Awake A", "OnEnable A", "Awake B", "OnEnable B", "Awake B1",
                                               "OnEnable B1", "Awake Deep", "OnEnable Deep"}));
  app.Step(0.02f);
  const auto& calls = Calls();
  std::size_t firstStart = IndexOf(calls, "Start A");
  // Without this check a missing "Start A" would give an index equal to the size, and the loop
  // below would pass without proving anything.
  ASSERT_LT(firstStart, calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind("Awake", 0) == 0 || calls[i].rfind("OnEnable", 0) == 0) {
      EXPECT_LT(i, firstStart) << calls[i];
    }
  }
  // An index equal to the size means not found: the inactive object has not been started.
  EXPECT_EQ(IndexOf(calls, "Start Off"), calls.size());

  engine::GameObject* a = scene->GetRootGameObjects()[0];
  // A comes first in the file but refers to an object under the last root, so its target can't be
  // resolved from the objects created before it.
  EXPECT_EQ(a->GetComponent<Health>()->target.get(), engine::GameObject::Find("C/Deep"));
  EXPECT_FALSE(scene->GetRootGameObjects()[2]->activeSelf());
  EXPECT_TRUE(errors_.empty());
}

// Looks objects up by name in its Awake, as entry components of a first
// scene do with the services beside them.
struct Seeker : engine::Component {
  std::vector<std::string> names;
  void Awake() override {
    // Builds one line per Awake, with a found name written out and a failed lookup shown as "-".
    std::string line = "Seek " + gameObject()->name() + ":";
    for (const std::string& n : names) line += engine::GameObject::Find(n) ? " " + n : " -";
    Calls().push_back(line);
  }
};
// Describes names to the reflection code, so that the "fields" entry in the scene JSON can fill
// it.
BOOST_DESCRIBE_STRUCT(Seeker, (), (names))

TEST_F(AssetsTest, SceneCreationCallsFindObjectsOfLaterRoots) {
  // The scene refers to the component by this string, so it has to be registered before the load.
  engine::ComponentRegistry::Register<Seeker>("Seeker");
  engine::Application app;
  Write("Scenes/Boot.scene", R"({"name": "Boot", "objects": [
    {"name": "Main", "components": [{"type": "Seeker", "fields": {"names": ["Canvas", "Canvas/Root", "Hidden"]}},
                                    {"type": "Health"}]},
    {"name": "Hidden", "active": false},
    {"name": "Canvas", "children": [{"name": "Root", "components": [{"type": "Seeker",
                                                                   "fields": {"names": ["Main"]}}]}]}
  ]})");
  auto asset = Resources::Load<engine::SceneAsset>("Scenes/Boot");
  ASSERT_NE(asset, nullptr);
  ASSERT_NE(asset->Load(), nullptr);
  // Canvas is a later root, yet Main already finds it and its child during Awake. Hidden exists
  // but is inactive, so the lookup fails and leaves "-". Seeker's line precedes "Awake Main"
  // because the components wake in their listed order.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Seek Main: Canvas Canvas/Root -", "Awake Main", "OnEnable Main",
                                               "Seek Root: Main"}));
  app.Step(0.02f);
  EXPECT_EQ(Calls().back(), "Start Main");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(AssetsTest, TemplatesAreInertUntilInstantiated) {
  engine::Application app;
  Write("Prefabs/Enemy.prefab", kEnemy);
  auto tmpl = Resources::Load<engine::GameObject>("PREFABS/enemy");
  ASSERT_NE(tmpl, nullptr);
  EXPECT_TRUE(tmpl->isDetached());
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Resources::Load<engine::GameObject>("Prefabs/Enemy"), tmpl);  // cached while held

  engine::GameObject* copy = engine::Instantiate(*tmpl);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Enemy(Clone)");
  // No step has run since Instantiate, so the creation calls were made before it returned. Weapon
  // adds no lines to the list.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Awake Enemy(Clone)", "OnEnable Enemy(Clone)"}));
  auto* h = copy->GetComponent<Health>();
  EXPECT_EQ(h->max, 30);
  // The reference points into the copy, not into the template.
  EXPECT_EQ(h->target.get(), copy->GetChildObject(0));
  // Making the copy must not redirect the template's own reference, or the next copy would start
  // from a wrong target.
  EXPECT_EQ(tmpl->GetComponent<Health>()->target.get(), tmpl->GetChildObject(0));
  app.Step(0.02f);
  EXPECT_EQ(Calls().back(), "Start Enemy(Clone)");
}

// Covers typed and named loads, silent and logged failures, and building assets from bytes in
// memory.
TEST_F(AssetsTest, SettingsTextsAndLookups) {
  Write("Config/GameSettings.json", R"({"version": 3, "other": "ignored"})");
  Write("Texts/Hello.txt", "h\xC3\xA9llo");
  Write("Texts/hello.prefab", kEnemy);  // same stem, other kind

  auto settings = Resources::Load<GameSettings>("config/gamesettings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->version, 3);
  // The file has no value for luaab, so the one seen here comes from the type, and the unknown key
  // "other" does no harm.
  EXPECT_EQ(settings->luaab, "luaab");
  EXPECT_EQ(settings->typeName(), "GameSettings");
  EXPECT_EQ(settings->name(), "GameSettings");
  // By type name, and by the file's own name.
  EXPECT_NE(std::dynamic_pointer_cast<GameSettings>(Resources::Load("Config/GameSettings", "GameSettings")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<GameSettings>(Resources::Load("Config/GameSettings", "SettingsAsset")), nullptr);

  auto text = Resources::Load<engine::TextAsset>("TEXTS/hello");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "h\xC3\xA9llo");
  // The name takes its spelling from the file, not from the request, which said "hello".
  EXPECT_EQ(text->name(), "Hello");
  // Two files share this stem when case is ignored; the requested type decides between the text
  // and the prefab.
  EXPECT_NE(Resources::Load<engine::GameObject>("texts/Hello"), nullptr);
  // With the extension spelled out, a settings file can also be read as plain text.
  EXPECT_NE(Resources::Load<engine::TextAsset>("Config/GameSettings.json"), nullptr);

  // Missing assets, and paths that would leave the folder, are null without a word.
  Write("../Outside.txt", "secret");
  EXPECT_EQ(Resources::Load<engine::TextAsset>("Nope"), nullptr);
  EXPECT_EQ(Resources::Load<engine::TextAsset>("../Outside"), nullptr);
  // An empty path segment or a leading slash is refused, even though Texts/Hello.txt exists.
  EXPECT_EQ(Resources::Load<engine::TextAsset>("Texts//Hello"), nullptr);
  EXPECT_EQ(Resources::Load<engine::TextAsset>("/Texts/Hello"), nullptr);
  // The file exists but holds another kind of asset, which counts as missing and logs nothing.
  EXPECT_EQ(Resources::Load<engine::GameObject>("Config/GameSettings"), nullptr);
  EXPECT_TRUE(errors_.empty());
  // An unknown type name also gives null but is logged, unlike a missing file.
  EXPECT_EQ(Resources::Load("Texts/Hello", "Hologram"), nullptr);
  EXPECT_EQ(errors_.size(), 1u);

  // The same builders serve other storage, by type name.
  auto fromBytes = engine::LoadAssetFromBytes("GameSettings", R"({"encode": true})", "bundle:cfg", "Cfg");
  auto typed = std::dynamic_pointer_cast<GameSettings>(fromBytes);
  ASSERT_NE(typed, nullptr);
  EXPECT_TRUE(typed->encode);
  EXPECT_EQ(typed->name(), "Cfg");
  EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(engine::LoadAssetFromBytes("TextAsset", "abc", "b", "T"))->text(),
            "abc");
  // These calls throw instead of returning null, and the exception type separates an unknown asset
  // type from malformed content.
  EXPECT_THROW(engine::LoadAssetFromBytes("Hologram", "", "b", "S"), engine::NotFoundError);
  EXPECT_THROW(engine::LoadAssetFromBytes("GameObject", "{", "b", "S"), engine::FormatError);
}

TEST_F(AssetsTest, BadFilesLogOneErrorNamingFileAndProblem) {
  engine::Application app;
  auto scene = Write("Scenes/Broken.scene", R"({"name": "Broken", "objects": [)");
  auto prefab = Write("Prefabs/Bad.prefab", R"({"components": [{"type": "Ghost"}]})");
  auto settings = Write("GameSettings.json", R"({"version": "three"})");
  auto untyped = Write("Unknown.json", R"({})");

  EXPECT_EQ(Resources::Load<engine::SceneAsset>("Scenes/Broken"), nullptr);
  EXPECT_EQ(Resources::Load<engine::GameObject>("Prefabs/Bad"), nullptr);
  EXPECT_EQ(Resources::Load<GameSettings>("GameSettings"), nullptr);
  EXPECT_EQ(Resources::Load<engine::SettingsAsset>("Unknown"), nullptr);
  ASSERT_EQ(errors_.size(), 4u);
  // The file, then the line and column of the value at fault (editors jump there).
  EXPECT_EQ(errors_[0], scene.string() + ":1:32: invalid JSON: incomplete JSON");
  // Columns count from 1 and point at the opening quote of the bad value: "Ghost" starts at column
  // 26 here, "three" at 13 below. The broken scene above has 31 characters, so its column 32 lies
  // just past the end.
  EXPECT_EQ(errors_[1], prefab.string() + ":1:26: unknown component type \"Ghost\"");
  EXPECT_EQ(errors_[2], settings.string() + ":1:13: expected integer, got string (field 'version')");
  // The settings type was taken from the file name, so no value in the text is at fault and the
  // position is the start of the file.
  EXPECT_EQ(errors_[3], untyped.string() + ":1:1: unknown settings type \"Unknown\"");

  // The low-level loaders throw; a scene whose objects are malformed fails
  // before any scene changes.
  EXPECT_THROW(engine::LoadTemplate("[]", "t.prefab"), engine::FormatError);
  // Parse accepts this text; the unknown component type comes to light only in Load, which still
  // reports the position in the original text.
  auto asset = engine::SceneAsset::Parse(R"({"name": "Later", "objects": [{"components": [{"type": "Ghost"}]}]})",
                                         "later.scene");
  int scenes = app.sceneManager().sceneCount();
  try {
    asset->Load();
    ADD_FAILURE();
  } catch (const engine::FormatError& e) {
    EXPECT_STREQ(e.what(), "later.scene:1:56: unknown component type \"Ghost\"");
  }
  EXPECT_EQ(app.sceneManager().sceneCount(), scenes);
  EXPECT_EQ(app.sceneManager().GetSceneByName("Later"), nullptr);
  // An "objects" value that is not an array is refused by Parse itself.
  EXPECT_THROW(engine::SceneAsset::Parse(R"({"objects": {}})", "x.scene", "X"), engine::FormatError);
}

TEST_F(AssetsTest, LoadAsyncCompletesInALaterFrame) {
  engine::Application app;
  Write("Texts/Big.txt", std::string(100000, 'x'));
  auto request = Resources::LoadAsync<engine::TextAsset>("texts/big");
  auto missing = Resources::LoadAsync<engine::TextAsset>("texts/none");
  int events = 0;
  // Subscribing after the request was made is early enough, because no frame has been stepped yet.
  request->completed += engine::AsyncOperation::Handler([&](engine::AsyncOperation&) { ++events; });
  EXPECT_EQ(events, 0);
  // Steps up to 200 frames and sleeps 5 ms after each one that brought no result, so a load that
  // never finishes fails the test after about a second instead of hanging it.
  for (int i = 0; i < 200 && !request->isDelivered(); ++i) {
    app.Step(0.01f);
    if (!request->isDelivered()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(events, 1);
  auto text = request->assetAs<engine::TextAsset>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->size(), 100000u);
  // A synchronous load returns the very same object, so both routes share one cache.
  EXPECT_EQ(Resources::Load<engine::TextAsset>("Texts/Big"), text);
  // A missing file still completes its request, with a null asset, so waiting code is not left
  // hanging.
  EXPECT_TRUE(missing->isDone());
  EXPECT_EQ(missing->asset(), nullptr);
}

}  // namespace
