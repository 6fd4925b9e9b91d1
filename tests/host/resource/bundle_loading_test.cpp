// Loading bundles and assets through the resource manager, counting opens
// and closes of the real bundle files.
#include <gtest/gtest.h>

#include "engine/assets/text_asset.h"
#include "host/resource/ab_asset.h"
#include "host/resource/load_ab_task.h"
#include "host/resource/sprite_atlas_cache.h"
#include "tests/host/resource/bundle_fixture.h"

namespace ostrel::testing {
namespace {

using BundleLoading = BundleFixture;

TEST_F(BundleLoading, ManyRequestsShareOneOpenAndOneClose) {
  Bundle("ui/main", {}, {{"A", "TextAsset"}, {"B", "TextAsset"}});
  Start();
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  auto& rm = ResourceManager::instance();
  auto a1 = rm.LoadAssetAsync("ui/main", "A");
  auto a2 = rm.LoadAssetAsync("ui/main", "A");
  // Lower case on purpose: the bundle was written with "B".
  auto b = rm.LoadAssetAsync("ui/main", "b");
  EXPECT_FALSE(a1->isDone()) << "completion comes in a later frame";
  StepUntil([&] { return a1->isDone() && a2->isDone() && b->isDone(); });
  auto text = std::dynamic_pointer_cast<engine::TextAsset>(a1->asset());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "text of A");
  ASSERT_TRUE(b->asset()) << "asset names match without regard to case";
  // A load holds its asset once and the bundle once, so three loads make 3 + 3 = 6, and each
  // DecAssetRef below takes 2 away.
  EXPECT_EQ(Total("ui/main"), 6);

  auto& refs = ABRefManager::instance();
  refs.DecAssetRef("ui/main", "A");
  refs.DecAssetRef("ui/main", "A");
  EXPECT_TRUE(Open("ui/main"));
  refs.DecAssetRef("ui/main", "b");
  // No frame is stepped after the last release: with UNLOAD_IMMEDIATELY the bundle closes inside
  // DecAssetRef.
  EXPECT_FALSE(Open("ui/main"));
  EXPECT_EQ(opener_->opens["ui/main"], 1);
  EXPECT_EQ(closes_["ui/main"], 1);
  EXPECT_FALSE(refs.Find("ui/main"));
}

TEST_F(BundleLoading, SharedDependencyStaysOpenWhileOneUserLoadsAndTheOtherUnloads) {
  Bundle("shared");
  Bundle("ui/a", {"shared"});
  Bundle("ui/b", {"shared"});
  Start();
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  auto& rm = ResourceManager::instance();
  ASSERT_TRUE(LoadAndWait("ui/a", "A"));
  // Requested before ui/a lets go, with no frame in between, so "shared" has to be kept open by a
  // load that has not finished. If the hold came only on completion, the release below would close
  // it and a second open would be counted.
  auto b = rm.LoadAssetAsync("ui/b", "A");  // still loading...
  ABRefManager::instance().DecAssetRef("ui/a", "A");  // ...while ui/a goes
  EXPECT_FALSE(Open("ui/a"));
  EXPECT_TRUE(Open("shared"));
  StepUntil([&] { return b->isDone(); });
  EXPECT_TRUE(b->asset());
  EXPECT_TRUE(Open("shared"));
  EXPECT_EQ(opener_->opens["shared"], 1);
  EXPECT_EQ(closes_["shared"], 0);
  ABRefManager::instance().DecAssetRef("ui/b", "A");
  // ui/b was the last user, so its release closes the dependency too, again without a frame.
  EXPECT_FALSE(Open("shared"));
  EXPECT_EQ(closes_["shared"], 1);
}

TEST_F(BundleLoading, DelayedUnloadRunsOnGameTimeAndANewHoldCancelsIt) {
  Bundle("d");
  Bundle("x", {"d"});
  Start();
  Policy(EnumABUnloadMode::UNLOAD_DELAY, 5);
  auto& refs = ABRefManager::instance();
  ASSERT_TRUE(LoadAndWait("x", "A"));
  EXPECT_EQ(refs.Find("x")->refCount, 1);
  // One bundle hold plus one asset hold make 2 for x, while d is held only as a dependency and
  // counts 1.
  EXPECT_EQ(Total("x"), 2);
  EXPECT_EQ(Total("d"), 1);
  // The list runs from a dependency back to its users: d's record names x, not the other way
  // round.
  EXPECT_EQ(refs.Find("d")->depends, std::vector<std::string>{"x"});

  // Released, then asked for again within the delay: never reopened.
  refs.DecAssetRef("x", "A");
  // Three seconds lie inside the 5 s delay, so the unload is scheduled but not yet due when x is
  // asked for again.
  StepSeconds(3);
  EXPECT_TRUE(Open("x"));
  ASSERT_TRUE(LoadAndWait("x", "A"));
  // Far beyond the first deadline: an unload that had not been cancelled would have closed x by
  // now.
  StepSeconds(10);
  EXPECT_TRUE(Open("x"));
  EXPECT_TRUE(Open("d"));
  EXPECT_EQ(opener_->opens["x"], 1);

  // Released for good: x closes 5 s later, d 5 s after that.
  refs.DecAssetRef("x", "A");
  app_->SetTimeScale(0.5f);
  StepSeconds(9);  // 4.5 s of game time
  EXPECT_TRUE(Open("x")) << "game time, not real time";
  app_->SetTimeScale(1.0f);
  // Brings the game time since the release to 5.5 s, just past the delay. The delay of d starts
  // only when x closes, so d has about half a second behind it and must still be open.
  StepSeconds(1);
  EXPECT_FALSE(Open("x"));
  EXPECT_TRUE(Open("d"));
  // Together with that half second this takes d past its own 5 s.
  StepSeconds(5.5f);
  EXPECT_FALSE(Open("d"));
  EXPECT_FALSE(refs.Find("d"));
}

TEST_F(BundleLoading, ChainOfDependenciesIsFreedInOnePass) {
  Bundle("c");
  Bundle("b", {"c"});
  Bundle("a", {"b"});
  Start();
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  ASSERT_TRUE(LoadAndWait("a", "A"));
  EXPECT_TRUE(Open("b") && Open("c"));
  // Closing a drops the hold on b, and closing b drops the hold on c. All three are checked
  // without a frame between, so the whole chain must unwind inside this one call.
  ABRefManager::instance().DecAssetRef("a", "A");
  for (const char* n : {"a", "b", "c"}) {
    EXPECT_FALSE(Open(n)) << n;
    EXPECT_EQ(closes_[n], 1) << n;
    EXPECT_FALSE(ABRefManager::instance().Find(n)) << n;
  }
}

TEST_F(BundleLoading, DependencyListedTwiceIsHeldAndOpenedOnce) {
  Bundle("d");
  Bundle("x", {"d", "d"});
  Start();
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  auto handle = ResourceManager::instance().LoadAssetAsync("x", "A");
  // Counting the manifest's list as written would give 4.
  EXPECT_EQ(handle->totalTask(), 3) << "two bundles and the asset";
  StepUntil([&] { return handle->isDone(); });
  // A second hold for the repeated entry would make this 2, and the single release below would
  // then leave d open.
  EXPECT_EQ(Total("d"), 1);
  EXPECT_EQ(opener_->opens["d"], 1);
  ABRefManager::instance().DecAssetRef("x", "A");
  EXPECT_FALSE(Open("d"));
}

TEST_F(BundleLoading, OverReleaseIsRefusedAndNeverUnloadsABundleInUse) {
  Bundle("x");
  Start();
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  auto& refs = ABRefManager::instance();
  ASSERT_TRUE(LoadAndWait("x", "A"));
  refs.AddABRef("x");
  refs.DecABRef("x");
  // The remaining count on the bundle belongs to the asset hold. DecABRef may not take it, or x
  // would close while its asset is still in use.
  refs.DecABRef("x");  // one more than taken
  EXPECT_EQ(log_->Count("has no bundle hold left"), 1);
  refs.DecAssetRef("x", "B");  // never held
  EXPECT_EQ(log_->Count("not find asset ref info (ab:x, asset:B)."), 1);
  EXPECT_TRUE(Open("x"));
  // Both refused calls left the counts alone: still one bundle hold and one asset hold.
  EXPECT_EQ(Total("x"), 2);
  refs.DecAssetRef("x", "A");
  EXPECT_FALSE(Open("x"));
  // The record went away with the last hold, so this release meets a different error from the one
  // above: the bundle is unknown.
  refs.DecABRef("x");
  EXPECT_EQ(log_->Count("dec ab ref failed, not find ab x"), 1);
}

TEST_F(BundleLoading, ABundleThatFailedToOpenCanBeOpenedLater) {
  Bundle("late");
  Start();
  // Moved after Start, so the manifest still lists the bundle and only its file is missing.
  std::filesystem::rename(streaming() / "late", dir_ / "late.away");
  auto first = ResourceManager::instance().LoadAssetAsync("late", "A");
  StepUntil([&] { return first->isDone(); });
  EXPECT_FALSE(first->asset());
  EXPECT_EQ(log_->Count("load ab failed, not find ab late"), 1);
  std::filesystem::rename(dir_ / "late.away", streaming() / "late");
  auto second = ResourceManager::instance().LoadAssetAsync("late", "A");
  StepUntil([&] { return second->isDone(); });
  EXPECT_TRUE(second->asset()) << "the failed task was not kept";
  // The opener counts before it tries, so the failed attempt is one of the two. A count of 1 would
  // mean that the second load was answered from the first failure.
  EXPECT_EQ(opener_->opens["late"], 2);
}

TEST_F(BundleLoading, BrokenDependenciesFailThatLoadOnly) {
  Bundle("c1", {"c2"});
  Bundle("c2", {"c1"});
  // "nowhere" has no entry in the manifest, while c1 and c2 have entries that form a circle: two
  // different ways for a dependency list to be unusable.
  Bundle("lost", {"nowhere"});
  Bundle("fine");
  Start();
  for (const char* name : {"c1", "lost"}) {
    auto h = ResourceManager::instance().LoadAssetAsync(name, "A");
    StepUntil([&] { return h->isDone(); });
    EXPECT_FALSE(h->asset()) << name;
  }
  EXPECT_EQ(log_->Count("bundle 'c1': its dependencies lead back to itself"), 1);
  EXPECT_EQ(log_->Count("bundle 'lost': depends on 'nowhere'"), 1);
  EXPECT_TRUE(LoadAndWait("fine", "A"));
  EXPECT_EQ(opener_->opens["c1"], 0) << "nothing is opened for a broken bundle";
  // Nor do the broken bundles count holds on their dependencies.
  for (const char* name : {"c1", "c2", "nowhere"}) {
    const ABRefInfo* info = ABRefManager::instance().Find(name);
    // Either no record at all or one with a zero dependCount will do; a leftover count would keep
    // a dependency open with no user to release it.
    EXPECT_TRUE(!info || info->dependCount == 0) << name;
  }
}

TEST_F(BundleLoading, SynchronousLoadWaitsForAnOpenInFlight) {
  Bundle("x");
  Start();
  auto handle = AssetBundleManager::instance()->LoadABAsync("x");
  EXPECT_FALSE(handle->isDone());
  // Called with the asynchronous open still unfinished and no frame stepped, so the wait must not
  // depend on the application loop. It has to join the open in flight, as the count of 1 below
  // shows.
  auto text = ResourceManager::instance().LoadTextAsset("x", "A");
  ASSERT_TRUE(text) << "the open progresses on a worker while the main thread waits";
  EXPECT_EQ(log_->Count("Load wait time out!"), 0);
  EXPECT_EQ(opener_->opens["x"], 1);
  StepUntil([&] { return ABLoader::Get("x") && ABLoader::Get("x")->loadState() == EnumLoadState::LOADED; });
  EXPECT_EQ(ABLoader::Get("x")->refCount(), 1) << "the record holds once";
}

TEST_F(BundleLoading, TaskProgressCountsLoadedDependencies) {
  Bundle("a");
  Bundle("b");
  Bundle("x", {"a", "b"});
  Start();
  // Opened beforehand so that one of the three bundles of x is complete when its task starts.
  ASSERT_TRUE(AssetBundleManager::instance()->LoadAB("a"));
  auto task = std::dynamic_pointer_cast<LoadABTask>(AssetBundleManager::instance()->LoadABAsync("x"));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->totalTask(), 3);
  EXPECT_EQ(task->completeTask(), 1);
  // One of three is the floor; the comparison leaves room for progress on the other two.
  EXPECT_GE(task->progress(), 1.0f / 3.0f);
  StepUntil([&] { return task->isDone(); });
  EXPECT_EQ(task->progress(), 1.0f);
  EXPECT_EQ(AssetBundleManager::instance()->LoadABAsync("x"), task) << "a done task answers at once";
}

TEST_F(BundleLoading, CallbackFormsTellMissingFromWrongType) {
  Bundle("ui", {}, {{"Panel", "GameObject"}, {"Words", "TextAsset"}});
  Start();
  auto& rm = ResourceManager::instance();
  int calls = 0;
  std::shared_ptr<engine::TextAsset> got;
  rm.LoadTextAsync("ui", "Words", [&](std::shared_ptr<engine::TextAsset> t) { ++calls; got = t; });
  rm.LoadTextAsync("ui", "Panel", [&](std::shared_ptr<engine::TextAsset> t) { ++calls; EXPECT_FALSE(t); });
  rm.LoadTextAsync("ui", "Nothing", [&](std::shared_ptr<engine::TextAsset> t) { ++calls; EXPECT_FALSE(t); });
  // Waits for the failed loads as well: a failure that skipped its callback would leave calls
  // below 3 and use up the step limit.
  StepUntil([&] { return calls == 3; });
  ASSERT_TRUE(got);
  EXPECT_EQ(log_->Count("load ui Panel can't convert to TextAsset!"), 1);
  EXPECT_EQ(log_->Count("load ui Panel failed!"), 0) << "only the conversion error";
  EXPECT_EQ(log_->Count("load ui Nothing failed!"), 1);
  // Three loads at 2 each, the mistyped and the missing one included, so a null result still
  // leaves a hold to release.
  EXPECT_EQ(Total("ui"), 6) << "every callback load keeps its hold";
}

TEST_F(BundleLoading, InstantiateHoldsUntilTheInstanceAndEachCopyAreDestroyed) {
  Bundle("ui", {}, {{"Panel", "GameObject"}});
  Start();
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  auto& rm = ResourceManager::instance();
  engine::GameObject* fromAsync = nullptr;
  rm.InstantiateAsync("ui", "Panel", nullptr, [&](engine::GameObject* go) { fromAsync = go; });
  StepUntil([&] { return fromAsync != nullptr; });
  engine::Ref<engine::GameObject> first(fromAsync);
  engine::GameObject* second = rm.Instantiate("ui", "panel");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->GetComponent<Marker>());
  EXPECT_EQ(ABRefManager::instance().Find("ui")->FindAsset("Panel")->refCount, 1);
  // Holds are filed under the spelling asked for: "Panel" and "panel" find the same asset but
  // count separately, 1 each rather than 2 together.
  EXPECT_EQ(ABRefManager::instance().Find("ui")->FindAsset("panel")->refCount, 1);
  engine::GameObject* copy = engine::Instantiate(*second);
  EXPECT_EQ(ABRefManager::instance().Find("ui")->FindAsset("panel")->refCount, 2) << "a copy holds of its own";

  engine::Object::Destroy(first.get());
  engine::Object::Destroy(second);
  // Destroy takes effect in the next frame, so the holds are looked at only after a step. The
  // copy's hold then keeps the bundle open by itself.
  app_->Step(0.016f);
  EXPECT_TRUE(Open("ui"));
  engine::Object::Destroy(copy);
  app_->Step(0.016f);
  EXPECT_FALSE(Open("ui"));
  EXPECT_EQ(closes_["ui"], 1);

  // A missing template: the counts are as before, the callback gets null.
  bool called = false;
  rm.InstantiateAsync("ui", "Nope", nullptr, [&](engine::GameObject* go) { called = true; EXPECT_FALSE(go); });
  StepUntil([&] { return called; });
  // Nothing else held "ui" at this point, so a hold leaked by the failed attempt would show up as
  // a leftover record.
  EXPECT_FALSE(ABRefManager::instance().Find("ui"));
  EXPECT_FALSE(rm.Instantiate("ui", "Nope"));
  EXPECT_FALSE(ABRefManager::instance().Find("ui")) << "the synchronous form keeps no hold either";
  EXPECT_FALSE(Open("ui"));
}

TEST_F(BundleLoading, SpritesFromAtlasesAndTheirAddresses) {
  Bundle("atlas/common", {}, {{"Common", "SpriteAtlas"}});
  Bundle("ui", {"atlas/common"});
  Start();
  auto& rm = ResourceManager::instance();
  // The address splits at its last slash, into bundle "atlas/common" and atlas "Common".
  auto icon = rm.LoadSprite("atlas/common/Common", "icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->atlasName(), "Common");
  ASSERT_TRUE(ABRefManager::instance().Find("atlas/common"));
  EXPECT_TRUE(ABRefManager::instance().Find("atlas/common")->FindAsset("icon")) << "held under the sprite's name";
  EXPECT_FALSE(rm.LoadSprite("atlas/common", "Missing", "icon"));
  EXPECT_EQ(log_->Count("not find atlas abname=atlas/common prefab_name=Missing"), 1);

  std::shared_ptr<engine::Sprite> bg;
  // The atlas lists this sprite as "bg"; the upper-case request has to match it.
  rm.LoadAtlasSpriteAsync("atlas/common", "Common", "BG", [&](std::shared_ptr<engine::Sprite> s) { bg = s; });
  StepUntil([&] { return bg != nullptr; });
  // An asset from a bundle that depends on the atlas waits for its
  // registration; the engine registers atlases as they load.
  auto text = LoadAndWait("ui", "A");
  EXPECT_TRUE(text);
  EXPECT_TRUE(SpriteAtlasCache::instance().IsDealt("ui"));
  EXPECT_EQ(log_->Count("wait sprite atlas register time out"), 0);
}

TEST_F(BundleLoading, AtlasDependencyWithoutItsBundleStillLetsTheAssetLoad) {
  Bundle("atlas/ghost", {}, {{"Ghost", "SpriteAtlas"}});
  Bundle("ui", {"atlas/ghost"});
  Start();
  // Deleted after Start, so the manifest still names the dependency and the load of "ui" has to
  // get past an atlas bundle that cannot be opened.
  std::filesystem::remove(streaming() / "atlas/ghost");
  auto text = LoadAndWait("ui", "A");
  EXPECT_TRUE(text) << "a loader that completes inside its start is counted";
  EXPECT_EQ(log_->Count("not find ab loader by name 'atlas/ghost'"), 1);
}

TEST_F(BundleLoading, AtlasWaitsForRegistrationOrItsTimeOut) {
  // With automatic registration off, nothing registers the atlas while "ui" loads, which leaves
  // the time-out as the only way on.
  engine::SpriteAtlasManager::SetAutoRegisterOnLoad(false);
  Bundle("atlas/items", {}, {{"Items", "SpriteAtlas"}});
  Bundle("ui", {"atlas/items"});
  Start();
  auto handle = ResourceManager::instance().LoadAssetAsync("ui", "A");
  auto second = ResourceManager::instance().LoadAssetAsync("ui", "A");
  StepUntil([&] { return SpriteAtlasCache::instance().LoadedAtlas("items") != nullptr; });
  EXPECT_FALSE(handle->isDone()) << "waiting for the engine to register 'Items'";
  StepSeconds(0.5f);
  EXPECT_FALSE(handle->isDone());
  // The load must still be waiting after 0.5 s and gets at least 1.25 s in all; StepUntil then
  // allows the frames it needs to finish.
  StepSeconds(0.75f);
  StepUntil([&] { return handle->isDone() && second->isDone(); });
  EXPECT_TRUE(handle->asset());
  EXPECT_TRUE(second->asset()) << "the second load waited on the same atlas work";
  // Two loads but one message: they shared a single wait.
  EXPECT_EQ(log_->Count("wait sprite atlas register time out 'atlas/items/items'."), 1);

  // The engine asks for the atlas of a shown sprite: answered from the cache.
  std::shared_ptr<engine::SpriteAtlas> answered;
  engine::SpriteAtlasManager::RequestAtlas("Items", [&](std::shared_ptr<engine::SpriteAtlas> a) { answered = a; });
  // Checked without a step, so the cache has to answer inside the request itself.
  ASSERT_TRUE(answered);
  EXPECT_TRUE(SpriteAtlasCache::instance().IsRegistered("ITEMS")) << "names compare without regard to case";

  // Once 'atlas/items' closes its atlas leaves the cache; 'ui' stays handled.
  ResourceManager::instance().UnloadAB("atlas/items");
  EXPECT_FALSE(SpriteAtlasCache::instance().LoadedAtlas("items"));
  EXPECT_TRUE(SpriteAtlasCache::instance().IsDealt("ui"));
}

TEST(ABAssetTest, ParsesPrintsAndSplitsAtlasAddresses) {
  // A plain TEST without the fixture, so it resets the process state itself, here and at the end.
  ResetProcessState();
  auto log = CaptureLog();
  // Only the first two parts are used; "extra" is dropped.
  ABAsset a = ABAsset::ParseFromStr("ui/main*Panel*extra", '*');
  EXPECT_EQ(a.ab, "ui/main");
  EXPECT_EQ(a.prefab, "Panel");
  EXPECT_EQ(ABAsset("ui/main", "Panel").ToString(), "ui/main*Panel");
  ABAsset bad = ABAsset::ParseFromStr("Panel", '*');
  EXPECT_TRUE(bad.IsEmpty());
  EXPECT_EQ(log->Count("'Panel' can't parse to ABAsset with spliter '*'"), 1);

  struct Case {
    const char* ab;
    const char* wantAb;
    // The split is at the last slash: "atlas/common" gives "atlas" and "common". Without a slash
    // both parts are the whole name, and "/lead" stays whole too, since a split there would leave
    // an empty bundle name.
    const char* wantAtlas;
  } cases[] = {{"atlas/common", "atlas", "common"}, {"common", "common", "common"}, {"/lead", "/lead", "/lead"}};
  for (const auto& c : cases) {
    ABAsset s(c.ab, "icon");
    s.ChangeToAtlasSpriteAsset();
    // A second split of "atlas" would replace the atlas name "common" with "atlas".
    s.ChangeToAtlasSpriteAsset();  // only the first call counts
    EXPECT_EQ(s.ab, c.wantAb) << c.ab;
    EXPECT_EQ(s.atlasName, c.wantAtlas) << c.ab;
  }
  ResetProcessState();
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

class Picture : public engine::Component {
 public:
  engine::Ref<engine::Sprite> sprite;
  // Describing the member lets the JSON field "sprite" in the templates below reach it by name.
  BOOST_DESCRIBE_CLASS(Picture, (), (sprite), (), ())
};

// A template's references into its own bundle or a dependency ride on the
// holds of that bundle; anything else holds the asset itself, once per copy.
TEST_F(BundleLoading, AssetReferencesHoldWhatTheirBundleDoesNotKeepAlready) {
  engine::ComponentRegistry::Register<Picture>("Picture");
  Bundle("atlas/common", {}, {{"Common", "SpriteAtlas"}});
  // Written by hand because Bundle() gives a GameObject fixed content without references. The
  // manifest entry must therefore be added here as well, before Start writes the manifest.
  engine::BundleWriter w("ui/main");
  w.Add("Panel", "GameObject", R"({"components": [{"type": "Picture", "fields": {
      "sprite": {"bundle": "atlas/common", "asset": "Common", "sprite": "icon"}}}]})");
  w.Write(streaming() / "ui/main");
  manifest_.push_back({"ui/main", {"atlas/common"}});
  Start();
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  auto& rm = ResourceManager::instance();

  engine::GameObject* panel = rm.Instantiate("ui/main", "Panel");
  ASSERT_TRUE(panel);
  ASSERT_TRUE(panel->GetComponent<Picture>()->sprite);
  EXPECT_EQ(panel->GetComponent<Picture>()->sprite->name(), "icon");
  // An extra hold on the atlas asset would add 2 and make this 3.
  EXPECT_EQ(Total("atlas/common"), 1) << "the dependency hold only";
  engine::Object::DestroyImmediate(panel);
  EXPECT_FALSE(Open("ui/main"));
  EXPECT_FALSE(Open("atlas/common"));

  // A built-in scene: the reference holds the atlas; a copy holds again.
  auto scene = engine::SceneAsset::Parse(R"({"name": "Level", "objects": [{"name": "P", "components": [
      {"type": "Picture", "fields": {"sprite": {"bundle": "atlas/common", "asset": "Common", "sprite": "bg"}}}]}]})",
                                         "Level.scene");
  scene->Load(engine::LoadSceneMode::Additive);
  engine::GameObject* p = engine::GameObject::Find("P");
  ASSERT_TRUE(p && p->GetComponent<Picture>()->sprite);
  // Uses the records without a null check, so call it only while the atlas is held.
  auto holds = [] { return ABRefManager::instance().Find("atlas/common")->FindAsset("Common")->refCount; };
  EXPECT_EQ(holds(), 1);
  // The scene object belongs to no bundle that could keep the atlas open, so the copy needs a hold
  // of its own to outlive the original.
  engine::GameObject* copy = engine::Instantiate(*p);
  EXPECT_EQ(holds(), 2);
  engine::Object::DestroyImmediate(p);
  EXPECT_TRUE(Open("atlas/common"));
  ASSERT_TRUE(copy->GetComponent<Picture>()->sprite);
  engine::Object::DestroyImmediate(copy);
  EXPECT_FALSE(Open("atlas/common"));
  // Closed once with the panel and once with the last scene object, so the atlas was opened anew
  // in between.
  EXPECT_EQ(closes_["atlas/common"], 2);
}

}  // namespace
}  // namespace ostrel::testing
