// The content builder: the demo source, reproducible bytes, steps of other
// subsystems, publishing, and bad source files.
#include "host/boot/boot_types.h"
#include "host/audio/audio_system.h"
#include "host/ui/popup_mask.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_bundle_manifest.h"
#include "engine/assets/component_registry.h"
#include "engine/assets/mesh.h"
#include "engine/assets/object_json.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/ui/ui_components.h"
#include "host/resource/resource_types.h"
#include "host/update/ab_index_info.h"
#include "tools/pack/pack.h"

namespace ostrel::pack {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& rel : ListFiles(dir)) out[rel] = Read(dir / rel);
  return out;
}

class PackTest : public testing::Test {
 protected:
  void SetUp() override {
    engine::RegisterUIComponents();
    gameplay::RegisterBootTypes();  // what `ostrel pack` registers: the demo's templates and scenes use them
    RegisterResourceTypes();
    ostrel::RegisterAudioTypes();
    ostrel::RegisterUITypes();
    RegisterBuiltinSteps();
    const char* base = std::getenv("OSTREL_TEST_TMP");
    fs::path root = base && *base ? base : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "pack-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    src_ = dir_ / "src";
    Write(src_ / "app.json", R"({"productName": "T", "version": "2.1.0", "platform": "android", "firstScene": "Main"})");
    Write(src_ / "bundles/ui/main/Words.txt", "hello");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_, src_;
};

TEST_F(PackTest, TheDemoSourcePacksTwiceToTheSameBytes) {
  PackResult r = Pack(OSTREL_DEMO_SOURCE, dir_ / "a", {});
  Pack(OSTREL_DEMO_SOURCE, dir_ / "b", {});
  EXPECT_EQ(r.bundles, (std::vector<std::string>{"atlas/common", "audio/music", "audio/sfx", "ui/list", "ui/main"}));
  auto a = Tree(dir_ / "a"), b = Tree(dir_ / "b");
  EXPECT_EQ(a, b);
  ASSERT_TRUE(a.count("StreamingAssets/files.txt"));
  ASSERT_TRUE(a.count("StreamingAssets/Android"));
  ASSERT_TRUE(a.count("Resources/ABSettings.json"));

  ABIndexInfo index;
  index.ParseText(a["StreamingAssets/files.txt"]);
  EXPECT_EQ(index.parseError(), "");
  EXPECT_EQ(index.abFiles().size(), 6u);  // the five bundles and the manifest
  const ABFileInfo* ui = index.abFiles().Find("ui/main");
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->size, static_cast<std::int64_t>(a["StreamingAssets/ui/main"].size()));

  auto manifestBundle = engine::AssetBundle::LoadFromFile(dir_ / "a/StreamingAssets/Android", "Android");
  ASSERT_TRUE(manifestBundle);
  auto manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->GetAllDependencies("ui/main"), std::vector<std::string>{"atlas/common"});
  manifestBundle->Unload(true);
  auto atlasBundle = engine::AssetBundle::LoadFromFile(dir_ / "a/StreamingAssets/atlas/common", "atlas/common");
  ASSERT_TRUE(atlasBundle);
  auto common = atlasBundle->LoadAsset<engine::SpriteAtlas>("Common");
  ASSERT_TRUE(common && common->texture()) << "the demo's atlas has a picture";
  atlasBundle->Unload(true);

  // Packing again into an earlier game folder replaces it.
  Write(dir_ / "a/StreamingAssets/stale", "x");
  Pack(OSTREL_DEMO_SOURCE, dir_ / "a", {});
  EXPECT_EQ(Tree(dir_ / "a"), b);
}

// An atlas naming its page is stored as the page carrying the atlas, in
// bundles and built-in resources alike; the page is no sprite of its own.
TEST_F(PackTest, AnAtlasCarriesItsPage) {
  const std::string page = Read(fs::path(OSTREL_DEMO_SOURCE) / "bundles/atlas/common/Common.png");
  const std::string atlas = R"({"page": "Items.png", "sprites": [{"name": "coin", "rect": [64, 0, 32, 32]}]})";
  Write(src_ / "bundles/atlas/items/Items.spriteatlas", atlas);
  Write(src_ / "bundles/atlas/items/Items.png", page);
  Write(src_ / "Resources/atlas/items/Items.spriteatlas", atlas);
  Write(src_ / "Resources/atlas/items/Items.png", page);
  Pack(src_, dir_ / "out", {});

  auto bundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/atlas/items", "atlas/items");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"Items"});
  auto items = bundle->LoadAsset<engine::SpriteAtlas>("Items");
  ASSERT_TRUE(items && items->texture());
  EXPECT_EQ(items->texture()->width(), 96);
  EXPECT_EQ(items->texture()->height(), 32);
  EXPECT_EQ(items->GetSprite("coin")->texture(), items->texture());
  bundle->Unload(true);

  EXPECT_FALSE(fs::exists(dir_ / "out/Resources/atlas/items/Items.png"));
  engine::Resources::SetRoot(dir_ / "out/Resources");
  auto builtIn = engine::Resources::Load<engine::SpriteAtlas>("atlas/items/Items");
  engine::Resources::SetRoot({});
  ASSERT_TRUE(builtIn && builtIn->texture());
  EXPECT_FLOAT_EQ(builtIn->GetSprite("coin")->rect().x, 64);

  struct Case {
    const char* atlas;
    const char* says;
  } cases[] = {
      {R"({"page": "Gone.png", "sprites": []})", "Items.spriteatlas: the page"},
      {R"({"page": "../Items.png", "sprites": []})", "\"page\" names a PNG file beside the atlas"},
      {R"({"page": "Items.txt", "sprites": []})", "\"page\" names a PNG file"},
      {R"({"page": "Items.png", "sprites": [{"name": "big", "rect": [64, 0, 40, 32]}]})", "sprite 'big': the rectangle leaves the page (96 x 32)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atlas);
    Write(src_ / "bundles/atlas/items/Items.spriteatlas", c.atlas);
    try {
      Pack(src_, dir_ / "out", {});
      ADD_FAILURE() << "packed";
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// One triangle, (0,0,0) (1,0,0) (0,1,0), indexed, in an embedded buffer.
std::string TriangleGltf(const std::string& bufferUri, const char* mode = "4") {
  return std::string(R"({"asset": {"version": "2.0"},
    "buffers": [{"byteLength": 44, "uri": ")") + bufferUri + R"("}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                  {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}],
    "meshes": [{"name": "tri", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": )" + mode + "}]}]}";
}

// glTF meshes become mesh assets of their bundle, mirrored into the
// engine's left-handed space; broken ones and buffers out of the folder are
// refused naming the file.
TEST_F(PackTest, GltfMeshesBecomeMeshAssets) {
  const std::string data = "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA=";
  Write(src_ / "bundles/models/shapes/Tri.gltf", TriangleGltf(data));
  Pack(src_, dir_ / "out", {});
  auto bundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/models/shapes", "models/shapes");
  ASSERT_TRUE(bundle);
  auto mesh = bundle->LoadAsset<engine::Mesh>("Tri");
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->vertices().size(), 3u);
  EXPECT_EQ(mesh->vertices()[1], glm::vec3(-1, 0, 0)) << "x mirrored";
  EXPECT_EQ(mesh->GetTriangles(0), (std::vector<int>{0, 2, 1})) << "and the winding turned with it";
  // A template names the mesh for its filter.
  engine::RegisterRenderComponents();
  auto tpl = engine::BuildObject(boost::json::parse(R"({"name": "Thing", "components": [
      {"type": "MeshFilter", "fields": {"mesh": {"bundle": "models/shapes", "asset": "Tri"}}},
      {"type": "MeshRenderer"}]})"));
  ASSERT_TRUE(tpl);
  EXPECT_EQ(tpl->GetComponent<engine::MeshFilter>()->mesh.get(), mesh.get());
  bundle->Unload(true);

  struct Case {
    std::string gltf;
    const char* says;
  } cases[] = {
      {"{not json", "Tri.gltf: not a glTF JSON document"},
      {TriangleGltf("../../secret.bin"), "Tri.gltf: a buffer outside the file's folder"},
      {TriangleGltf("/etc/passwd"), "a buffer outside the file's folder"},
      {TriangleGltf(data, "1"), "mesh 'tri' has a primitive that is not triangles"},
      {TriangleGltf("missing.bin"), "Tri.gltf: not a readable glTF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Write(src_ / "bundles/models/shapes/Tri.gltf", c.gltf);
    try {
      Pack(src_, dir_ / "out", {});
      ADD_FAILURE() << "packed";
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// A skinned glTF keeps its joints and weights (a vertex's bones), the
// skin's inverse bind matrices (mirrored as the vertices are) and its
// second uvs; a template binds the mesh and the bones of a renderer.
TEST_F(PackTest, GltfSkinsBecomeBoneWeightsAndBindPoses) {
  const std::string data =
      "data:application/octet-stream;base64,"
      "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAAAAAAAAQAAAAABAAAAAIA/AAAAAAAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAD8AAAA/"
      "AAAAAAAAAAAAAIA/AAAAAAAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/AACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/"
      "AAAAAAAAAAAAAAAAAAAAAAAAgD8AAAAAAACAPwAAAEAAAEBAAACAPwAAAAAAAAAAAACAPwAAAAAAAAAAAACAPg==";
  Write(src_ / "bundles/models/rig/Arm.gltf", R"({"asset": {"version": "2.0"},
    "buffers": [{"byteLength": 256, "uri": ")" + data + R"("}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6},
                    {"buffer": 0, "byteOffset": 44, "byteLength": 12}, {"buffer": 0, "byteOffset": 56, "byteLength": 48},
                    {"buffer": 0, "byteOffset": 104, "byteLength": 128}, {"buffer": 0, "byteOffset": 232, "byteLength": 24}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                  {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
                  {"bufferView": 2, "componentType": 5121, "count": 3, "type": "VEC4"},
                  {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC4"},
                  {"bufferView": 4, "componentType": 5126, "count": 2, "type": "MAT4"},
                  {"bufferView": 5, "componentType": 5126, "count": 3, "type": "VEC2"}],
    "meshes": [{"name": "arm", "primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3,
                                                              "TEXCOORD_1": 5}, "indices": 1}]}],
    "skins": [{"joints": [1, 2], "inverseBindMatrices": 4}],
    "nodes": [{"mesh": 0, "skin": 0}, {"name": "Root", "children": [2]}, {"name": "Elbow"}]})");
  Pack(src_, dir_ / "out", {});
  auto bundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/models/rig", "models/rig");
  ASSERT_TRUE(bundle);
  auto mesh = bundle->LoadAsset<engine::Mesh>("Arm");
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->boneWeights().size(), 3u);
  EXPECT_EQ(mesh->boneWeights()[1], (engine::BoneWeight{{1, 0, 0, 0}, {0, 1, 0, 0}}));
  EXPECT_EQ(mesh->boneWeights()[2], (engine::BoneWeight{{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}));
  ASSERT_EQ(mesh->bindposes().size(), 2u);
  EXPECT_EQ(mesh->bindposes()[0], glm::mat4(1.0f));
  EXPECT_EQ(mesh->bindposes()[1][3], glm::vec4(-1, 2, 3, 1)) << "the translation mirrored in x";
  ASSERT_EQ(mesh->uv2().size(), 3u);
  EXPECT_EQ(mesh->uv2()[2], glm::vec2(0, 0.75f)) << "v flipped as the first uvs are";
  engine::RegisterRenderComponents();
  auto tpl = engine::BuildObject(boost::json::parse(R"({"name": "Rig", "components": [
      {"type": "SkinnedMeshRenderer", "fields": {"sharedMesh": {"bundle": "models/rig", "asset": "Arm"},
                                                 "bones": ["Rig/Root", "Rig/Root/Elbow"], "rootBone": "Rig/Root",
                                                 "lightmapIndex": 2, "lightmapScaleOffset": [0.5, 0.5, 0, 0.5]}}],
      "children": [{"name": "Root", "children": [{"name": "Elbow"}]}]})"));
  ASSERT_TRUE(tpl);
  auto* skin = tpl->GetComponent<engine::SkinnedMeshRenderer>();
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->sharedMesh.get(), mesh.get());
  ASSERT_EQ(skin->bones.size(), 2u);
  EXPECT_EQ(skin->bones[1].get(), tpl->transform()->Find("Root/Elbow"));
  EXPECT_EQ(skin->rootBone.get(), tpl->transform()->Find("Root"));
  EXPECT_EQ(skin->lightmapIndex, 2);
  EXPECT_EQ(skin->lightmapScaleOffset, glm::vec4(0.5f, 0.5f, 0, 0.5f));
  bundle->Unload(true);
}

TEST_F(PackTest, StepsOfOtherSubsystemsWriteBundlesIntoTheManifestAndIndex) {
  RegisterPackStep("extra", [](PackContext& ctx) {
    engine::BundleWriter w("extra/data");
    w.Add("Blob", "TextAsset", ctx.settings.options.at("blob"));
    ctx.bundles.Write(w, {"ui/main"});
  });
  PackSettings settings;
  settings.options["blob"] = "payload";
  settings.resVersion = "3.2";
  Pack(src_, dir_ / "out", settings);
  RegisterPackStep("extra", [](PackContext&) {});
  std::string index = Read(dir_ / "out/StreamingAssets/files.txt");
  EXPECT_EQ(index.rfind("3.2\n", 0), 0u);
  EXPECT_NE(index.find("extra/data|"), std::string::npos);
  auto bundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/extra/data", "extra/data");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset<engine::TextAsset>("blob")->text(), "payload");
  bundle->Unload(true);
}

TEST_F(PackTest, PublishWritesTheServerTreeAndTheVersionAnswer) {
  PackSettings settings;
  settings.resVersion = "1.0.4";
  settings.publishDir = dir_ / "site";
  settings.baseUrl = "http://127.0.0.1:8080/cdn";
  Pack(src_, dir_ / "out", settings);
  EXPECT_EQ(Read(dir_ / "site/version.txt"), "2.1.0 1.0.4 http://127.0.0.1:8080/cdn/\n");
  EXPECT_EQ(Read(dir_ / "site/android/1.0.4/files.txt"), Read(dir_ / "out/StreamingAssets/files.txt"));
  EXPECT_EQ(Read(dir_ / "site/android/1.0.4/ui/main"), Read(dir_ / "out/StreamingAssets/ui/main"));

  settings.baseUrl = "ftp://x";
  EXPECT_THROW(Pack(src_, dir_ / "out", settings), PackError);
}

// Asset references in templates and scenes are checked against the source,
// and a bundle whose data names another bundle's assets depends on it.
TEST_F(PackTest, AssetReferencesAreCheckedAndBringTheirBundleAlong) {
  Write(src_ / "bundles/atlas/icons/Icons.spriteatlas", R"({"sprites": [{"name": "star", "rect": [0, 0, 8, 8]}]})");
  Write(src_ / "Resources/Fonts/Body.ttf", "font bytes");
  auto panel = [](const std::string& sprite) {
    return R"({"components": [{"type": "UIRect"}, {"type": "Image", "fields": {"sprite": )" + sprite +
           R"(}}], "children": [{"name": "T", "components": [{"type": "Text", "fields": {"font": {"resource": "Fonts/Body"}}}]}]})";
  };
  Write(src_ / "bundles/ui/main/Panel.prefab", panel(R"({"bundle": "atlas/icons", "asset": "Icons", "sprite": "Star"})"));
  Pack(src_, dir_ / "out", {});
  auto manifestBundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/Android", "Android");
  ASSERT_TRUE(manifestBundle);
  auto manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
  EXPECT_EQ(manifest->GetAllDependencies("ui/main"), std::vector<std::string>{"atlas/icons"});
  manifestBundle->Unload(true);

  struct Case {
    const char* sprite;
    const char* says;
  } cases[] = {
      {R"({"bundle": "atlas/none", "asset": "Icons"})", "no bundle \"atlas/none\" among the source's bundles"},
      {R"({"bundle": "atlas/icons", "asset": "Other"})", "no Sprite \"Other\" in the bundle \"atlas/icons\""},
      {R"({"bundle": "atlas/icons", "asset": "Icons", "sprite": "moon"})", "the atlas \"Icons\" has no sprite \"moon\""},
      {R"({"resource": "Sprites/None"})", "no Sprite \"Sprites/None\" among the built-in resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sprite);
    Write(src_ / "bundles/ui/main/Panel.prefab", panel(c.sprite));
    try {
      Pack(src_, dir_ / "out", {});
      ADD_FAILURE() << "packed";
    } catch (const PackError& e) {
      // The file, then the line and column of the reference's value.
      EXPECT_EQ(std::string(e.what()), (src_ / "bundles/ui/main/Panel.prefab").string() + ":1:76: " + c.says);
    }
  }
}

TEST_F(PackTest, BadSourceFilesStopWithOneLineNamingTheFile) {
  struct Case {
    const char* file;
    const char* text;
    const char* says;
  } cases[] = {
      {"bundles/ui/main/Panel.prefab", "{\"name\": ", "Panel.prefab:1:10: invalid JSON"},
      {"bundles/ui/main/Panel.prefab", R"({"components": [{"type": "Helth"}]})", "unknown component type \"Helth\""},
      {"bundles/ui/main/Hit.wav", "RIFF", "Hit.wav: not a WAV file"},
      {"bundles/ui/main/Common.spriteatlas", "{}", "Common.spriteatlas: a sprite atlas needs"},
      {"bundles/ui/main/bundle-info.json", R"({"dependencies": ["nowhere"]})", "bundle 'ui/main': depends on 'nowhere'"},
      {"bundles/UI/Other/A.txt", "x", "a bundle folder's path is its name"},
      {"bundles/ui/main/inner/A.txt", "x", "a bundle cannot hold another"},
      {"bundles/Loose.txt", "x", "files go into a bundle folder"},
      {"Resources/Scenes/Main.scene", "[]", "Main.scene"},
      {"bundles/ui/main/Open.anim", R"({"wrapMode": "Sometimes"})", "Open.anim: \"wrapMode\" is not one of"},
      {"bundles/ui/main/Hero.controller", R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "B", "hasExitTime": true}]}]})",
       "Hero.controller: layer \"Base Layer\": transition A -> B: no state \"B\""},
      {"bundles/ui/main/Cut.playable", R"({"tracks": [{"name": "T", "type": "Dance"}]})",
       "Cut.playable: track \"T\": \"type\" is not a known name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(src_ / "bundles");
    fs::remove_all(src_ / "Resources");
    Write(src_ / "bundles/ui/main/Words.txt", "hello");
    Write(src_ / c.file, c.text);
    try {
      Pack(src_, dir_ / "out", {});
      ADD_FAILURE() << "packed";
    } catch (const PackError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
  Write(src_ / "bundles/a/bundle-info.json", R"({"dependencies": ["b"]})");
  Write(src_ / "bundles/b/bundle-info.json", R"({"dependencies": ["a"]})");
  fs::remove_all(src_ / "bundles/ui");
  EXPECT_THROW(Pack(src_, dir_ / "out", {}), PackError);

  Write(dir_ / "precious/notes.txt", "mine");
  EXPECT_THROW(Pack(src_, dir_ / "precious", {}), PackError);
  EXPECT_EQ(Read(dir_ / "precious/notes.txt"), "mine") << "a folder that is no game folder is left alone";
}

}  // namespace
}  // namespace ostrel::pack
