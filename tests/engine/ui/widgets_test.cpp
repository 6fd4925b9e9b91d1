/*
 * Checks that a slider keeps its value within 0 to 1 and reports only real changes, whether set
 * directly or by field name, and that a copied object takes the value but not the handlers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/reflect/field_table.h"
#include "engine/runtime/application.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"

namespace engine {
namespace {

TEST(Widgets, SliderClampsAndReportsChanges) {
  Application app;
  auto* go = GameObject::Create("Bar");
  auto* s = go->AddComponent<Slider>();
  auto* t = go->AddComponent<Text>();
  std::vector<float> seen;
  s->onValueChanged.Add([&](float v) { seen.push_back(v); });
  s->SetValue(0.25f);
  s->SetValue(0.25f);  // unchanged: not reported
  s->SetValue(1.5f);
  s->SetValue(-1.0f);
  // The repeated 0.25 is missing, and 1.5 and -1 are reported as the clamped 1 and 0.
  EXPECT_EQ(seen, (std::vector<float>{0.25f, 1.0f, 0.0f}));
  EXPECT_EQ(s->value, 0.0f);
  t->text = "42%";
  EXPECT_EQ(go->GetComponent<Text>()->text, "42%");
}

TEST(Widgets, SliderValueFromDataIsClampedAndCopiesKeepIt) {
  Application app;
  auto* go = GameObject::Create("Bar");
  auto* s = go->AddComponent<Slider>();
  int changes = 0;
  s->onValueChanged.Add([&](float) { ++changes; });
  const FieldInfo& value = *FieldTable::Of<Slider>().Find("value");
  // Writing through the field table must clamp and report just as SetValue does, so 1.5 arrives as
  // 1 with one change.
  value.SetValue(s, 1.5);
  EXPECT_EQ(s->value, 1.0f);
  EXPECT_EQ(changes, 1);
  s->SetValue(0.7f);
  GameObject* copy = Instantiate(*go);
  ASSERT_NE(copy, nullptr);
  EXPECT_FLOAT_EQ(copy->GetComponent<Slider>()->value, 0.7f);
  copy->GetComponent<Slider>()->SetValue(0.1f);
  EXPECT_EQ(changes, 2) << "the copy does not call the original's handlers";
}

}  // namespace
}  // namespace engine
