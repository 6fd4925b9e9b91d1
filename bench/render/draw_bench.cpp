// Frames per second of a canvas of 500 images and 100 texts drawn off-screen,
// beside cairo filling the same 500 rectangles directly (the limit: no
// hierarchy walk, no meshes, no text). The second form draws the images from
// an atlas page and half the texts in Chinese (glyphs from the fallback font).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <fstream>
#include <string>

#include "engine/assets/asset_types.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/render/draw/ui_painter.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"

namespace {

// Compares painting a full UI canvas off-screen with filling the same rectangles through cairo
// alone. Cell gives both benchmarks their positions and sizes, so they cover the same areas, and
// both use the same colours for the plain images. The canvas benchmark builds its objects, runs
// one step and a rebuild, and only then times repeated Paint calls on the unchanged scene. It also
// resets the global atlas and screen state at the end, because it runs once for each argument.
constexpr int kW = 1080, kH = 1920, kImages = 500, kTexts = 100;

// Rectangle i of the grid both benchmarks draw: x, y (from the lower left), w, h.
void Cell(int i, float& x, float& y, float& w, float& h) {
  // The ranges leave 80 pixels free, more than the largest cell of 72 by 66, so every rectangle
  // lies inside the canvas. Cell 30 has x = 1110 % 1000 = 110 and y = 1590.
  x = static_cast<float>((i * 37) % (kW - 80));
  y = static_cast<float>((i * 53) % (kH - 80));
  w = 40.0f + static_cast<float>(i % 5) * 8;
  h = 30.0f + static_cast<float>(i % 7) * 6;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an empty
  // string, not an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The demo's atlas, stored as pack stores it.
std::shared_ptr<engine::SpriteAtlas> Atlas() {
  const std::string dir = std::string(OSTREL_DEMO_SOURCE) + "/bundles/atlas/common/";
  return std::dynamic_pointer_cast<engine::SpriteAtlas>(engine::BuildAsset(
      "SpriteAtlas",
      engine::PackSpriteAtlas(ReadFile(dir + "Common.spriteatlas"), ReadFile(dir + "Common.png"), "Common"),
      "Common", "Common"));
}

void BM_PaintCanvas(benchmark::State& state) {
  const bool atlasAndChinese = state.range(0) == 1;
  engine::Screen::SetResolution(kW, kH);
  engine::Application app;
  // This pointer has to live through the loop: the images are handed raw pointers to its sprites.
  auto atlas = Atlas();
  engine::SpriteAtlasManager::Register(atlas);
  engine::GameObject* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::Canvas>();
  for (int i = 0; i < kImages + kTexts; ++i) {
    engine::GameObject* go = engine::GameObject::Create("g", canvas->transform());
    auto* rt = go->AddComponent<engine::UIRect>();
    float x, y, w, h;
    // Numbers 0 to 499 are images and 500 to 599 texts; the modulo puts text 500 on cell 0, over
    // image 0.
    Cell(i % kImages, x, y, w, h);
    rt->SetSizeDelta({w, h});
    // Turns the lower-left corner into the rectangle's centre measured from the canvas centre:
    // cell 0, 40 by 30 at the origin, goes to (-520, -945).
    rt->SetAnchoredPosition({x + w / 2 - kW / 2.0f, y + h / 2 - kH / 2.0f});
    if (i < kImages) {
      auto* img = go->AddComponent<engine::Image>();
      img->SetColor({(i % 3) / 2.0f, 0.5f, 1.0f, 0.8f});
      // Goes round the atlas's sprites in turn; the modulo needs at least one sprite.
      if (atlasAndChinese) img->SetSprite(atlas->sprites()[i % atlas->sprites().size()].get());
    } else {
      auto* t = go->AddComponent<engine::Text>();
      // && binds tighter than ?:, so in the second form the odd numbers get the Chinese label and
      // the even ones stay Latin.
      t->SetText((atlasAndChinese && i % 2 ? "标签 " : "Label ") + std::to_string(i));
      t->fontSize = 18;
    }
  }
  app.Step(1.0f / 30);
  // Done before the loop so that the rebuild after setup is not timed as painting.
  engine::UISystem::current()->RebuildNow();
  engine::UIPainter painter(kW, kH);
  for (auto _ : state) {
    painter.Paint();
    benchmark::DoNotOptimize(painter.pixels());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  engine::SpriteAtlasManager::Reset();
  engine::Screen::Reset();
}
BENCHMARK(BM_PaintCanvas)->ArgName("atlas_and_chinese")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CairoFillsTheSameRectangles(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    // Opaque black covers the previous frame; without it the translucent rectangles would build up
    // from pass to pass.
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    for (int i = 0; i < kImages; ++i) {
      float x, y, w, h;
      Cell(i, x, y, w, h);
      cairo_set_source_rgba(cr, (i % 3) / 2.0, 0.5, 1.0, 0.8);
      // Cairo's y runs down from the top while Cell counts from the bottom, so cell 0 has its top
      // edge at 1920 - 0 - 30 = 1890.
      cairo_rectangle(cr, x, kH - y - h, w, h);
      cairo_fill(cr);
    }
    // Finishes pending drawing before the pixel memory is read directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFillsTheSameRectangles)->Unit(benchmark::kMillisecond);

}  // namespace
