// The demo's widget screen as the program shows it: its template, its script
// and its English texts, drawn by the cairo painter and compared with
// golden/list_screen.png. OSTREL_UPDATE_GOLDEN=1 rewrites the reference
// (check it by eye).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/assets/object_json.h"
#include "engine/base/clock.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/io/screen.h"
#include "engine/render/draw/ui_painter.h"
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
#include "host/ui/ui_widgets.h"
#include "lua/lua.h"

namespace ostrel {
namespace {

constexpr int kW = 540, kH = 960;
const std::string kDemo = std::string(OSTREL_SOURCE_DIR) + "/games/demo";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pixels differing by more than the tolerance in any channel; -1 without a
// reference of the same size.
int PixelsOver(const engine::UIPainter& p, const std::string& path, int tolerance) {
  cairo_surface_t* ref = cairo_image_surface_create_from_png(path.c_str());
  int over = -1;
  if (cairo_surface_status(ref) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(ref) == p.width() &&
      cairo_image_surface_get_height(ref) == p.height()) {
    cairo_surface_flush(ref);
    over = 0;
    const unsigned char* a = cairo_image_surface_get_data(ref);
    const int sa = cairo_image_surface_get_stride(ref);
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        for (int c = 0; c < 4; ++c)
          if (std::abs(a[y * sa + x * 4 + c] - p.pixels()[y * p.stride() + x * 4 + c]) > tolerance) {
            ++over;
            break;
          }
  }
  cairo_surface_destroy(ref);
  return over;
}

class ListScreenGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ProcessReset::ResetAll();
    engine::RegisterUIComponents();
    RegisterLocalComponents();
    RegisterUIWidgets();
    engine::Screen::SetResolution(kW, kH);
    engine::Screen::SetSafeArea({0, 20, kW, kH - 40});  // a notch and a gesture bar
    engine::LocalClock::SetFixed(1'700'000'000'000);
    LoadEnglish();
  }
  void TearDown() override { engine::ProcessReset::ResetAll(); }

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
  auto* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::Canvas>();
  auto* scaler = canvas->AddComponent<engine::CanvasScaler>();
  scaler->uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {1080, 1920};
  scaler->matchWidthOrHeight = 1;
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

  engine::UIPainter painter(kW, kH);
  painter.Paint();
  const std::string path = std::string(OSTREL_SOURCE_DIR) + "/tests/host/ui/golden/list_screen.png";
  if (const char* u = std::getenv("OSTREL_UPDATE_GOLDEN"); u && *u == '1') painter.WritePng(path);
  const int over = PixelsOver(painter, path, 40);
  ASSERT_GE(over, 0) << "no reference picture of " << kW << "x" << kH << " at " << path;
  // A few pixels of glyph edges may move with another font hinting.
  EXPECT_LE(over, kW * kH / 200) << over << " pixels differ";
  if (over > kW * kH / 200) {
    std::filesystem::create_directories(std::string(OSTREL_BINARY_DIR) + "/test-tmp");
    painter.WritePng(std::string(OSTREL_BINARY_DIR) + "/test-tmp/list_screen.actual.png");
  }

  // The screen answers the pointer: tapping the first row reads its badge,
  // dragging over the rows scrolls the list.
  auto& events = engine::EventSystem::current();
  events.PointerDown({270, 653});
  events.PointerUp({270, 653});
  EXPECT_EQ(env.Eval<int>("return ui.tree:GetCount('list')"), 428);
  events.PointerDown({270, 500});
  for (int i = 1; i <= 10; ++i) {
    events.PointerMove({270, 500 + 20.0f * i});
    app.Step(1.0f / 30);
  }
  events.PointerUp({270, 700});
  app.Step(1.0f / 30);
  EXPECT_GT(screen->transform()->Find("Safe/List/Content")->gameObject()->GetComponent<engine::UIRect>()->anchoredPosition().y,
            300);
}

}  // namespace
}  // namespace ostrel
