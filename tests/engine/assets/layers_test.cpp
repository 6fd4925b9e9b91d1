// Layers and tags on objects, in object JSON and through instantiation.
#include <gtest/gtest.h>

#include "assets_fixture.h"
#include "engine/assets/object_json.h"
#include "engine/base/errors.h"
#include "engine/base/layers.h"
#include "engine/core/instantiate.h"
#include "engine/reflect/json.h"

namespace {

using assets_test::AssetsTest;
using engine::GameObject;
using engine::LayerMask;

// Layer names and tags are process-wide state, so the test registers "Ground" and "Enemy" before
// parsing JSON that uses them. It then follows the values from JSON into the built tree, back out
// to JSON and into a detached copy. The second half feeds in undefined values and expects a
// FormatError from the JSON route and an ArgumentError from direct calls.
TEST_F(AssetsTest, LayersAndTagsOnObjectsAndInObjectJson) {
  // Undoes the registrations in a destructor, so they go away even when an exception ends the test
  // early.
  struct Restore {
    ~Restore() {
      LayerMask::ResetNames();
      engine::Tags::Reset();
    }
  } restore;
  LayerMask::SetLayerName(8, "Ground");
  engine::Tags::Add("Enemy");
  auto tree = engine::BuildObject(engine::ParseJson(R"({"name": "Root", "layer": "Ground", "tag": "Enemy",
      "children": [{"name": "Child", "layer": 9}, {"name": "Plain"}]})"));
  EXPECT_EQ(tree->layer(), 8);
  EXPECT_EQ(tree->tag(), "Enemy");
  EXPECT_TRUE(tree->CompareTag("Enemy"));
  EXPECT_EQ(tree->GetChildObject(0)->layer(), 9);
  EXPECT_EQ(tree->GetChildObject(1)->tag(), "Untagged");

  // Written back only where they differ from the defaults, and kept by copies.
  const auto json = engine::ObjectToJson(*tree);
  // The layer is written as its number, although the input gave it by name.
  EXPECT_EQ(json.at("layer").as_int64(), 8);
  EXPECT_EQ(json.at("tag").as_string(), "Enemy");
  EXPECT_FALSE(json.at("children").at(1).as_object().contains("layer"));
  auto copy = engine::InstantiateDetached(*tree);
  EXPECT_EQ(copy->layer(), 8);
  EXPECT_EQ(copy->tag(), "Enemy");

  struct Bad {
    const char* json;
    const char* problem;
  } bad[] = {
      {R"({"layer": 32})", "not a layer of the game"},
      {R"({"layer": "Nowhere"})", "not a layer of the game"},
      {R"({"layer": -1})", "not a layer of the game"},
      {R"({"tag": "Boss"})", "tag \"Boss\" is not defined by the game"},
      {R"({"tag": 3})", "string"},
  };
  // Getting past BuildObject means a bad value was accepted, hence the explicit failure.
  for (const auto& b : bad) {
    SCOPED_TRACE(b.json);
    try {
      engine::BuildObject(engine::ParseJson(b.json));
      ADD_FAILURE() << "built";
    } catch (const engine::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(b.problem), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(tree->SetLayer(32), engine::ArgumentError);
  EXPECT_THROW(tree->SetTag("Boss"), engine::ArgumentError);
  EXPECT_THROW(LayerMask::SetLayerName(9, "Ground"), engine::ArgumentError);  // a name for one layer only
  // The refused renaming leaves layer 8 as it was. Asking for the name of 40 gives an empty
  // string, where SetLayer(32) throws.
  EXPECT_EQ(LayerMask::LayerToName(8), "Ground");
  EXPECT_EQ(LayerMask::LayerToName(40), "");
}

}  // namespace
