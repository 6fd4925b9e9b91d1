// The demo's widget screen and list screen as the program shows them on a
// 360 x 640 phone: their templates, the widget screen's script and English
// texts, drawn by the OpenGL ES painter and compared with golden/*.png.
// OSTREL_UPDATE_GOLDEN=1 rewrites the references (check them by eye).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/assets/asset_reference.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/object_json.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/base/clock.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/io/screen.h"
#include "engine/render/gles3/gl_painter.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/ui_system.h"
#include "host/localization/local_components.h"
#include "host/localization/localization.h"
#include "host/ui/infinity_list.h"
#include "host/ui/popup_mask.h"
#include "host/ui/ui_widgets.h"
#include "lua/lua.h"
#include "tests/support/png_pixels.h"

namespace ostrel {
namespace {

constexpr int kW = 360, kH = 640;
// Screen pixels of a point given on a 540 x 960 screen (the same canvas units).
constexpr float kScale = kW / 540.0f;
glm::vec2 At(float x, float y) { return {x * kScale, y * kScale}; }
const std::string kDemo = std::string(OSTREL_SOURCE_DIR) + "/games/demo";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ListScreenGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ProcessReset::ResetAll();
    engine::RegisterUIComponents();
    RegisterLocalComponents();
    RegisterUIWidgets();
    RegisterUITypes();
    engine::Screen::SetResolution(kW, kH);
    engine::Screen::SetSafeArea({0, 20 * kScale, kW, kH - 40 * kScale});  // a notch and a gesture bar
    engine::LocalClock::SetFixed(1'700'000'000'000);
    LoadEnglish();
  }
  void TearDown() override {
    engine::SpriteAtlasManager::Reset();
    engine::ProcessReset::ResetAll();
  }

  // Paints the screen and compares it with golden/NAME.png under the goldens' rule.
  void ExpectGolden(const std::string& name) {
    engine::GlPainter painter(kW, kH);
    painter.Paint();
    const std::string path = std::string(OSTREL_SOURCE_DIR) + "/tests/host/ui/golden/" + name + ".png";
    if (const char* u = std::getenv("OSTREL_UPDATE_GOLDEN"); u && *u == '1') painter.WritePng(path);
    const auto d = testing::Compare(testing::FromArgb(painter.pixels(), kW, kH, painter.stride()), testing::ReadPng(path));
    ASSERT_TRUE(d.sameSize) << "no reference picture of " << kW << "x" << kH << " at " << path;
    EXPECT_TRUE(d.Acceptable(kW * kH)) << name << ": " << d.over << " pixels differ, by up to " << d.worst;
    if (!d.Acceptable(kW * kH)) {
      std::filesystem::create_directories(std::string(OSTREL_BINARY_DIR) + "/test-tmp");
      painter.WritePng(std::string(OSTREL_BINARY_DIR) + "/test-tmp/" + name + ".actual.png");
    }
  }

  // The game's canvas: scaled from 1080 x 1920 by height.
  static engine::GameObject* GameCanvas() {
    auto* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    auto* scaler = canvas->AddComponent<engine::CanvasScaler>();
    scaler->uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1080, 1920};
    scaler->matchWidthOrHeight = 1;
    return canvas;
  }

  // The demo's English text table as the active language.
  void LoadEnglish() {
    LanguageConfig config;
    config.Key = "en";
    auto lan = std::make_unique<Language>(config, nullptr);
    std::istringstream table(ReadFile(kDemo + "/tables/Text_en.txt"));
    std::string line;
    for (int n = 0; std::getline(table, line); ++n) {
      if (n < 2 || line.empty()) continue;  // the two header lines
      const auto a = line.find('\t'), b = line.find('\t', a + 1);
      lan->AddText(line.substr(a + 1, b - a - 1), line.substr(b + 1));
    }
    Language* active = lan.get();
    Localization::instance().AddLanguage(std::move(lan));
    Localization::instance().set_activeLanguage(active);
  }

  engine::Application app;
};

TEST_F(ListScreenGoldenTest, TheWidgetScreenAsTheDemoShowsIt) {
  auto* canvas = GameCanvas();
  const std::string prefab = kDemo + "/bundles/ui/main/WidgetScreen.prefab";
  auto tpl = engine::LoadTemplate(ReadFile(prefab), prefab);
  engine::GameObject* screen = engine::Instantiate(*tpl, canvas->transform());
  ASSERT_NE(screen, nullptr);

  lua::LuaEnv env;
  env.AddLoader([](std::string& name) -> std::optional<std::string> {
    std::string path = name;
    for (char& c : path)
      if (c == '.') c = '/';
    path = kDemo + "/lua/" + path + ".lua";
    if (!std::filesystem::exists(path)) return std::nullopt;
    name = path;
    return ReadFile(path);
  });
  env.SetGlobal("screen", screen);
  env.DoString(
      "ui = require('demo.WidgetScreen').Build(screen, function(k) return ostrel.Localization.instance:GetText(k) end)");
  for (int i = 0; i < 3; ++i) app.Step(1.0f / 30);
  engine::UISystem::current()->RebuildNow();

  // A few facts the picture shows.
  auto* list = screen->transform()->Find("Safe/List/Content")->gameObject()->GetComponent<DynamicInfinityListRenderer>();
  EXPECT_EQ(list->GetDataProvider().size(), 1000u);
  EXPECT_EQ(list->rendererCount(), 9);
  EXPECT_EQ(screen->transform()->Find("Safe/Countdown/Time")->gameObject()->GetComponent<engine::Text>()->text, "05:00");
  EXPECT_EQ(env.Eval<int>("return ui.tree:GetCount('list')"), 429);

  ExpectGolden("list_screen");

  // The screen answers the pointer: tapping the first row reads its badge,
  // dragging over the rows scrolls the list.
  auto& events = engine::EventSystem::current();
  events.PointerDown(At(270, 653));
  events.PointerUp(At(270, 653));
  EXPECT_EQ(env.Eval<int>("return ui.tree:GetCount('list')"), 428);
  events.PointerDown(At(270, 500));
  for (int i = 1; i <= 10; ++i) {
    events.PointerMove(At(270, 500 + 20.0f * i));
    app.Step(1.0f / 30);
  }
  events.PointerUp(At(270, 700));
  app.Step(1.0f / 30);
  EXPECT_GT(screen->transform()->Find("Safe/List/Content")->gameObject()->GetComponent<engine::UIRect>()->anchoredPosition().y,
            300);
}

// The list screen as a player first sees it after tapping Start: the
// window's template with its atlas sprites, six pooled rows labelled as its
// script labels them, and the guide mask darkening all but the Back button.
TEST_F(ListScreenGoldenTest, TheListWindowWithItsGuideAsTheDemoShowsIt) {
  const std::string atlasDir = kDemo + "/bundles/atlas/common/";
  auto atlas = std::dynamic_pointer_cast<engine::SpriteAtlas>(engine::BuildAsset(
      "SpriteAtlas", engine::PackSpriteAtlas(ReadFile(atlasDir + "Common.spriteatlas"), ReadFile(atlasDir + "Common.png"), "Common"),
      "Common", "Common"));
  ASSERT_TRUE(atlas);
  engine::SpriteAtlasManager::Register(atlas);
  // The templates' sprites come from this atlas, their clips from the sources.
  auto previous = engine::AssetReferences::SetResolver(
      [&](const std::string& bundle, const std::string& asset, const engine::AssetType&, std::string_view,
          std::string& error) {
        engine::AssetReferences::Resolved r;
        const std::string clip = kDemo + "/bundles/ui/main/" + asset + ".anim";
        if (bundle == "atlas/common" && asset == "Common")
          r.asset = atlas;
        else if (bundle == "ui/main" && std::filesystem::exists(clip))
          r.asset = engine::BuildAsset("AnimationClip", ReadFile(clip), clip, asset);
        else
          error = "not in the demo's sources";
        return r;
      });
  auto* canvas = GameCanvas();
  const std::string window = kDemo + "/bundles/ui/main/ListWindow.prefab", row = kDemo + "/bundles/ui/list/Row.prefab";
  engine::GameObject* screen = engine::Instantiate(*engine::LoadTemplate(ReadFile(window), window), canvas->transform());
  auto rowTemplate = engine::LoadTemplate(ReadFile(row), row);
  engine::AssetReferences::SetResolver(std::move(previous));
  ASSERT_NE(screen, nullptr);
  for (int i = 1; i <= 6; ++i) {
    engine::GameObject* r = engine::Instantiate(*rowTemplate, screen->transform()->Find("Panel/Rows"));
    r->transform()->Find("Label")->gameObject()->GetComponent<engine::Text>()->SetText(
        "Row " + std::to_string(i) + " (visit 1)");
  }
  for (int i = 0; i < 3; ++i) app.Step(1.0f / 30);
  engine::UISystem::current()->RebuildNow();
  ExpectGolden("list_window");
}

}  // namespace
}  // namespace ostrel
