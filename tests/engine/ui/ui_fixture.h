#pragma once
// A screen of 1000 x 800 with an overlay canvas over it (scale 1, so canvas
// units are pixels and the canvas centre is the screen point (500, 400)).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"

namespace engine::testing {

class UITest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetResolution(1000, 800);
    canvasObject = GameObject::Create("Canvas");
    canvas = canvasObject->AddComponent<Canvas>();
    root = dynamic_cast<UIRect*>(canvasObject->transform());
    events().dragThreshold = 0;
  }
  void TearDown() override { Screen::Reset(); }

  EventSystem& events() { return EventSystem::current(); }

  // A rectangle centred at (x, y) of the parent (pinned to its centre).
  static UIRect* Box(const char* name, Transform* parent, float x, float y, float w, float h, bool image = true) {
    GameObject* go = GameObject::Create(name, parent);
    auto* rt = go->AddComponent<UIRect>();
    rt->SetSizeDelta({w, h});
    rt->SetAnchoredPosition({x, y});
    if (image) go->AddComponent<Image>();
    return rt;
  }
  // Screen point of canvas coordinates (origin at the centre).
  static glm::vec2 At(float x, float y) { return {500 + x, 400 + y}; }

  Application app;
  GameObject* canvasObject = nullptr;
  Canvas* canvas = nullptr;
  UIRect* root = nullptr;
};

}  // namespace engine::testing
