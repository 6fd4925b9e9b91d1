// Reference components: holds taken and given back through the resource
// manager, against real bundles.
#include <gtest/gtest.h>

#include "host/net/main_thread.h"
#include "host/resource/asset_refer.h"
#include "host/resource/res_refer.h"
#include "tests/host/resource/bundle_fixture.h"

namespace ostrel::testing {
namespace {

// Lays out three small bundles for the reference components to hold. The clip has the same name in
// fx/a and fx/b, so a test can switch bundles and tell the two holds apart by bundle name alone.
class Refers : public BundleFixture {
 protected:
  void SetUp() override {
    BundleFixture::SetUp();
    Bundle("atlas/common", {}, {{"Common", "SpriteAtlas"}});
    Bundle("fx/a", {}, {{"Clip", "AnimationClip"}, {"Font", "Font"}});
    Bundle("fx/b", {}, {{"Clip", "AnimationClip"}});
    Start();
    // With this policy a bundle goes as soon as its last hold is given back, so the tests can look
    // for it right after a release.
    Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  }
  // Gives 0 both for a bundle with no record and for an asset nobody holds; tests that need to
  // tell these apart ask Find as well.
  int Held(const std::string& ab, const std::string& asset) const {
    const ABRefInfo* info = ABRefManager::instance().Find(ab);
    const AssetRefInfo* a = info ? info->FindAsset(asset) : nullptr;
    return a ? a->refCount : 0;
  }
};

TEST_F(Refers, AssetReferGivesItsHoldBackOnce) {
  auto& refs = ABRefManager::instance();
  // Bind takes over a hold that already exists and adds none of its own, so each count has to be
  // raised before the matching Bind.
  refs.AddABAssetRef("fx/a", "Clip");
  refs.AddABAssetRef("fx/a", "Font");
  {
    AssetRefer r;
    r.Bind("fx/a", std::string("Clip"));
    r.Bind("fx/a", std::string("Font"));  // the first hold goes back
    EXPECT_EQ(Held("fx/a", "Clip"), 0);
    EXPECT_EQ(Held("fx/a", "Font"), 1);
    r.Clean();
    r.Clean();
    EXPECT_FALSE(r.IsBind());
    EXPECT_FALSE(refs.Find("fx/a"));
    EXPECT_EQ(log_->Count("not find"), 0) << "nothing was released twice";
  }
  // Dropped while bound: released on the main thread in a later frame.
  auto* runner = engine::GameObject::Create("MainThread")->AddComponent<MainThread>();
  ASSERT_EQ(MainThread::instance(), runner);
  refs.AddABRef("fx/b");
  { AssetRefer dropped; dropped.Bind("fx/b"); }
  // The hold outlives the object until the next step runs the queued release.
  EXPECT_TRUE(refs.Find("fx/b"));
  app_->Step(0.016f);
  EXPECT_FALSE(refs.Find("fx/b"));
}

TEST_F(Refers, ComponentsHoldWhileSetAndCopiesHoldOfTheirOwn) {
  auto* go = engine::GameObject::Create("Hero");
  auto* anim = go->AddComponent<engine::Animation>();
  auto* refer = go->AddComponent<AnimationClipRefer>();
  refer->Set("fx/a", "Clip");
  ASSERT_TRUE(anim->clip);
  EXPECT_FLOAT_EQ(anim->clip->length(), 2.0f);
  EXPECT_EQ(Held("fx/a", "Clip"), 1);
  bool called = false;
  refer->SetAsync("fx/a", "Clip", [&] { called = true; });
  EXPECT_TRUE(called) << "the same address: callbacks now, nothing reloaded";
  EXPECT_EQ(Held("fx/a", "Clip"), 1);

  engine::GameObject* copy = engine::Instantiate(*go);
  EXPECT_EQ(Held("fx/a", "Clip"), 2) << "the copy took its own hold";
  EXPECT_TRUE(copy->GetComponent<engine::Animation>()->clip);

  // The copy still holds fx/a, so its count falls from 2 to 1 and not to 0.
  refer->Set("fx/b", "Clip");  // another address: the old hold goes back
  EXPECT_EQ(Held("fx/a", "Clip"), 1);
  EXPECT_EQ(Held("fx/b", "Clip"), 1);
  engine::Object::Destroy(go);
  engine::Object::Destroy(copy);
  // Destroy takes effect during a frame, and only then do both components give back their holds
  // and let the bundles close.
  app_->Step(0.016f);
  EXPECT_FALSE(ABRefManager::instance().Find("fx/a"));
  EXPECT_FALSE(ABRefManager::instance().Find("fx/b"));
  EXPECT_FALSE(Open("fx/a"));
}

TEST_F(Refers, ALateResultReplacedByANewerRequestIsNotShown) {
  auto* go = engine::GameObject::Create("Hero");
  auto* anim = go->AddComponent<engine::Animation>();
  auto* refer = go->AddComponent<AnimationClipRefer>();
  int aDone = 0, bDone = 0;
  refer->SetAsync("fx/a", "Clip", [&] { ++aDone; });
  // Both callbacks stay queued on the component, not on the fx/a request, which is why they
  // survive the switch to fx/b and run when that arrives.
  refer->SetAsync("fx/a", "Clip", [&] { ++aDone; });  // same address, still loading: waits
  EXPECT_EQ(aDone, 0);
  refer->SetAsync("fx/b", "Clip", [&] { ++bDone; });
  EXPECT_EQ(Held("fx/a", "Clip"), 0) << "a's hold went back when b was asked for";
  StepUntil([&] { return bDone == 1; });
  for (int i = 0; i < 20; ++i) app_->Step(0.016f);  // whatever of a still arrives
  ASSERT_TRUE(anim->clip);
  // Both bundles have a clip of the same name, so the pointer and the bundle name are compared to
  // show that the clip is the one from fx/b.
  EXPECT_EQ(anim->clip.get(), refer->resource().get());
  EXPECT_EQ(refer->abName, "fx/b");
  EXPECT_EQ(aDone, 2) << "the earlier callbacks ran once, with b's arrival";
  EXPECT_EQ(Held("fx/b", "Clip"), 1);
}

TEST_F(Refers, SpritesAndMissingSiblings) {
  auto* go = engine::GameObject::Create("Icon");
  auto* image = go->AddComponent<engine::Image>();
  auto* refer = go->AddComponent<ImageRefer>();
  bool done = false;
  refer->SetSpriteAsync("atlas/common", "Common", "icon", [&] { done = true; });
  StepUntil([&] { return done; });
  ASSERT_TRUE(image->sprite);
  EXPECT_EQ(image->sprite->name(), "icon");
  EXPECT_EQ(Held("atlas/common", "icon"), 1) << "held under the sprite's name";

  // With no SpriteRenderer beside it, the component has nothing to show the sprite on but still
  // takes its hold.
  auto* lonely = engine::GameObject::Create("NoRenderer")->AddComponent<SpriteRendererRefer>();
  lonely->SetSprite("atlas/common", "Common", "bg");
  lonely->SetSprite("atlas/common", "Common", "icon");
  EXPECT_EQ(log_->Count("not find SpriteRenderer component"), 1) << "logged once";
  // One hold belongs to the image and one to the component without a renderer.
  EXPECT_EQ(Held("atlas/common", "icon"), 2);
  engine::Object::Destroy(go);
  engine::Object::Destroy(lonely->gameObject());
  app_->Step(0.016f);
  // The bundle can close only if the hold on bg was also returned when icon replaced it.
  EXPECT_FALSE(Open("atlas/common"));
}

}  // namespace
}  // namespace ostrel::testing
