// The OpenGL ES painter on llvmpipe: a 1080 x 1920 UI frame of 2,000 atlas
// sprites and 50 texts, beside a minimal GL ES program drawing the same
// 2,000 textured quads in one batch into the same target (four samples a
// pixel, resolved and read back, as the painter's pictures are); and text
// layout of 10,000 characters beside HarfBuzz shaping the same text alone.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <png.h>

#include <string>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/render/gles3/gl_context.h"
#include "engine/render/gles3/gl_painter.h"
#include "engine/render/gles3/text_layout.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"

namespace {

// Two pairs of benchmarks set an engine path beside a bare peer doing comparable work. The sprite
// pair shares one layout function, so the canvas and the hand-written GL program cover the same
// rectangles, and each iteration of the GL program ends with a pixel read-back. The text pair
// shares one generated string and one font holder, so the engine's layout and plain shaping start
// from equal input. Scene, shader and font setup stays outside the timed loops, which hold only
// the repeated work.
constexpr int kW = 1080, kH = 1920, kSprites = 2000, kTexts = 50;

// Spreads quad i over the target by multiplying and wrapping, so the layout is the same on every
// run. Wrapping 80 short of each edge leaves room for the largest size, 72 x 66, so no quad
// crosses the border. For i = 30: x = 1110 % 1000 = 110, y = 1590, w = 40, h = 30 + 2 * 6 = 42.
void Cell(int i, float& x, float& y, float& w, float& h) {
  x = static_cast<float>((i * 37) % (kW - 80));
  y = static_cast<float>((i * 53) % (kH - 80));
  w = 40.0f + static_cast<float>(i % 5) * 8;
  h = 30.0f + static_cast<float>(i % 7) * 6;
}

// A 64 x 64 page of four flat-coloured 32 x 32 sprites, as PNG bytes.
std::string PagePng() {
  std::vector<unsigned char> rgba(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      unsigned char* p = &rgba[(y * 64 + x) * 4];
      // Quadrant number 0 to 3, left to right and then down: pixel (40, 10) gives 0 * 2 + 1 = 1.
      // At most 60 * 3 = 180 goes into a channel, so the byte casts lose nothing.
      const int k = (y / 32) * 2 + x / 32;
      p[0] = static_cast<unsigned char>(60 * k);
      p[1] = 180;
      p[2] = static_cast<unsigned char>(255 - 60 * k);
      p[3] = 255;
    }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = img.height = 64;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes into a string
  // of that size and sets size to the bytes really written, to which the string is then cut.
  png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Builds one canvas whose first 2,000 children are images and whose last 50 are texts, steps and
// rebuilds it once, then times nothing but repeated painting of that unchanged scene.
void BM_GlPaintCanvas(benchmark::State& state) {
  engine::Screen::SetResolution(kW, kH);
  engine::Application app;
  auto page = std::make_shared<engine::Texture2D>("Page", 64, 64, PagePng());
  auto atlas = std::make_shared<engine::SpriteAtlas>("Bench", page);
  for (int k = 0; k < 4; ++k) atlas->AddSprite("s" + std::to_string(k), {(k % 2) * 32.0f, (k / 2) * 32.0f, 32, 32});
  engine::SpriteAtlasManager::Register(atlas);
  engine::GameObject* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::Canvas>();
  for (int i = 0; i < kSprites + kTexts; ++i) {
    engine::GameObject* go = engine::GameObject::Create("g", canvas->transform());
    auto* rt = go->AddComponent<engine::UIRect>();
    float x, y, w, h;
    // Texts wrap round to the first cells, so text 2000 lies over sprite 0, and being created
    // later it follows it among the canvas's children.
    Cell(i % kSprites, x, y, w, h);
    rt->SetSizeDelta({i < kSprites ? w : 300.0f, h});
    // Turns the cell's lower corner into an offset of its centre from the canvas centre: x = 0
    // with w = 40 gives 20 - 540 = -520. Texts use the cell's own w here, not their 300.
    rt->SetAnchoredPosition({x + w / 2 - kW / 2.0f, y + h / 2 - kH / 2.0f});
    if (i < kSprites) {
      auto* img = go->AddComponent<engine::Image>();
      // Neighbours cycle through the four sprites, but all of these come from one page. The image
      // gets a raw pointer; the local atlas keeps the sprite alive.
      img->SetSprite(atlas->sprites()[i % 4].get());
    } else {
      auto* t = go->AddComponent<engine::Text>();
      t->SetText("Label number " + std::to_string(i));
      t->fontSize = 18;
    }
  }
  app.Step(1.0f / 30);
  engine::UISystem::current()->RebuildNow();
  engine::GlPainter painter(kW, kH);
  for (auto _ : state) {
    painter.Paint();
    benchmark::DoNotOptimize(painter.pixels());
  }
  state.counters["draw_calls"] = painter.stats().drawCalls;
  // The atlas registry and the screen size are static state that would otherwise carry over into
  // the next benchmark in this process.
  engine::SpriteAtlasManager::Reset();
  engine::Screen::Reset();
}
BENCHMARK(BM_GlPaintCanvas)->Unit(benchmark::kMillisecond);

GLuint Shader(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

// Target, program, texture and vertex layout are set up once; each iteration then uploads the
// geometry, draws it with one call, resolves the samples and reads the picture back.
void BM_GlOneBatchOfQuads(benchmark::State& state) {
  engine::GlContext::MakeCurrent();
  GLuint fbo[2], rb[2];
  glGenFramebuffers(2, fbo);
  glGenRenderbuffers(2, rb);
  for (int k = 0; k < 2; ++k) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[k]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[k]);
    // The first target has four samples a pixel and is drawn into. The second has none and
    // receives the resolved picture, since GL ES cannot read pixels from a multisampled
    // framebuffer.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, k == 0 ? 4 : 0, GL_RGBA8, kW, kH);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[k]);
  }
  GLuint program = glCreateProgram();
  // The shader repeats the target size as literals, so they must change together with kW and kH.
  // Pixel (0, 0) maps to (-1, -1) and (540, 960) to the middle.
  glAttachShader(program, Shader(GL_VERTEX_SHADER, R"(#version 300 es
layout(location = 0) in vec2 p; layout(location = 1) in vec2 t; out vec2 v;
void main() { v = t; gl_Position = vec4(p / vec2(1080.0, 1920.0) * 2.0 - 1.0, 0.0, 1.0); })"));
  glAttachShader(program, Shader(GL_FRAGMENT_SHADER, R"(#version 300 es
precision mediump float; uniform sampler2D s; in vec2 v; out vec4 o; void main() { o = texture(s, v); })"));
  glLinkProgram(program);
  // The fill covers alpha too, so the quads are translucent and blending has real work to do.
  std::vector<unsigned char> texels(64 * 64 * 4, 200);
  GLuint tex;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // The minifying filter below reads mip levels; without them the texture would be incomplete and
  // sample as black.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  std::vector<float> verts;
  std::vector<unsigned short> idx;
  for (int i = 0; i < kSprites; ++i) {
    float x, y, w, h;
    Cell(i, x, y, w, h);
    const float u = (i % 2) * 0.5f, t = (i % 4 / 2) * 0.5f;
    // Four vertices a quad: the last one starts at 1999 * 4 = 7996, well within 16 bits. Beyond
    // 16,384 quads the indices would wrap.
    const unsigned short b = static_cast<unsigned short>(i * 4);
    verts.insert(verts.end(), {x, y, u, t, x, y + h, u, t + 0.5f, x + w, y + h, u + 0.5f, t + 0.5f, x + w, y, u + 0.5f, t});
    idx.insert(idx.end(), {b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2), b,
                           static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 3)});
  }
  GLuint vao, buffers[2];
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  // The vertex array object records the index buffer binding and, at each attribute pointer call,
  // the array buffer then bound. That is why it is bound first, and why the loop can refill both
  // buffers without setting the attributes again.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
  std::vector<unsigned char> pixels(size_t(kW) * kH * 4);
  glViewport(0, 0, kW, kH);
  glUseProgram(program);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  for (auto _ : state) {
    // Needed in every iteration, because the previous one ended with the resolve target bound.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[0]);
    glClear(GL_COLOR_BUFFER_BIT);
    // Streamed every frame, as a UI batch is.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * 4), verts.data(), GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 2), idx.data(), GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_SHORT, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[1]);
    glBlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo[1]);
    // Reading back makes the iteration wait until the frame is really drawn; otherwise the loop
    // could time little more than the queuing of commands.
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vao);
  glDeleteTextures(1, &tex);
  glDeleteProgram(program);
  glDeleteRenderbuffers(2, rb);
  glDeleteFramebuffers(2, fbo);
}
BENCHMARK(BM_GlOneBatchOfQuads)->Unit(benchmark::kMillisecond);

std::string TenThousandCharacters() {
  const std::string words = "The quick brown fox jumps over the lazy dog while the village sleeps. ";
  std::string s;
  while (s.size() < 10000) s += words;
  // The sentence is 70 bytes, so 143 copies give 10,010 and the last 10 are cut. The text is plain
  // ASCII, so bytes and characters count the same.
  s.resize(10000);
  return s;
}

struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Face() {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, OSTREL_DEFAULT_FONT, 0, &face);
  }
  ~Face() {
    // The face goes before its library, because closing the library also destroys the faces still
    // open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
};

void BM_TextLayout(benchmark::State& state) {
  Face f;
  const std::string text = TenThousandCharacters();
  engine::TextLayout layout;
  layout.SetFaces(&f.face, 1);
  engine::TextLayoutOptions o;
  o.pixelSize = 18;
  o.width = 1000;
  // Kept outside the loop, so every iteration lays out into the same result object.
  engine::TextLayoutResult out;
  for (auto _ : state) {
    layout.Layout(text, o, out);
    benchmark::DoNotOptimize(out.glyphs.data());
  }
}
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMicrosecond);

void BM_HarfBuzzShapeOnly(benchmark::State& state) {
  Face f;
  const std::string text = TenThousandCharacters();
  // Sizes are in 1/64 point, and at 72 dpi a point is a pixel, so this is the 18 pixels of the
  // layout benchmark. It must come before the HarfBuzz font is made, which takes its scale from
  // the face.
  FT_Set_Char_Size(f.face, 0, 18 * 64, 72, 72);
  hb_font_t* font = hb_ft_font_create_referenced(f.face);
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    // Clearing the buffer also drops its direction, script and language, and shaping needs a
    // direction, so they are guessed again each time.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
  }
  hb_buffer_destroy(buffer);
  // Drops the font's own reference to the face before f closes it.
  hb_font_destroy(font);
}
BENCHMARK(BM_HarfBuzzShapeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
