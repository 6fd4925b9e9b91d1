/*
 * Checks how names and JSON become components and object trees, and how those are read back. The
 * first two tests work on single components through ComponentRegistry, with JSON fields and then
 * with plain values. The other two build whole trees, where references are written as paths and
 * have to resolve to live objects. They rely on the fixture's SetUp, which registers Health and
 * Marker, and failures are checked by exception type and often by exact message.
 */
#include "engine/assets/component_registry.h"

#include <gtest/gtest.h>

#include "assets_fixture.h"
#include "engine/assets/object_json.h"
#include "engine/reflect/json.h"

namespace {

using assets_test::Health;
using engine::ComponentRegistry;
using assets_test::AssetsTest;

TEST_F(AssetsTest, CreatesComponentsByNameWithFields) {
  auto go = engine::GameObject::CreateDetached("Hero");
  boost::json::value fields = engine::ParseJson(R"({"max": 50, "unknown": [1, 2]})");
  engine::Component* c = ComponentRegistry::Add(*go, "health", &fields);  // names match without case
  auto* h = dynamic_cast<Health*>(c);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(go->GetComponent<Health>(), h);
  EXPECT_EQ(h->max, 50);
  // The JSON does not mention label, so the default stays, and the unknown key beside max is
  // skipped without an error.
  EXPECT_EQ(h->label, "hp");
  EXPECT_TRUE(assets_test::Calls().empty());  // detached objects get no calls

  // Only the named fields change: max keeps its 50 from the first call. The whole number 2 is
  // accepted for the float field.
  EXPECT_TRUE(ComponentRegistry::SetFields(*h, engine::ParseJson(R"({"label": "boss", "regen": 2})")));
  EXPECT_EQ(h->label, "boss");
  EXPECT_EQ(h->regen, 2.0f);
  EXPECT_EQ(h->max, 50);
  EXPECT_EQ(ComponentRegistry::GetFields(*h).at("label").as_string(), "boss");

  // A type without a description takes no fields and ignores them.
  boost::json::value any = engine::ParseJson(R"({"x": 1})");
  EXPECT_NE(dynamic_cast<assets_test::Marker*>(ComponentRegistry::Add(*go, "Marker", &any)), nullptr);
  EXPECT_TRUE(ComponentRegistry::GetFields(*go->GetComponent<assets_test::Marker>()).as_object().empty());

  // Taken before the failing calls, so the last check shows that neither a bad field nor an
  // unknown type leaves a component behind on the object.
  int before = go->componentCount();
  boost::json::value bad = engine::ParseJson(R"({"max": "lots"})");
  try {
    ComponentRegistry::Add(*go, "Health", &bad);
    ADD_FAILURE();
  } catch (const engine::FormatError& e) {
    EXPECT_STREQ(e.what(), "field 'max': expected integer, got string");
  }
  EXPECT_THROW(ComponentRegistry::Add(*go, "Nope"), engine::NotFoundError);
  EXPECT_EQ(go->componentCount(), before);
}

TEST_F(AssetsTest, ComponentsByTypeNameAndFieldsWithoutJson) {
  // Boss is never registered itself. It is found under "Health" through its base class, and comes
  // first because it was added first.
  struct Boss : Health {};
  auto go = engine::GameObject::CreateDetached("Hero");
  auto* boss = go->AddComponent<Boss>();
  auto* plain = dynamic_cast<Health*>(ComponentRegistry::Add(*go, "Health"));
  ComponentRegistry::Add(*go, "Marker");
  EXPECT_EQ(ComponentRegistry::GetComponent(*go, "health"), boss) << "derived types count, as GetComponent<T>";
  EXPECT_EQ(ComponentRegistry::GetComponents(*go, "Health"), (std::vector<engine::Component*>{boss, plain}));
  EXPECT_NE(dynamic_cast<assets_test::Marker*>(ComponentRegistry::GetComponent(*go, "Marker")), nullptr);
  EXPECT_EQ(ComponentRegistry::GetComponent(*go, "Nope"), nullptr);
  EXPECT_TRUE(ComponentRegistry::GetComponents(*go, "Nope").empty());

  ComponentRegistry::SetValue(*plain, "max", std::int64_t(70));
  ComponentRegistry::SetValue(*plain, "label", std::string("boss"));
  EXPECT_EQ(plain->max, 70);
  EXPECT_EQ(ComponentRegistry::GetValue(*plain, "label"), engine::FieldValue(std::string("boss")));
  // Index 0, the first alternative, comes back for the unset reference and for the unknown name
  // alike. Reading an unknown field is therefore quiet, while writing one throws.
  EXPECT_EQ(ComponentRegistry::GetValue(*plain, "target").index(), 0u);
  EXPECT_EQ(ComponentRegistry::GetValue(*plain, "nope").index(), 0u);
  EXPECT_THROW(ComponentRegistry::SetValue(*plain, "nope", true), engine::NotFoundError);
  // A bool is not converted to an integer, so a value of the wrong kind is refused.
  EXPECT_THROW(ComponentRegistry::SetValue(*plain, "max", true), engine::ArgumentError);
  EXPECT_THROW(ComponentRegistry::SetValue(*boss, "max", std::int64_t(1)), engine::NotFoundError)
      << "an unregistered type has no table of its own";
}

TEST_F(AssetsTest, ObjectTreesWithPathReferencesRoundTrip) {
  auto roots = engine::BuildObjects(engine::ParseJson(R"([
    {"name": "A", "transform": {"position": [1, 2, 3], "eulerAngles": [0, 90, 0], "scale": {"x": 2}},
     "components": [{"type": "Health", "fields": {"target": "B/Child", "path": ["A", "B"]}}],
     "children": [{"name": "Sub", "active": false, "components": [{"type": "Marker", "enabled": false}]}]},
    {"name": "B", "children": [{"name": "Child"}]}
  ])").as_array(), {});
  ASSERT_EQ(roots.size(), 2u);
  engine::GameObject& a = *roots[0];
  auto* h = a.GetComponent<Health>();
  ASSERT_NE(h, nullptr);
  // A comes before B in the array yet refers to B's child, so paths can only be resolved once all
  // roots exist.
  EXPECT_EQ(h->target.get(), roots[1]->GetChildObject(0));
  ASSERT_EQ(h->path.size(), 2u);
  // The same kind of path gives a Transform here and a GameObject above, according to the type of
  // the Ref field.
  EXPECT_EQ(h->path[1].get(), roots[1]->transform());
  EXPECT_EQ(a.transform()->localPosition(), glm::vec3(1, 2, 3));
  EXPECT_NEAR(a.transform()->localEulerAngles().y, 90.0f, 1e-3f);
  // The scale names only x, so y and z stay at 1.
  EXPECT_EQ(a.transform()->localScale(), glm::vec3(2, 1, 1));
  EXPECT_FALSE(a.GetChildObject(0)->activeSelf());
  EXPECT_FALSE(a.GetChildObject(0)->GetComponent<assets_test::Marker>()->enabled());

  // Written back and rebuilt, the tree is the same.
  boost::json::array again{engine::ObjectToJson(a), engine::ObjectToJson(*roots[1])};
  auto copy = engine::BuildObjects(again, {});
  EXPECT_EQ(engine::ObjectToJson(*copy[0]), engine::ObjectToJson(a));
  // The copy's reference must lead into the copied tree, not back to the original.
  EXPECT_EQ(copy[0]->GetComponent<Health>()->target.get(), copy[1]->GetChildObject(0));

  // Each message begins with the indexes and keys that lead to the faulty value, so the rows also
  // fix how that location is written.
  struct Row {
    const char* json;
    const char* message;
  } rows[] = {
      {R"([{"components": [{"type": "Nope"}]}])", "field '[0].components[0].type': unknown component type \"Nope\""},
      {R"([{"components": [{"fields": {}}]}])", "field '[0].components[0]': missing key \"type\""},
      {R"([{"children": [{"nmae": "x"}]}])", "field '[0].children[0]': unknown key \"nmae\""},
      {R"([{"components": [{"type": "Health", "fields": {"target": "Missing"}}]}])",
       "field '[0].components[0].fields.target': no object at path \"Missing\""},
      {R"([{"transform": {"position": [1]}}])", "field '[0].transform.position': expected an array of 3 numbers"},
      {R"([{"active": 1}])", "field '[0].active': expected boolean, got number"},
      {R"([7])", "field '[0]': expected object, got number"},
  };
  for (const Row& r : rows) {
    try {
      engine::BuildObjects(engine::ParseJson(r.json).as_array(), {});
      ADD_FAILURE() << r.json;
    } catch (const engine::FormatError& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

TEST_F(AssetsTest, DeepTreesLoad) {
  // UI hierarchies nest deeper than a JSON reader's usual limit.
  constexpr int kDepth = 60;
  std::string json, path = "n0";
  // Each level adds an object and a children array, so 60 levels nest 120 deep, and the leaf adds
  // four more down to its fields.
  for (int i = 0; i < kDepth; ++i) json += R"({"name": "n)" + std::to_string(i) + R"(", "children": [)";
  json += R"({"name": "leaf", "components": [{"type": "Health", "fields": {"target": "PATH"}}]})";
  for (int i = 1; i < kDepth; ++i) path += "/n" + std::to_string(i);
  // The target's full path is known only after the loop above, so a placeholder is swapped for it
  // here.
  json.replace(json.find("PATH"), 4, path + "/leaf");
  for (int i = 0; i < kDepth; ++i) json += "]}";
  auto root = engine::LoadTemplate(json, "deep.prefab");
  ASSERT_NE(root, nullptr);
  // Find starts below the root, so substr(3) drops the leading "n0/". The path in the JSON keeps
  // it, because references there begin with the root's name.
  engine::Transform* leaf = root->transform()->Find(path.substr(3) + "/leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->GetComponent<Health>()->target.get(), leaf->gameObject());
}

}  // namespace
