// Draw calls a frame of the demo's screens take on the OpenGL ES painter:
// the first loading screen, the main window (from the packed game's bundles,
// sprites from its atlas) and the widget screen built by its script. Beside
// the draw calls, `min_batches` is the fewest the break rules allow (the
// distinct texture, material and clip states drawn, were the graphics drawn
// in any order); `ratio` is the one over the other, for the canvases' calls
// (`world_draw_calls`, one a world renderer or particle system, are apart). The time is one frame's
// paint at 360 x 640, read back. The world view is the main scene's world
// (camera, lit and skinned meshes, sprites, line, trail, particles) with the
// main window over it, as the player sees it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <boost/json.hpp>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/object_json.h"
#include "engine/assets/resources.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/io/screen.h"
#include "engine/render/gles3/gl_painter.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/ui_system.h"
#include "host/boot/boot_types.h"
#include "host/localization/local_components.h"
#include "host/localization/localization.h"
#include "host/ui/ui_widgets.h"
#include "lua/lua.h"

namespace {

constexpr int kW = 360, kH = 640;
const std::string kSource = OSTREL_DEMO_SOURCE, kGame = OSTREL_DEMO_GAME;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The demo's English texts as the active language.
void LoadEnglish() {
  ostrel::LanguageConfig config;
  config.Key = "en";
  auto lan = std::make_unique<ostrel::Language>(config, nullptr);
  std::istringstream table(ReadFile(kSource + "/tables/Text_en.txt"));
  std::string line;
  for (int n = 0; std::getline(table, line); ++n) {
    if (n < 2 || line.empty()) continue;  // the two header lines
    const auto a = line.find('\t'), b = line.find('\t', a + 1);
    lan->AddText(line.substr(a + 1, b - a - 1), line.substr(b + 1));
  }
  ostrel::Language* active = lan.get();
  ostrel::Localization::instance().AddLanguage(std::move(lan));
  ostrel::Localization::instance().set_activeLanguage(active);
}

engine::GameObject* GameCanvas() {
  auto* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::Canvas>();
  auto* scaler = canvas->AddComponent<engine::CanvasScaler>();
  scaler->uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {1080, 1920};
  scaler->matchWidthOrHeight = 1;
  return canvas;
}

// The main scene's "World" object (its references name the packed game's
// built-in resources), built live.
bool AddWorld() {
  engine::Resources::SetRoot(kGame + "/Resources");
  const std::string scene = kSource + "/Resources/Scenes/Main.scene";
  const boost::json::value data = boost::json::parse(ReadFile(scene));
  for (const auto& o : data.at("objects").as_array())
    if (o.at("name") == "World") {
      engine::Instantiate(*engine::LoadTemplate(boost::json::serialize(o), scene), nullptr);
      return true;
    }
  return false;
}

void BM_DemoScreenDrawCalls(benchmark::State& state) {
  const int screen = static_cast<int>(state.range(0));
  engine::ProcessReset::ResetAll();
  engine::RegisterUIComponents();
  gameplay::RegisterBootTypes();
  ostrel::RegisterLocalComponents();
  ostrel::RegisterUIWidgets();
  engine::Screen::SetResolution(kW, kH);
  LoadEnglish();
  {
    engine::Application app;
    engine::GameObject* canvas = GameCanvas();
    std::shared_ptr<engine::AssetBundle> atlas, ui;
    std::optional<ostrel::lua::LuaEnv> env;
    if (screen == 0) {
      const std::string prefab = kSource + "/Resources/UI/FirstLoadingUI.prefab";
      engine::Instantiate(*engine::LoadTemplate(ReadFile(prefab), prefab), canvas->transform());
    } else if (screen == 1 || screen == 3) {
      atlas = engine::AssetBundle::LoadFromFile(kGame + "/StreamingAssets/atlas/common", "atlas/common");
      if (atlas)
        if (auto a = atlas->LoadAsset<engine::SpriteAtlas>("Common")) engine::SpriteAtlasManager::Register(a);
      ui = engine::AssetBundle::LoadFromFile(kGame + "/StreamingAssets/ui/main", "ui/main");
      auto window = ui ? ui->LoadAsset<engine::GameObject>("MainWindow") : nullptr;
      if (!window) {
        state.SkipWithError("the packed demo's ui/main bundle has no MainWindow (build demo_game)");
        return;
      }
      engine::Instantiate(*window, canvas->transform());
      if (screen == 3 && !AddWorld()) {
        state.SkipWithError("the demo's main scene has no World object");
        return;
      }
    } else {
      const std::string prefab = kSource + "/bundles/ui/main/WidgetScreen.prefab";
      engine::GameObject* s = engine::Instantiate(*engine::LoadTemplate(ReadFile(prefab), prefab), canvas->transform());
      env.emplace();
      env->AddLoader([](std::string& name) -> std::optional<std::string> {
        std::string path = name;
        for (char& c : path)
          if (c == '.') c = '/';
        path = kSource + "/lua/" + path + ".lua";
        if (!std::filesystem::exists(path)) return std::nullopt;
        name = path;
        return ReadFile(path);
      });
      env->SetGlobal("screen", s);
      env->DoString(
          "require('demo.WidgetScreen').Build(screen, function(k) return ostrel.Localization.instance:GetText(k) end)");
    }
    for (int i = 0; i < 3; ++i) app.Step(1.0f / 30);
    engine::UISystem::current()->RebuildNow();
    engine::GlPainter painter(kW, kH);
    for (auto _ : state) {
      painter.Paint();
      benchmark::DoNotOptimize(painter.pixels());  // read back, as a screenshot is
    }
    const auto& st = painter.stats();
    state.counters["draw_calls"] = st.drawCalls;
    state.counters["min_batches"] = st.distinctStates;
    state.counters["ratio"] = st.distinctStates > 0 ? double(st.drawCalls - st.worldDrawCalls) / st.distinctStates : 0;
    state.counters["world_draw_calls"] = st.worldDrawCalls;
    state.counters["texture_breaks"] = st.textureBreaks;
    state.counters["clip_breaks"] = st.clipBreaks;
    state.counters["triangles"] = st.triangles;
    state.counters["material_breaks"] = st.materialBreaks;
    env.reset();
    engine::SpriteAtlasManager::Reset();
    if (ui) ui->Unload(true);
    if (atlas) atlas->Unload(true);
  }
  engine::Screen::Reset();
  engine::ProcessReset::ResetAll();
}
// 0 the first loading screen, 1 the main window, 2 the widget screen, 3 the world view.
BENCHMARK(BM_DemoScreenDrawCalls)->ArgName("screen")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
