// Scripts load through the resource manager and hold with AssetRefer.
#include <gtest/gtest.h>

#include "engine/assets/asset_types.h"
#include "lua/lua.h"
#include "tests/host/resource/bundle_fixture.h"

namespace ostrel::testing {
namespace {

using ResourceScript = BundleFixture;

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
  StepUntil([&] { return env.Eval<bool>("return got ~= nil and handle.isDone"); });
  EXPECT_EQ(env.Eval<std::string>("return got"), "text of Words");
  EXPECT_EQ(env.Eval<std::string>("return panel.name"), "Panel(Clone)");
  EXPECT_EQ(Total("ui"), 8);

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

// A PNG header of 96 x 32 (an atlas is built without decoding its page).
std::string PageHeader() {
  return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x60\0\0\0\x20\x08\x06\0\0\0\0\0\0\0", 33) +
         std::string("\0\0\0\0IEND\0\0\0\0", 12);
}

TEST_F(ResourceScript, AtlasSpritesShowTheirPage) {
  engine::BundleWriter w("atlas/common");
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
