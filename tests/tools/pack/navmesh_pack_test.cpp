// `ostrel pack` bakes navigation meshes into scenes and templates, and checks
// layers and tags against the game's app.json.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/base/layers.h"
#include "engine/base/process_reset.h"
#include "host/boot/boot_types.h"
#include "tools/pack/navmesh_bake.h"
#include "tools/pack/pack.h"

namespace ostrel::pack {
namespace {

namespace fs = std::filesystem;

// Packs tiny game folders written on the fly and checks the result: WriteText lays out the
// sources, Pack turns them into an output folder or throws PackError, and ReadText brings files
// back for comparison byte by byte. The fixture gives each test its own temporary folder with an
// app.json naming one layer and one tag, and registers the types and pack steps Pack works with.
// One test covers successful, repeatable bakes, the other the messages of refused input.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders first, since a stream does not. The temporary stream closes with
// the statement, so Pack reads the whole text.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The layer and tag must match those in SetUp's app.json, or the pack would stop. The floor is 1
// high at a height of -0.5, so its top is at 0.
const char* kYard = R"({"name": "Yard", "objects": [
  {"name": "Navigation", "components": [{"type": "NavMeshSurface", "fields": {"agentRadius": 0.4}}]},
  {"name": "Floor", "layer": "Ground", "tag": "Arena", "transform": {"position": [0, -0.5, 0]}, "components": [
    {"type": "BoxCollider", "fields": {"size": [10, 1, 10]}}, {"type": "NavMeshStatic"}]}
]})";

class NavPackTest : public testing::Test {
 protected:
  void SetUp() override {
    // Registered anew for each test, because TearDown resets the process state.
    gameplay::RegisterBootTypes();
    RegisterNavMeshBake();
    RegisterBuiltinSteps();
    const char* base = std::getenv("OSTREL_TEST_TMP");
    fs::path root = base && *base ? base : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "navpack-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and pattern then holds
    // the name of the folder it made.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    src_ = dir_ / "src";
    WriteText(src_ / "app.json", R"({"productName": "T", "version": "1.0", "platform": "android", "firstScene": "Scenes/Yard",
                                 "layers": {"8": "Ground"}, "tags": ["Arena"]})");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, so the reset below still runs.
    fs::remove_all(dir_, ec);
    engine::ProcessReset::ResetAll();
  }
  fs::path dir_, src_;
};

TEST_F(NavPackTest, ScenesAndTemplatesWithASurfaceAreBakedReproducibly) {
  WriteText(src_ / "Resources/Scenes/Yard.scene", kYard);
  WriteText(src_ / "Resources/Scenes/Plain.scene", R"({"name": "Plain", "objects": [{"name": "A"}]})");
  // Cuts kYard from its first '[' to its last ']', both included, so the prefab has the scene's
  // objects as children. With the brackets at p and q the length is q - p + 1.
  const std::string prefab = std::string(R"({"name": "Yard", "children": )") +
                             std::string(kYard).substr(std::string(kYard).find('[')).substr(0, std::string(kYard).rfind(']') - std::string(kYard).find('[') + 1) +
                             "}";
  WriteText(src_ / "bundles/world/Yard.prefab", prefab);
  Pack(src_, dir_ / "a", {});
  Pack(src_, dir_ / "b", {});
  const std::string baked = ReadText(dir_ / "a/Resources/Scenes/Yard.scene");
  // kYard has no "data" key, so finding one shows that the bake added it.
  EXPECT_NE(baked.find("\"data\":\""), std::string::npos);
  // Two packs of one source must agree to the byte, so nothing from the output path or the run may
  // leak into the mesh.
  EXPECT_EQ(baked, ReadText(dir_ / "b/Resources/Scenes/Yard.scene"));
  EXPECT_EQ(ReadText(dir_ / "a/Resources/Scenes/Plain.scene"), ReadText(src_ / "Resources/Scenes/Plain.scene"));  // untouched
  EXPECT_EQ(ReadText(dir_ / "a/StreamingAssets/world"), ReadText(dir_ / "b/StreamingAssets/world"));
}

TEST_F(NavPackTest, UnknownLayersAndTagsBadSizesAndEmptySurfacesStopThePack) {
  struct Case {
    const char* file;
    std::string text;
    const char* says;
  } cases[] = {
      {"bundles/world/S.prefab", R"({"name": "A", "layer": "Water2"})", "not a layer of the game"},
      {"bundles/world/S.prefab", R"({"name": "A", "tag": "Boss"})", "tag \"Boss\" is not defined"},
      {"bundles/world/S.prefab", R"({"name": "A", "components": [{"type": "BoxCollider", "fields": {"size": [1, -1, 1]}}]})",
       "must be finite and non-negative"},
      {"Resources/Scenes/S.scene", R"({"name": "S", "objects": [{"name": "N", "components": [{"type": "NavMeshSurface"}]}]})",
       "no navigation geometry"},
      {"bundles/world/S.prefab", R"({"name": "A", "children": [{"name": "B", "components": [
         {"type": "SphereCollider", "fields": {"radius": 1e999}}]}]})", "radius"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Cases switch between the two folders, and a file left from an earlier case would stop the
    // pack with the wrong message.
    fs::remove_all(src_ / "Resources");
    fs::remove_all(src_ / "bundles");
    WriteText(src_ / c.file, c.text);
    try {
      Pack(src_, dir_ / "out", {});
      ADD_FAILURE() << "packed";
    } catch (const PackError& e) {
      const std::string what = e.what();
      // The message must name the offending file, give the reason and stay on one line.
      EXPECT_NE(what.find(fs::path(c.file).filename().string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace ostrel::pack
