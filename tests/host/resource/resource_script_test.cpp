// Scripts load through the resource manager and hold with AssetRefer.
#include <gtest/gtest.h>

#include "engine/assets/text_asset.h"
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

TEST_F(ResourceScript, ScriptsReadALargeStoredAssetWhole) {
  // Large enough to be read from the mapped bundle file; with NUL bytes inside.
  std::string blob(300u << 10, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i % 251);
  engine::BundleWriter w("blob");
  w.Add("Blob", "TextAsset", blob, "assets/blob.bytes", false);
  w.Write(streaming() / "blob");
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
  EXPECT_EQ(env.Eval<int>("return last"), int(static_cast<unsigned char>(blob.back())));
  auto text = ResourceManager::instance().LoadTextAsset("blob", "Blob");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->storage().isView());
  ResourceManager::instance().GetRefManager().DecAssetRef("blob", "Blob");
}

}  // namespace
}  // namespace ostrel::testing
