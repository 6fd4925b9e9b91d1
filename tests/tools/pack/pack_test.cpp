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
#include "engine/assets/scene_asset.h"
#include "engine/assets/text_asset.h"
#include "engine/runtime/application.h"
#include "engine/ui/camera.h"
#include "engine/ui/graphic.h"
#include "engine/ui/particle_system.h"
#include "engine/ui/ui_components.h"
#include "host/resource/resource_types.h"
#include "host/update/ab_index_info.h"
#include "tools/pack/pack.h"

namespace ostrel::pack {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so bytes such as line ends and NULs arrive unchanged. A file that cannot be
// opened gives an empty string, not an error; the sprite test below uses that to tell a file it
// added from one it replaced.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, because an ofstream creates a file but not its folder. An
// existing file is cut to nothing before the text goes in, so a second Write to the same path
// replaces the first.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Maps each file's path relative to `dir` to its bytes. Two of these maps are equal just when both
// folders hold the same file names with the same contents, so one EXPECT_EQ compares two whole
// builds.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& rel : ListFiles(dir)) out[rel] = Read(dir / rel);
  return out;
}

// Packing `src` stops with a message holding `says`.
void ExpectRefused(const fs::path& src, const fs::path& out, const std::string& says) {
  // A Pack that returns normally is the failure here, so ADD_FAILURE sits right after it. Just
  // PackError is caught: an exception of another type goes on to gtest and fails the test. `says`
  // may be any part of the message, and the message is printed when it does not match.
  try {
    Pack(src, out, {});
    ADD_FAILURE() << "packed";
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
  }
}

// Gives each test a temporary folder of its own with a small source in `src`: the app's settings
// and one bundle, ui/main, holding one text. The tests add their files to that source, pack it
// into a folder beside it and read the result back through the engine's own loaders.
class PackTest : public testing::Test {
 protected:
  void SetUp() override {
    engine::RegisterUIComponents();
    gameplay::RegisterBootTypes();  // what `ostrel pack` registers: the demo's templates and scenes use them
    RegisterResourceTypes();
    ostrel::RegisterAudioTypes();
    ostrel::RegisterUITypes();
    RegisterBuiltinSteps();
    // An unset and an empty variable are treated alike: both fall back to the system's temporary
    // folder. The chosen root may not exist yet, so it is created before mkdtemp, which does not
    // make parent folders.
    const char* base = std::getenv("OSTREL_TEST_TMP");
    fs::path root = base && *base ? base : fs::temp_directory_path();
    fs::create_directories(root);
    // mkdtemp writes the real name over the six X characters in place, so it needs a writable
    // buffer. That is why the path is copied into a string, and why `dir_` is set from `pattern`
    // after the call.
    std::string pattern = (root / "pack-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    src_ = dir_ / "src";
    // Later checks rest on these values: the platform gives the manifest bundle its name "Android"
    // and the published tree its folder "android", and 2.1.0 comes first in version.txt.
    Write(src_ / "app.json", R"({"productName": "T", "version": "2.1.0", "platform": "android", "firstScene": "Main"})");
    // This text makes ui/main a bundle with something in it. Tests that list that bundle's assets
    // have to count "Words" too.
    Write(src_ / "bundles/ui/main/Words.txt", "hello");
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through `ec` in place of an exception, so
    // cleaning up cannot turn a passed test into a failed one.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // `dir_` is the root that TearDown deletes. `src_` lies inside it, as do the output folders the
  // tests choose, so nothing else needs cleaning.
  fs::path dir_, src_;
};

// Builds the demo source into two folders and compares every file, so output that depended on the
// target path or on the moment of packing would show up. The first build is then opened to check
// that its index, manifest and atlas can be used and not just repeated.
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
  // The index is parsed by the class the host has for it, so this also checks that what the
  // builder writes can be read on the other side. An empty parseError means the text was accepted.
  index.ParseText(a["StreamingAssets/files.txt"]);
  EXPECT_EQ(index.parseError(), "");
  EXPECT_EQ(index.abFiles().size(), 6u);  // the five bundles and the manifest
  const ABFileInfo* ui = index.abFiles().Find("ui/main");
  ASSERT_TRUE(ui);
  // The index must state the length of the very file that was written. The cast makes the unsigned
  // string size match the signed type of `size`.
  EXPECT_EQ(ui->size, static_cast<std::int64_t>(a["StreamingAssets/ui/main"].size()));

  // The manifest is itself an asset in a bundle named after the platform. It counts as the sixth
  // file in the index, yet it is not in the list of bundles that Pack returned.
  auto manifestBundle = engine::AssetBundle::LoadFromFile(dir_ / "a/StreamingAssets/Android", "Android");
  ASSERT_TRUE(manifestBundle);
  auto manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->GetAllDependencies("ui/main"), std::vector<std::string>{"atlas/common"});
  // The manifest bundle is unloaded once the checks on what was loaded from it are done; the atlas
  // bundle below is handled in the same order.
  manifestBundle->Unload(true);
  auto atlasBundle = engine::AssetBundle::LoadFromFile(dir_ / "a/StreamingAssets/atlas/common", "atlas/common");
  ASSERT_TRUE(atlasBundle);
  auto common = atlasBundle->LoadAsset<engine::SpriteAtlas>("Common");
  ASSERT_TRUE(common && common->texture()) << "the demo's atlas has a picture";
  atlasBundle->Unload(true);

  // Packing again into an earlier game folder replaces it.
  Write(dir_ / "a/StreamingAssets/stale", "x");
  Pack(OSTREL_DEMO_SOURCE, dir_ / "a", {});
  // `b` is still the tree of the second build, so this covers two things at once: the stray file
  // is gone, and a third build gives the same bytes again.
  EXPECT_EQ(Tree(dir_ / "a"), b);
}

// An atlas naming its page is stored as the page carrying the atlas, in
// bundles and built-in resources alike; the page is no sprite of its own.
TEST_F(PackTest, AnAtlasCarriesItsPage) {
  // The demo's own picture serves as the page, because a real PNG is needed. It is 96 x 32 pixels,
  // and the rectangles below are chosen for that size.
  const std::string page = Read(fs::path(OSTREL_DEMO_SOURCE) / "bundles/atlas/common/Common.png");
  // The coin ends exactly at the page's right edge, 64 + 32 = 96, which is allowed. The last bad
  // case widens such a rectangle to 40, so it ends at 104 and is refused.
  const std::string atlas = R"({"page": "Items.png", "sprites": [{"name": "coin", "rect": [64, 0, 32, 32]}]})";
  Write(src_ / "bundles/atlas/items/Items.spriteatlas", atlas);
  Write(src_ / "bundles/atlas/items/Items.png", page);
  Write(src_ / "Resources/atlas/items/Items.spriteatlas", atlas);
  Write(src_ / "Resources/atlas/items/Items.png", page);
  Pack(src_, dir_ / "out", {});

  auto bundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/atlas/items", "atlas/items");
  ASSERT_TRUE(bundle);
  // Two source files went into the folder and one asset comes out. A second name in this list
  // would mean that the page was also packed as a sprite.
  EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"Items"});
  auto items = bundle->LoadAsset<engine::SpriteAtlas>("Items");
  ASSERT_TRUE(items && items->texture());
  EXPECT_EQ(items->texture()->width(), 96);
  EXPECT_EQ(items->texture()->height(), 32);
  // The sprite must share the atlas's texture object, not hold a copy: the two pointers are
  // compared, not the pixels.
  EXPECT_EQ(items->GetSprite("coin")->texture(), items->texture());
  bundle->Unload(true);

  EXPECT_FALSE(fs::exists(dir_ / "out/Resources/atlas/items/Items.png"));
  // The root is shared by everything that loads resources, so it is pointed at this build for the
  // one load and cleared before the ASSERT. A failed ASSERT leaves the test at once and would
  // otherwise leave the root on a folder TearDown deletes.
  engine::Resources::SetRoot(dir_ / "out/Resources");
  auto builtIn = engine::Resources::Load<engine::SpriteAtlas>("atlas/items/Items");
  engine::Resources::SetRoot({});
  ASSERT_TRUE(builtIn && builtIn->texture());
  EXPECT_FLOAT_EQ(builtIn->GetSprite("coin")->rect().x, 64);

  // The cases go from the page's name to its contents: a page that is not there, one outside the
  // atlas's folder, one that is not a PNG, and a rectangle too large for a good page.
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
    // Each case overwrites the same atlas, so just one fault is in the source at a time. The good
    // Items.png written above stays, which lets the last case get as far as measuring the page.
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
  // The 44 bytes are 36 of positions (3 vertices x 3 floats x 4 bytes), 6 of indices (3 x 2 bytes)
  // and 2 of padding. Mode 4 is glTF's number for triangles; the tests pass 1, lines, to get a
  // refusal. `bufferUri` goes into the JSON as it stands, so it must need no escaping.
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
  // As a data URI the buffer lies inside the .gltf, so the good case needs no second file in the
  // bundle folder.
  const std::string data = "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA=";
  Write(src_ / "bundles/models/shapes/Tri.gltf", TriangleGltf(data));
  Pack(src_, dir_ / "out", {});
  auto bundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/models/shapes", "models/shapes");
  ASSERT_TRUE(bundle);
  auto mesh = bundle->LoadAsset<engine::Mesh>("Tri");
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->vertices().size(), 3u);
  EXPECT_EQ(mesh->vertices()[1], glm::vec3(-1, 0, 0)) << "x mirrored";
  // Mirroring one axis reverses the order in which a triangle's corners run, so it would face the
  // other way. Swapping the last two indices, 0 1 2 to 0 2 1, turns it back.
  EXPECT_EQ(mesh->GetTriangles(0), (std::vector<int>{0, 2, 1})) << "and the winding turned with it";
  // A template names the mesh for its filter.
  engine::RegisterRenderComponents();
  // The template finds the mesh by bundle name, so the bundle must still be open at this point.
  // The render components are registered just before, because the template names two of them.
  auto tpl = engine::BuildObject(boost::json::parse(R"({"name": "Thing", "components": [
      {"type": "MeshFilter", "fields": {"mesh": {"bundle": "models/shapes", "asset": "Tri"}}},
      {"type": "MeshRenderer"}]})"));
  ASSERT_TRUE(tpl);
  // The same object is expected, not an equal one: the reference must lead to the mesh already
  // loaded from the open bundle.
  EXPECT_EQ(tpl->GetComponent<engine::MeshFilter>()->mesh.get(), mesh.get());
  bundle->Unload(true);

  // The two paths out of the folder, one relative and one absolute, are refused for where they
  // point. "missing.bin" would lie beside the .gltf, so it passes that check and fails later, when
  // the file is read.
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

// A glTF under Resources/ becomes a built-in mesh resource, which a scene's
// mesh filter names by path; the same checks hold as in bundles.
TEST_F(PackTest, GltfUnderResourcesBecomesAMeshResource) {
  const std::string data = "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA=";
  // Here the registration comes before Pack, since the source has a scene with render components
  // and Pack refuses component types it does not know.
  engine::RegisterRenderComponents();
  Write(src_ / "Resources/Models/Tri.gltf", TriangleGltf(data));
  Write(src_ / "Resources/Scenes/Shapes.scene", R"({"objects": [{"name": "Thing", "components": [
      {"type": "MeshFilter", "fields": {"mesh": {"resource": "Models/Tri"}}}, {"type": "MeshRenderer"}]}]})");
  Pack(src_, dir_ / "out", {});
  EXPECT_FALSE(fs::exists(dir_ / "out/Resources/Models/Tri.gltf"));
  // The source's .gltf is replaced by a .mesh of the same stem. Resources are named without an
  // extension, so "Models/Tri" is the name for both the scene and the load below.
  ASSERT_TRUE(fs::exists(dir_ / "out/Resources/Models/Tri.mesh"));
  engine::Resources::SetRoot(dir_ / "out/Resources");
  auto mesh = engine::Resources::Load<engine::Mesh>("Models/Tri");
  auto scene = engine::Resources::Load<engine::SceneAsset>("Scenes/Shapes");
  // Both assets are loaded by now, so the shared root can be cleared before the first ASSERT that
  // may leave the test.
  engine::Resources::SetRoot({});
  ASSERT_TRUE(mesh && scene);
  ASSERT_EQ(mesh->vertices().size(), 3u);
  EXPECT_EQ(mesh->vertices()[1], glm::vec3(-1, 0, 0));

  struct Case {
    std::string gltf;
    const char* says;
  } cases[] = {
      {TriangleGltf("../../secret.bin"), "Tri.gltf: a buffer outside the file's folder"},
      {TriangleGltf("/etc/passwd"), "a buffer outside the file's folder"},
      {TriangleGltf(data, "1"), "mesh 'tri' has a primitive that is not triangles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Write(src_ / "Resources/Models/Tri.gltf", c.gltf);
    ExpectRefused(src_, dir_ / "out", c.says);
  }
}

// A .gltf's buffer file beside it travels inside the mesh made of it: it is
// not shipped again as an asset of its own, under Resources/ or in a bundle.
TEST_F(PackTest, GltfBufferFilesAreNotShippedOnTheirOwn) {
  // The length is given explicitly because the data is full of NULs: without it the string would
  // end at the first byte and be empty. 44 also leaves out the literal's own closing NUL and
  // matches the byteLength that TriangleGltf states.
  const std::string triangle("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f\0\0\0\0\0\0\0\0"
                             "\0\0\0\0\0\0\x80\x3f\0\0\0\0\0\0\x01\0\x02\0\0\0",
                             44);
  Write(src_ / "Resources/Models/Tri.gltf", TriangleGltf("Tri.bin"));
  Write(src_ / "Resources/Models/Tri.bin", triangle);
  // This file has the same extension as the buffer but no .gltf names it. It shows that files are
  // held back because a glTF reads them, not because they end in .bin.
  Write(src_ / "Resources/Models/Other.bin", "not a buffer of any glTF");
  Write(src_ / "bundles/models/shapes/Tri.gltf", TriangleGltf("Tri.bin"));
  Write(src_ / "bundles/models/shapes/Tri.bin", triangle);
  Pack(src_, dir_ / "out", {});
  EXPECT_TRUE(fs::exists(dir_ / "out/Resources/Models/Tri.mesh"));
  EXPECT_FALSE(fs::exists(dir_ / "out/Resources/Models/Tri.bin"));
  EXPECT_TRUE(fs::exists(dir_ / "out/Resources/Models/Other.bin")) << "a file no glTF reads stays";
  engine::Resources::SetRoot(dir_ / "out/Resources");
  auto mesh = engine::Resources::Load<engine::Mesh>("Models/Tri");
  engine::Resources::SetRoot({});
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices().size(), 3u);

  auto bundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/models/shapes", "models/shapes");
  ASSERT_TRUE(bundle);
  // Counting the entries of the bundle catches a buffer packed under any name or type, which
  // looking for one name would not.
  EXPECT_EQ(bundle->entries().size(), 1u) << "the mesh alone";
  auto bundled = bundle->LoadAsset<engine::Mesh>("Tri");
  ASSERT_TRUE(bundled);
  EXPECT_EQ(bundled->vertices().size(), 3u);
  bundle->Unload(true);
}

// Sprite data beside a picture (a border, pixels per unit) and in an atlas
// travels with the sprite, in bundles and built-in resources alike; data
// that does not fit its picture stops the build at its line and column.
TEST_F(PackTest, SpritesCarryTheirBorderFromTheSource) {
  const std::string page = Read(fs::path(OSTREL_DEMO_SOURCE) / "bundles/atlas/common/Common.png");  // 96 x 32
  Write(src_ / "bundles/ui/main/Button.png", page);
  // The data file's name is the picture's full name plus .json. The border runs left, bottom,
  // right, top, and arrives in that order as x, y, z, w of the sprite's vector.
  Write(src_ / "bundles/ui/main/Button.png.json", R"({"border": [8, 4, 8, 6], "pixelsPerUnit": 50})");
  Write(src_ / "Resources/UI/Button.png", page);
  // No pixelsPerUnit is given here, so the check further down sees the default of 100.
  Write(src_ / "Resources/UI/Button.png.json", R"({"border": [1, 2, 3, 4]})");
  Write(src_ / "bundles/atlas/items/Items.spriteatlas",
        R"({"page": "Items.png", "sprites": [{"name": "coin", "rect": [64, 0, 32, 32], "border": [10, 10, 10, 10]}, {"name": "gem", "rect": [0, 0, 8, 8]}]})");
  Write(src_ / "bundles/atlas/items/Items.png", page);
  Pack(src_, dir_ / "out", {});
  EXPECT_FALSE(fs::exists(dir_ / "out/Resources/UI/Button.png.json"));

  auto ui = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/ui/main", "ui/main");
  ASSERT_TRUE(ui);
  // The .png.json is not in the list: it is read into the Button sprite and is no asset of its
  // own.
  EXPECT_EQ(ui->GetAllAssetNames(), (std::vector<std::string>{"Button", "Words"}));
  auto button = ui->LoadAsset<engine::Sprite>("Button");
  ASSERT_TRUE(button && button->texture());
  EXPECT_EQ(button->border(), glm::vec4(8, 4, 8, 6));
  EXPECT_FLOAT_EQ(button->pixelsPerUnit(), 50);
  ui->Unload(true);
  auto atlasBundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/atlas/items", "atlas/items");
  ASSERT_TRUE(atlasBundle);
  auto items = atlasBundle->LoadAsset<engine::SpriteAtlas>("Items");
  ASSERT_TRUE(items);
  // vec4(10) fills all four parts, matching the coin's [10, 10, 10, 10]. The gem in the same atlas
  // was given no border and must report none, so a border belongs to its sprite and not to the
  // atlas.
  EXPECT_EQ(items->GetSprite("coin")->border(), glm::vec4(10));
  EXPECT_FALSE(items->GetSprite("gem")->hasBorder());
  atlasBundle->Unload(true);
  engine::Resources::SetRoot(dir_ / "out/Resources");
  auto builtIn = engine::Resources::Load<engine::Sprite>("UI/Button");
  engine::Resources::SetRoot({});
  ASSERT_TRUE(builtIn);
  EXPECT_EQ(builtIn->border(), glm::vec4(1, 2, 3, 4));
  EXPECT_FLOAT_EQ(builtIn->pixelsPerUnit(), 100);

  const fs::path data = src_ / "bundles/ui/main/Button.png.json";
  // Lines and columns count from 1. A wrong value is reported where the value starts, so the
  // bracket after {"border":  is column 12; an unknown key is reported at its own opening quote,
  // column 26. The first case fails because 50 + 50 = 100 is more than the 96 pixels of width.
  struct Case {
    const char* file;
    const char* text;
    std::string says;
  } cases[] = {
      {"bundles/ui/main/Button.png.json", R"({"border": [50, 0, 50, 0]})",
       data.string() + ":1:12: the border is wider or taller than the sprite's 96 x 32 pixels"},
      {"bundles/ui/main/Button.png.json", R"({"border": [1, 2, 3]})",
       data.string() + ":1:12: expected [left, bottom, right, top] in pixels (field 'border')"},
      {"bundles/ui/main/Button.png.json", R"({"border": [1, 2, 3, 4], "pixelPerUnit": 5})",
       data.string() + ":1:26: unknown key \"pixelPerUnit\" (a sprite's data has \"border\" and \"pixelsPerUnit\")"},
      {"bundles/ui/main/Icon.png.json", R"({"border": [1, 1, 1, 1]})",
       (src_ / "bundles/ui/main/Icon.png.json").string() + ": sprite data (a border, pixels per unit) beside no sprite picture \"Icon.png\" (textures and atlas pages take none)"},
      {"bundles/atlas/items/Items.spriteatlas",
       R"({"page": "Items.png", "sprites": [{"name": "coin", "rect": [64, 0, 32, 32], "border": [-1, 0, 0, 0]}]})",
       (src_ / "bundles/atlas/items/Items.spriteatlas").string() + ":1:87: a sprite's border edges are 0 or more pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Keeps the good text so that it can be put back. Icon.png.json does not exist before its
    // case, so for that one the string is empty.
    const std::string before = Read(src_ / c.file);
    Write(src_ / c.file, c.text);
    ExpectRefused(src_, dir_ / "out", c.says);
    // A bad file left behind would stop the next case with the wrong message. An added file is
    // deleted, because writing an empty one back would itself leave sprite data beside no picture.
    if (before.empty())
      fs::remove(src_ / c.file);
    else
      Write(src_ / c.file, before);
  }
}

// Every render component can be placed in a scene with its fields, its
// materials (shader by name), meshes and render textures as assets; pack
// refuses a misspelt field, a value of the wrong kind, a shader the library
// lacks, with the file, line and column.
TEST_F(PackTest, RenderComponentsAndMaterialsAreCheckedInScenes) {
  // No other test here makes an Application; this one also loads the scene it packed and looks at
  // the live object.
  engine::Application app;
  engine::RegisterRenderComponents();
  const std::string page = Read(fs::path(OSTREL_DEMO_SOURCE) / "bundles/atlas/common/Common.png");
  Write(src_ / "Resources/Art/Dot.png", page);
  Write(src_ / "Resources/Art/Red.mat", R"({"shader": "Unlit/Color", "properties": {"_Color": [1, 0, 0, 1]}, "renderQueue": 2100})");
  // The .texture.png ending makes this a plain texture and not a sprite. Both endings drop out of
  // the name, so the material below asks for "Art/Noise".
  Write(src_ / "Resources/Art/Noise.texture.png", page);
  Write(src_ / "bundles/fx/looks/Glow.mat", R"({"shader": "Particles/Additive", "properties": {"_MainTex": {"resource": "Art/Noise"}}})");
  Write(src_ / "Resources/Art/View.renderTexture", R"({"width": 128, "height": 64, "depth": 16})");
  // The vertices are one flat list, so these nine numbers are three points, the count checked
  // after the scene is loaded.
  Write(src_ / "Resources/Art/Quad.mesh", R"({"vertices": [0, 0, 0, 1, 0, 0, 0, 1, 0], "subMeshes": [[0, 1, 2]]})");
  // One component a line, so that each case below replaces a line.
  const std::vector<std::string> good = {
      R"({"type": "MeshFilter", "fields": {"mesh": {"resource": "Art/Quad"}}},)",
      R"({"type": "MeshRenderer", "fields": {"sharedMaterial": {"resource": "Art/Red"}, "sortingOrder": 3}},)",
      R"({"type": "SpriteRenderer", "fields": {"sprite": {"resource": "Art/Dot"}, "color": [1, 1, 1, 0.5], "flipX": true}},)",
      R"({"type": "LineRenderer", "fields": {"positions": [[0, 0, 0], [1, 1, 0]], "startWidth": 0.2, "endColor": [0, 0, 1, 1]}},)",
      R"({"type": "TrailRenderer", "fields": {"time": 0.5, "minVertexDistance": 0.1, "emitting": false}},)",
      R"({"type": "ParticleSystem", "fields": {"maxParticles": 50, "shape": "Sphere", "bursts": [[0, 10]], "material": {"resource": "Art/Red"}}},)",
      R"({"type": "Camera", "fields": {"orthographic": true, "rect": [0, 0, 0.5, 1], "targetTexture": {"resource": "Art/View"}}},)",
      R"({"type": "RawImage", "fields": {"texture": {"resource": "Art/View"}, "uvRect": {"x": 0.5, "width": 0.5, "height": 1}}})",
  };
  // The opening text takes up the file's first line, so component line n lands on line n + 1. The
  // separating commas are part of the component lines, so a replacement has to bring its own.
  auto scene = [](const std::vector<std::string>& lines) {
    std::string text = "{\"objects\": [{\"name\": \"Thing\", \"components\": [\n";
    for (const std::string& l : lines) text += l + "\n";
    return text + "]}]}";
  };
  Write(src_ / "Resources/Scenes/Render.scene", scene(good));
  Pack(src_, dir_ / "out", {});
  engine::Resources::SetRoot(dir_ / "out/Resources");
  auto asset = engine::Resources::Load<engine::SceneAsset>("Scenes/Render");
  auto red = engine::Resources::Load<engine::Material>("Art/Red");
  ASSERT_TRUE(asset && red);
  EXPECT_EQ(red->renderQueue(), 2100);
  EXPECT_EQ(red->GetColor("_Color"), glm::vec4(1, 0, 0, 1));
  auto looks = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/fx/looks", "fx/looks");
  ASSERT_TRUE(looks);
  // The material lies in a bundle but its texture is a built-in resource, so the resource root
  // must still be set when it is loaded.
  auto glow = looks->LoadAsset<engine::Material>("Glow");
  ASSERT_TRUE(glow && glow->GetTexture("_MainTex"));
  EXPECT_EQ(glow->GetTexture("_MainTex")->width(), 96) << "the material's file names its texture";
  looks->Unload(true);
  // Load creates the scene's objects. The root is cleared after it, so references that are looked
  // up during loading still find the packed files.
  asset->Load();
  engine::Resources::SetRoot({});
  engine::GameObject* thing = engine::GameObject::Find("Thing");
  ASSERT_TRUE(thing);
  auto* camera = thing->GetComponent<engine::Camera>();
  auto* raw = thing->GetComponent<engine::RawImage>();
  ASSERT_TRUE(camera && raw && camera->targetTexture);
  // The camera and the image name "Art/View" separately. If each got a render texture of its own,
  // the camera would draw into one and the image would show the other.
  EXPECT_EQ(camera->targetTexture.get(), raw->texture.get()) << "one render texture: the camera draws what the image shows";
  EXPECT_EQ(camera->targetTexture->width(), 128);
  EXPECT_EQ(camera->rect, (engine::Rect2D{0, 0, 0.5f, 1}));
  // The scene leaves out "y" in uvRect, and it comes out as 0.
  EXPECT_EQ(raw->uvRect, (engine::Rect2D{0.5f, 0, 0.5f, 1}));
  EXPECT_EQ(thing->GetComponent<engine::MeshRenderer>()->sharedMaterial.get(), red.get());
  EXPECT_EQ(thing->GetComponent<engine::MeshFilter>()->mesh->vertices().size(), 3u);
  EXPECT_EQ(thing->GetComponent<engine::LineRenderer>()->positionCount(), 2);
  EXPECT_EQ(thing->GetComponent<engine::ParticleSystem>()->maxParticles, 50);
  engine::GameObject::Destroy(thing);

  const std::string sceneFile = (src_ / "Resources/Scenes/Render.scene").string();
  const std::string mat = (src_ / "Resources/Art/Red.mat").string();
  struct Case {
    int line;  // the component line replaced (0: none)
    std::string component;
    const char* file;  // or a file replaced
    const char* text;
    std::string says;
  } cases[] = {
      {2, R"({"type": "MeshRenderer", "fields": {"sortingOrdr": 3}},)", nullptr, nullptr,
       sceneFile + ":3:37: unknown key \"sortingOrdr\": MeshRenderer has no field of that name"},
      {4, R"({"type": "LineRenderer", "fields": {"startWidth": "wide"}},)", nullptr, nullptr,
       sceneFile + ":5:51: expected number, got string (field 'objects[0].components[3].fields.startWidth')"},
      {6, R"({"type": "ParticleSystem", "fields": {"shape": "Hexagon"}},)", nullptr, nullptr,
       sceneFile + ":7:48: unknown name \"Hexagon\""},
      {7, R"({"type": "Camera", "fields": {"rect": [0, 0, 1]}},)", nullptr, nullptr,
       sceneFile + ":8:39: expected [x, y, width, height] (field 'objects[0].components[6].fields.rect')"},
      {1, R"({"type": "MeshFilter", "fields": {"mesh": {"resource": "Art/Red"}}},)", nullptr, nullptr,
       sceneFile + ":2:43: no Mesh \"Art/Red\" among the built-in resources"},
      {0, "", "Resources/Art/Red.mat", R"({"shader": "Unlit/Colour"})", mat + ":1:12: unknown shader \"Unlit/Colour\" (the library has "},
      {0, "", "Resources/Art/Red.mat", R"({"shader": "Unlit/Color", "properties": {"_Colr": [1, 0, 0]}})",
       mat + ":1:42: unknown key \"_Colr\" (the shader \"Unlit/Color\" has _Color)"},
      {0, "", "Resources/Art/Red.mat", R"({"shader": "Unlit/Color", "properties": {"_Color": 1}})",
       mat + ":1:52: expected a colour [r, g, b] or [r, g, b, a] (field 'properties._Color')"},
      {0, "", "Resources/Art/Red.mat", R"({"shader": "Unlit/Color", "queue": 1})", mat + ":1:27: unknown key \"queue\""},
      {0, "", "bundles/fx/looks/Glow.mat", R"({"shader": "Particles/Additive", "properties": {"_MainTex": {"resource": "Art/Nose"}}})",
       ":1:61: no Texture2D \"Art/Nose\" among the built-in resources"},
      {0, "", "Resources/Art/View.renderTexture", R"({"width": 0, "height": 64})", "View.renderTexture: a render texture of 0 x 64 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // Starts again from the good lines each time, so a replaced component does not carry over into
    // the next case. Cases that replace a file get the good scene rewritten as well.
    std::vector<std::string> lines = good;
    if (c.line) lines[c.line - 1] = c.component;
    Write(src_ / "Resources/Scenes/Render.scene", scene(lines));
    std::string before;
    if (c.file) {
      before = Read(src_ / c.file);
      Write(src_ / c.file, c.text);
    }
    ExpectRefused(src_, dir_ / "out", c.says);
    // The files named in these cases were all written above, so putting the old text back is
    // enough and none has to be deleted.
    if (c.file) Write(src_ / c.file, before);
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
  // The views fill the 256 bytes in order: positions 0 to 36, indices to 42, two bytes of padding,
  // joints 44 to 56, weights to 104, two matrices to 232, second uvs to 256. The skin's joints 1
  // and 2 are node numbers, Root and Elbow, whereas a vertex's joint numbers are places in that
  // list of joints.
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
  // The first four numbers are bones and the second four their weights, matched place by place.
  // Vertex 1 has its whole weight in the second place, where the bone is 0, so it follows Root.
  // Vertex 2 is shared half and half between Root and Elbow.
  EXPECT_EQ(mesh->boneWeights()[1], (engine::BoneWeight{{1, 0, 0, 0}, {0, 1, 0, 0}}));
  EXPECT_EQ(mesh->boneWeights()[2], (engine::BoneWeight{{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}));
  ASSERT_EQ(mesh->bindposes().size(), 2u);
  // The identity is unchanged by mirroring, so it alone would prove little; the second matrix
  // shows the change. glm stores columns, so [3] is the translation, which goes from (1, 2, 3) to
  // (-1, 2, 3).
  EXPECT_EQ(mesh->bindposes()[0], glm::mat4(1.0f));
  EXPECT_EQ(mesh->bindposes()[1][3], glm::vec4(-1, 2, 3, 1)) << "the translation mirrored in x";
  ASSERT_EQ(mesh->uv2().size(), 3u);
  // A flipped v is 1 - v, so 0.75 here stands for 0.25 in the glTF.
  EXPECT_EQ(mesh->uv2()[2], glm::vec2(0, 0.75f)) << "v flipped as the first uvs are";
  engine::RegisterRenderComponents();
  // The bones are in the order of the skin's joints, Root then Elbow, because a vertex's bone
  // numbers and the bind matrices both count in that order. The component stands before the
  // children it points to, so its references must reach objects listed later.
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
  // The template writes a path starting with the object's own name, "Rig/Root/Elbow", while
  // Transform's Find starts below the object. Both must end at the same transform.
  EXPECT_EQ(skin->bones[1].get(), tpl->transform()->Find("Root/Elbow"));
  EXPECT_EQ(skin->rootBone.get(), tpl->transform()->Find("Root"));
  EXPECT_EQ(skin->lightmapIndex, 2);
  EXPECT_EQ(skin->lightmapScaleOffset, glm::vec4(0.5f, 0.5f, 0, 0.5f));
  bundle->Unload(true);
}

// Adds a step, as another subsystem would, that makes a bundle with no folder in the source. The
// step gets its text through the settings' options, and the finished bundle must be listed in
// files.txt and load like any other.
TEST_F(PackTest, StepsOfOtherSubsystemsWriteBundlesIntoTheManifestAndIndex) {
  RegisterPackStep("extra", [](PackContext& ctx) {
    engine::BundleWriter w("extra/data");
    // at() throws when the option is absent, so this step works just for a Pack whose settings
    // carry "blob".
    w.Add("Blob", "TextAsset", ctx.settings.options.at("blob"));
    ctx.bundles.Write(w, {"ui/main"});
  });
  PackSettings settings;
  settings.options["blob"] = "payload";
  settings.resVersion = "3.2";
  Pack(src_, dir_ / "out", settings);
  // Steps stay registered after a test ends. Putting an empty one under the same name keeps later
  // Pack calls, which pass no "blob" option, from running the one above.
  RegisterPackStep("extra", [](PackContext&) {});
  std::string index = Read(dir_ / "out/StreamingAssets/files.txt");
  // rfind with start position 0 looks at the beginning of the text alone, so this checks that the
  // index's first line is exactly the resource version.
  EXPECT_EQ(index.rfind("3.2\n", 0), 0u);
  EXPECT_NE(index.find("extra/data|"), std::string::npos);
  auto bundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/extra/data", "extra/data");
  ASSERT_TRUE(bundle);
  // Stored as "Blob" and asked for as "blob": asset names are found whatever their case.
  EXPECT_EQ(bundle->LoadAsset<engine::TextAsset>("blob")->text(), "payload");
  bundle->Unload(true);
}

// Publishing writes a second tree for a server, <platform>/<resource version>/ with the files of
// StreamingAssets, next to a version.txt that a client would ask for first.
TEST_F(PackTest, PublishWritesTheServerTreeAndTheVersionAnswer) {
  PackSettings settings;
  settings.resVersion = "1.0.4";
  settings.publishDir = dir_ / "site";
  settings.baseUrl = "http://127.0.0.1:8080/cdn";
  Pack(src_, dir_ / "out", settings);
  // The line holds the app's version, the resource version and the base URL, separated by spaces.
  // The URL was given without a closing slash and gets one, so that paths can be added straight to
  // it.
  EXPECT_EQ(Read(dir_ / "site/version.txt"), "2.1.0 1.0.4 http://127.0.0.1:8080/cdn/\n");
  EXPECT_EQ(Read(dir_ / "site/android/1.0.4/files.txt"), Read(dir_ / "out/StreamingAssets/files.txt"));
  EXPECT_EQ(Read(dir_ / "site/android/1.0.4/ui/main"), Read(dir_ / "out/StreamingAssets/ui/main"));

  settings.baseUrl = "ftp://x";
  // The settings are otherwise those that just worked, so the changed URL scheme is what gets
  // refused.
  EXPECT_THROW(Pack(src_, dir_ / "out", settings), PackError);
}

// Asset references in templates and scenes are checked against the source,
// and a bundle whose data names another bundle's assets depends on it.
TEST_F(PackTest, AssetReferencesAreCheckedAndBringTheirBundleAlong) {
  // This atlas names no page, which is allowed: its sprites can still be referred to by name.
  Write(src_ / "bundles/atlas/icons/Icons.spriteatlas", R"({"sprites": [{"name": "star", "rect": [0, 0, 8, 8]}]})");
  Write(src_ / "Resources/Fonts/Body.ttf", "font bytes");
  // The sprite's value is put in at a fixed place on the template's single line, so it starts at
  // column 76 whatever it is. The error check at the end of the test relies on that.
  auto panel = [](const std::string& sprite) {
    return R"({"components": [{"type": "UIRect"}, {"type": "Image", "fields": {"sprite": )" + sprite +
           R"(}}], "children": [{"name": "T", "components": [{"type": "Text", "fields": {"font": {"resource": "Fonts/Body"}}}]}]})";
  };
  // The reference says "Star" while the atlas has "star", so a sprite's name is also matched
  // without regard to case.
  Write(src_ / "bundles/ui/main/Panel.prefab", panel(R"({"bundle": "atlas/icons", "asset": "Icons", "sprite": "Star"})"));
  Pack(src_, dir_ / "out", {});
  auto manifestBundle = engine::AssetBundle::LoadFromFile(dir_ / "out/StreamingAssets/Android", "Android");
  ASSERT_TRUE(manifestBundle);
  auto manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
  // No bundle-info.json was written for ui/main, so this dependency can have come just from the
  // sprite reference in the panel.
  EXPECT_EQ(manifest->GetAllDependencies("ui/main"), std::vector<std::string>{"atlas/icons"});
  manifestBundle->Unload(true);

  // Each case fails one step further along the look-up: no such bundle, no such asset in a bundle
  // that exists, no such sprite in an atlas that exists. The last goes through the built-in
  // resources instead.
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
  // `says` is a part of the message. In the first case the text breaks off after nine characters,
  // so the error is placed at column 10, just past the end.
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
    // Both content folders are emptied, so a case meets nothing left by the one before. app.json
    // lies beside them and stays. Words.txt is then written again so that ui/main is a bundle,
    // which the case of a bundle inside another needs.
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
      // The message must fit on one line, so a line break anywhere in it fails the case, even when
      // the expected text is found.
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
  // Two bundles that each depend on the other leave no order in which one could come first, so the
  // build must stop.
  Write(src_ / "bundles/a/bundle-info.json", R"({"dependencies": ["b"]})");
  Write(src_ / "bundles/b/bundle-info.json", R"({"dependencies": ["a"]})");
  // Takes away the broken .playable left by the last case, which would otherwise stop the build
  // with an error of its own.
  fs::remove_all(src_ / "bundles/ui");
  EXPECT_THROW(Pack(src_, dir_ / "out", {}), PackError);

  Write(dir_ / "precious/notes.txt", "mine");
  EXPECT_THROW(Pack(src_, dir_ / "precious", {}), PackError);
  // Comparing the text catches a file that was emptied or rewritten as well as one that was
  // deleted, because Read gives an empty string when there is no file.
  EXPECT_EQ(Read(dir_ / "precious/notes.txt"), "mine") << "a folder that is no game folder is left alone";
}

}  // namespace
}  // namespace ostrel::pack
