// Scripts load through the resource manager and hold with AssetRefer.
#include <gtest/gtest.h>

#include "engine/assets/asset_types.h"
#include "engine/assets/text_asset.h"
#include "lua/lua.h"
#include "tests/host/resource/bundle_fixture.h"

namespace ostrel::testing {
namespace {

using ResourceScript = BundleFixture;

// Takes holds on one bundle in several ways, then gives them back. Names without "local" are Lua
// globals, which is how the later chunks and Eval calls reach refer, handle and panel. Asset names
// match whatever their case: "words" loads and releases "Words".
TEST_F(ResourceScript, ScriptsLoadHoldAndReleaseThroughTheResourceManager) {
  Bundle("ui", {}, {{"Words", "TextAsset"}, {"Panel", "GameObject"}});
  Start();
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  lua::LuaEnv env;
  env.DoString(R"(
    local rm = ostrel.ResourceManager.instance
    text = rm:LoadTextAsset("ui", "Words").text
    refer = ostrel.AssetRefer()
    refer:Bind("ui", "Words")
    got = nil
    rm:LoadTextAsync("ui", "words", function(t) got = t and t.text end)
    handle = rm:LoadAssetAsync("ui", "Panel", "GameObject")
    panel = rm:Instantiate("ui", "Panel")
  )");
  EXPECT_EQ(env.Eval<std::string>("return text"), "text of Words");
  // Both asynchronous loads must be over before the holds are counted. A failed text load would
  // leave got nil, and StepUntil would then fail after its 3000 frames.
  StepUntil([&] { return env.Eval<bool>("return got ~= nil and handle.isDone"); });
  EXPECT_EQ(env.Eval<std::string>("return got"), "text of Words");
  EXPECT_EQ(env.Eval<std::string>("return panel.name"), "Panel(Clone)");
  EXPECT_EQ(Total("ui"), 8);

  // DestroyImmediate gives back the instance's hold without waiting for a frame, so the bundle can
  // be seen closed right after this chunk, with no step between.
  env.DoString(R"(
    refer:Clean()
    local refs = ostrel.ResourceManager.instance:GetRefManager()
    refs:DecAssetRef("ui", "words")
    refs:DecAssetRef("ui", "Panel")
    engine.Object.DestroyImmediate(panel)
  )");
  EXPECT_FALSE(env.Eval<bool>("return refer:IsBind()"));
  EXPECT_FALSE(Open("ui")) << "every hold the script took went back";
}

TEST_F(ResourceScript, ScriptsReadALargeStoredAssetWhole) {
  // Large enough to be read from the mapped bundle file; with NUL bytes inside.
  std::string blob(300u << 10, '\0');
  // The values run from 0 to 250 and repeat, so a NUL turns up every 251 bytes and a read that
  // stopped at the first one would come back empty.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i % 251);
  engine::BundleWriter w("blob");
  w.Add("Blob", "TextAsset", blob, "assets/blob.bytes", false);
  w.Write(streaming() / "blob");
  // Start writes manifest_ to disk, so a bundle written without the Bundle helper has to be listed
  // here before that call.
  manifest_.push_back({"blob", {}});
  Start();
  lua::LuaEnv env;
  env.DoString(R"(
    local rm = ostrel.ResourceManager.instance
    local bytes = rm:LoadTextAsset("blob", "Blob").bytes
    size, last = #bytes, string.byte(bytes, #bytes)
    rm:GetRefManager():DecAssetRef("blob", "Blob")
  )");
  EXPECT_EQ(env.Eval<int>("return size"), int(blob.size()));
  // The last index is 307199, and 307199 % 251 = 226. That is negative where char is signed, while
  // string.byte returns 0 to 255, hence the cast through unsigned char.
  EXPECT_EQ(env.Eval<int>("return last"), int(static_cast<unsigned char>(blob.back())));
  // The script has returned its own hold; this load takes a new one, which the last line of the
  // test gives back.
  auto text = ResourceManager::instance().LoadTextAsset("blob", "Blob");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->storage().isView());
  ResourceManager::instance().GetRefManager().DecAssetRef("blob", "Blob");
}

// ReadBytes takes a hold only for the length of the call, and the returned SharedBytes keeps the
// storage alive by itself. With immediate unloading the bundle is closed one frame later, so
// comparing the content after that step shows that the bytes do not depend on the open bundle.
TEST_F(ResourceScript, ReadBytesOutlivesItsHoldAndItsBundleWithoutACopy) {
  std::string blob(300u << 10, 'x');
  blob.back() = 'y';
  engine::BundleWriter w("blob");
  w.Add("Blob", "TextAsset", blob, "assets/blob.bytes", false);
  w.Write(streaming() / "blob");
  manifest_.push_back({"blob", {}});
  Policy(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  Start();
  auto& rm = ResourceManager::instance();
  std::optional<engine::SharedBytes> bytes = rm.ReadBytes("blob", "Blob");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->isView()) << "the mapped entry itself, not a copy";
  EXPECT_FALSE(rm.GetRefManager().Find("blob")) << "the hold went back at once";
  app_->Step(0.016f);
  EXPECT_FALSE(Open("blob"));
  EXPECT_EQ(bytes->view(), blob) << "the bytes stay readable after the bundle closed";
  // A missing asset gives an empty optional and, like a successful read, leaves no hold record
  // behind.
  EXPECT_FALSE(rm.ReadBytes("blob", "Nope"));
  EXPECT_FALSE(rm.GetRefManager().Find("blob"));
}

// Checks which script assignments reach the manager. The globals rm, v and old carry over from one
// chunk to the next.
TEST_F(ResourceScript, ScriptsReadTheVersionRecordAndSwapLoadersSafely) {
  Bundle("ui", {}, {{"A", "TextAsset"}, {"Panel", "GameObject"}});
  Start();
  lua::LuaEnv env;
  env.DoString(R"(
    rm = ostrel.ResourceManager.instance
    v = rm.versions
    before = v:ToString()
    v.ab_version = 3
    v.client_version = "1.2.0"
  )");
  EXPECT_EQ(env.Eval<std::string>("return before"), "ab_version,ab_req_version,client_version 1 1.0.0 1.0.0");
  // v refers to the manager's own record and is not a copy, so assigning its fields in Lua shows
  // up here without writing v back.
  EXPECT_EQ(ResourceManager::instance().versions.ab_version, 3) << "scripts write the manager's record";
  EXPECT_EQ(ResourceManager::instance().versions.client_version, "1.2.0");
  env.DoString("rm.versions = ostrel.VersionInfo()");
  // Assigning a whole VersionInfo replaces every field, so the 3 written before is back at the
  // default of 1.
  EXPECT_EQ(ResourceManager::instance().versions.ab_version, 1);
  EXPECT_TRUE(env.Eval<bool>("return rm.versions:IsSameWith(ostrel.VersionInfo())"));

  // Addresses work as well as (bundle, asset) pairs.
  env.DoString(R"(
    text = rm:LoadAsset(ostrel.ABAsset("ui", "A")).text
    panel = rm:Instantiate(ostrel.ABAsset.ParseFromStr("ui*Panel"))
  )");
  EXPECT_EQ(env.Eval<std::string>("return text"), "text of A");
  EXPECT_EQ(env.Eval<std::string>("return panel.name"), "Panel(Clone)");

  // The loader can be kept, replaced and put back; nil and other values
  // never leave the manager without one.
  env.DoString(R"(
    old = rm.loader
    wasAB = old.isABLoader
    rm.loader = ostrel.ABResourceDirectLoader("atlas/")
    direct = rm:LoadTextAsset("ui", "A")
    rm.loader = nil
    prefix = rm.loader.atlasPrefix
    okNumber, numberError = pcall(function() rm.loader = 5 end)
    okVersion = pcall(function() rm.loader = rm.versions end)
    rm.loader = old
    again = rm:LoadTextAsset("ui", "A").text
  )");
  EXPECT_TRUE(env.Eval<bool>("return wasAB"));
  EXPECT_TRUE(env.Eval<bool>("return direct == nil"));
  // The direct loader does not find the asset in this setup, so the script gets nil and the
  // failure is logged once.
  EXPECT_EQ(log_->Count("load asset failed, not find asset ui/A"), 1);
  EXPECT_EQ(log_->Count("can't set resource loader to null"), 1);
  EXPECT_EQ(env.Eval<std::string>("return prefix"), "atlas/") << "nil kept the loader in place";
  // Unlike nil, which is logged and ignored, a value of the wrong type raises a Lua error that
  // names the expected interface. The version record, an object of another bound type, is refused
  // too.
  EXPECT_FALSE(env.Eval<bool>("return okNumber"));
  EXPECT_NE(env.Eval<std::string>("return numberError").find("IResourceLoader"), std::string::npos)
      << env.Eval<std::string>("return numberError");
  EXPECT_FALSE(env.Eval<bool>("return okVersion"));
  // The script's own reference kept the first loader usable while another was installed, so
  // putting it back makes the same load work again.
  EXPECT_EQ(env.Eval<std::string>("return again"), "text of A");

  // The bundle opener likewise.
  env.DoString(R"(
    rm:SetABLoader(ostrel.EngineABLoader())
    rm:SetABLoader(nil)
    okText = pcall(rm.SetABLoader, rm, "opener")
  )");
  // Start installed a CountingOpener, which is not an EngineABLoader, so this cast succeeds only
  // if the script's opener took its place and the nil after it changed nothing.
  EXPECT_NE(std::dynamic_pointer_cast<EngineABLoader>(ABLoader::loader()), nullptr);
  EXPECT_EQ(log_->Count("can't set ab loader to null"), 1);
  EXPECT_FALSE(env.Eval<bool>("return okText"));
}

// A PNG header of 96 x 32 (an atlas is built without decoding its page).
std::string PageHeader() {
  // The lengths 33 and 12 are given because the literals contain NULs; without them each string
  // would end at its first NUL. The 33 bytes are the 8-byte signature and a 25-byte header chunk.
  return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x60\0\0\0\x20\x08\x06\0\0\0\0\0\0\0", 33) +
         std::string("\0\0\0\0IEND\0\0\0\0", 12);
}

TEST_F(ResourceScript, AtlasSpritesShowTheirPage) {
  engine::BundleWriter w("atlas/common");
  // The icon covers x from 64 to 64 + 32 = 96, the right edge of the page, so its rectangle just
  // fits. The script expects a texture of 96 x 32, the size of the whole page and not the sprite's
  // 32 x 32.
  w.Add("Common", "SpriteAtlas",
        engine::PackSpriteAtlas(R"({"sprites": [{"name": "icon", "rect": [64, 0, 32, 32]}]})", PageHeader(), "Common"));
  w.Write(streaming() / "atlas/common");
  manifest_.push_back({"atlas/common", {}});
  Start();
  lua::LuaEnv env;
  env.DoString(R"(
    local icon = ostrel.ResourceManager.instance:LoadSprite("atlas/common", "Common", "icon")
    assert(icon and icon.atlasName == 'Common')
    assert(icon.texture.width == 96 and icon.texture.height == 32, 'a sprite draws from its atlas page')
  )");
}

}  // namespace
}  // namespace ostrel::testing
