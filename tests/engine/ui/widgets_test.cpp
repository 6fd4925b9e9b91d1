#include <gtest/gtest.h>

#include <vector>

#include "engine/core/game_object.h"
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
  EXPECT_EQ(seen, (std::vector<float>{0.25f, 1.0f, 0.0f}));
  EXPECT_EQ(s->value, 0.0f);
  t->text = "42%";
  EXPECT_EQ(go->GetComponent<Text>()->text, "42%");
}

}  // namespace
}  // namespace engine
