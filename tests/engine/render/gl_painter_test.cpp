// The OpenGL ES painter's own behaviour: how graphics share draw calls,
// stencil masks for turned rectangles, wrapped text and glyph meshes that
// components change before drawing.
#include "engine/render/gles3/gl_painter.h"

#include <gtest/gtest.h>

#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/shader.h"
#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/runtime/application.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/particle_system.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/runtime/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "tests/support/png_pixels.h"

namespace engine {
namespace {

constexpr int kGlW = 160, kGlH = 120;

uint32_t GlPixel(const Painter& p, int x, int y) {
  uint32_t v;
  std::memcpy(&v, p.pixels() + (p.height() - 1 - y) * p.stride() + x * 4, 4);
  return v;
}

// Lit pixels in a column range, anywhere up the picture.
int LitIn(const Painter& p, int x0, int x1) {
  int n = 0;
  for (int y = 0; y < p.height(); ++y)
    for (int x = x0; x < x1; ++x) n += (GlPixel(p, x, y) & 0xFFFFFF) != 0;
  return n;
}

// Moves every vertex of its object's mesh right.
class ShiftRight : public Component, public MeshModifier {
 public:
  float by = 0;
  void ModifyMesh(MeshBuilder& mesh) override {
    for (UIVertex& v : mesh.mutableVertices()) v.position.x += by;
  }
};

class GlPainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetResolution(kGlW, kGlH);
    canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
  }
  void TearDown() override { Screen::Reset(); }
  template <class G = Image>
  G* Box(GameObject* parent, float x, float y, float w, float h, glm::vec4 color) {
    GameObject* go = GameObject::Create("box", parent->transform());
    auto* rt = go->AddComponent<UIRect>();
    rt->SetSizeDelta({w, h});
    rt->SetAnchoredPosition({x, y});
    G* g = go->AddComponent<G>();
    g->SetColor(color);
    return g;
  }
  void Draw() {
    app.Step(1.0f / 30);
    UISystem::current()->RebuildNow();
    painter.Paint();
  }
  Application app;
  GameObject* canvas = nullptr;
  GlPainter painter{kGlW, kGlH};
};

TEST_F(GlPainterTest, GraphicsShareADrawCallUntilTextureOrClipChanges) {
  for (int i = 0; i < 50; ++i) Box(canvas, -70.0f + i * 2.5f, 0, 4, 4, {1, 1, 1, 1});
  Draw();
  EXPECT_EQ(painter.stats().drawCalls, 1);
  EXPECT_EQ(painter.stats().triangles, 100);
  // Plain boxes sample the glyph page's white block: a text between them
  // joins their batch.
  Text* t = Box<Text>(canvas, 0, 30, 100, 30, {1, 1, 1, 1});
  t->SetText("Hi");
  Box(canvas, 0, -40, 10, 10, {1, 0, 0, 1});
  Draw();
  EXPECT_EQ(painter.stats().drawCalls, 1);
  EXPECT_EQ(painter.stats().distinctStates, 1);
  // A picture between them draws from its own texture: the batch breaks twice,
  // for two states that another order of drawing would batch in two calls.
  auto* raw = Box<RawImage>(canvas, 40, 30, 10, 10, {1, 1, 1, 1});
  auto picture = std::make_shared<Texture2D>("picture", 2, 2, ostrel::testing::EncodePng(2, 2, std::vector<unsigned char>(16, 255)));
  raw->texture = picture.get();
  raw->transform()->SetSiblingIndex(50);  // after the boxes, before the text
  Draw();
  EXPECT_EQ(painter.stats().drawCalls, 3);
  EXPECT_EQ(painter.stats().textureBreaks, 2);
  EXPECT_EQ(painter.stats().distinctStates, 2);
  // A mask begins and ends a clip.
  Image* masked = Box(canvas, 50, -40, 10, 10, {0, 1, 0, 1});
  masked->gameObject()->AddComponent<RectMask>();
  Draw();
  EXPECT_EQ(painter.stats().clipBreaks, 2);
}

TEST_F(GlPainterTest, ATurnedMaskClipsThroughTheStencil) {
  Image* mask = Box(canvas, 0, 0, 60, 60, {0, 0, 0, 0});
  mask->gameObject()->AddComponent<RectMask>();
  mask->transform()->SetLocalEulerAngles({0, 0, 45});
  Box(mask->gameObject(), 0, 0, 200, 200, {1, 1, 0, 1});
  Box(canvas, 60, 40, 10, 10, {0, 0, 1, 1});  // after the mask: not clipped
  Draw();
  const int cx = kGlW / 2, cy = kGlH / 2;
  EXPECT_EQ(GlPixel(painter, cx, cy), 0xFFFFFF00u);
  EXPECT_EQ(GlPixel(painter, cx + 38, cy), 0xFFFFFF00u);       // inside the diamond's tip (42 px)
  EXPECT_EQ(GlPixel(painter, cx + 28, cy + 28), 0xFF000000u);  // the square's corner, outside the diamond
  EXPECT_EQ(GlPixel(painter, cx + 60, cy + 40), 0xFF0000FFu);
}

TEST_F(GlPainterTest, TextWrapsInItsBoxAndItsGlyphMeshCanBeChanged) {
  Text* t = Box<Text>(canvas, -40, 0, 70, 100, {1, 1, 1, 1});
  t->SetText("wrap these words");
  t->fontSize = 16;
  Draw();
  EXPECT_EQ(LitIn(painter, kGlW / 2, kGlW), 0) << "wrapped inside its 70-pixel box";
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  Draw();
  EXPECT_GT(LitIn(painter, kGlW / 2, kGlW), 20) << "one line past the box";
  t->horizontalOverflow = HorizontalWrapMode::Wrap;
  auto* shift = t->gameObject()->AddComponent<ShiftRight>();
  shift->by = 80;
  Draw();
  EXPECT_EQ(LitIn(painter, 0, kGlW / 2), 0);
  EXPECT_GT(LitIn(painter, kGlW / 2, kGlW), 20);
  shift->SetEnabled(false);
  Draw();
  EXPECT_EQ(LitIn(painter, kGlW / 2, kGlW), 0) << "a disabled modifier leaves the mesh";
}

// Colour tags colour their characters (a name or #RRGGBB[AA], nested, the
// text's alpha on top); other tags are hidden.
TEST_F(GlPainterTest, ColourTagsColourTheirCharacters) {
  Text* t = Box<Text>(canvas, 0, 0, 150, 60, {1, 1, 1, 1});
  t->fontSize = 40;
  t->alignment = TextAnchor::MiddleLeft;
  t->SetText("<color=#FF0000>HH<color=blue>H</color></color><b>H</b>");
  Draw();
  int red = 0, blue = 0, white = 0;
  for (int y = 0; y < kGlH; ++y)
    for (int x = 0; x < kGlW; ++x) {
      const uint32_t p = GlPixel(painter, x, y);
      red += p == 0xFFFF0000u;
      blue += p == 0xFF0000FFu;
      white += p == 0xFFFFFFFFu;
    }
  // Four H's: two red, one blue, one white (anti-aliased edges aside).
  EXPECT_GT(blue, 50);
  EXPECT_NEAR(white, blue, blue / 4) << "the last letter in the text's colour";
  EXPECT_NEAR(red, 2 * blue, blue / 2) << red << " red, " << blue << " blue";
}

// Graphics draw with their material's shader and values; consecutive
// graphics share a batch only while they share the material.
TEST_F(GlPainterTest, MaterialsChooseTheShaderAndItsValues) {
  Material red(Shader::Find("Unlit/Color"));
  red.SetColor("_Color", {1, 0, 0, 1});
  Material ice(Shader::Find("Effects/Freeze"));
  ice.SetFloat("_xiosan", 1);
  Material additive(Shader::Find("Particles/Additive"));
  additive.SetColor("_TintColor", {0.5f, 0.5f, 0.5f, 1});
  Material broken("Broken", "No/Such Shader", {});
  struct Case {
    Material* material;
    glm::vec4 color;
    float x;
    uint32_t want;
  };
  const Case cases[] = {
      {&red, {1, 1, 1, 1}, -60, 0xFFFF0000u},     // the shader's colour, not the vertex's
      {&ice, {1, 1, 1, 1}, -30, 0xFFA8F5FFu},     // white turned to ice
      {&broken, {1, 1, 1, 1}, 0, 0xFFFF00FFu},    // the error shader's magenta
      {nullptr, {0, 0, 1, 1}, 30, 0xFF0000FFu},   // no material: the default look
  };
  for (const Case& c : cases) Box(canvas, c.x, 0, 20, 20, c.color)->SetMaterial(c.material);
  // Additive green over red makes yellow.
  Box(canvas, 60, 0, 20, 20, {1, 0, 0, 1});
  Box(canvas, 60, 0, 20, 20, {0, 1, 0, 1})->SetMaterial(&additive);
  Draw();
  for (const Case& c : cases) {
    const uint32_t got = GlPixel(painter, kGlW / 2 + static_cast<int>(c.x), kGlH / 2);
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.want >> shift) & 0xFF), 3)
          << std::hex << got << " for the box at " << std::dec << c.x;
  }
  EXPECT_EQ(GlPixel(painter, kGlW / 2 + 60, kGlH / 2), 0xFFFFFF00u);
  EXPECT_EQ(painter.stats().drawCalls, 5) << "each material starts a batch; the two plain boxes share one";
  // A changed value is sent again.
  red.SetColor("_Color", {0, 1, 0, 1});
  Draw();
  EXPECT_EQ(GlPixel(painter, kGlW / 2 - 60, kGlH / 2), 0xFF00FF00u);
}

// A camera renders what it sees into its target texture; a raw image shows
// the texture; copies go through a material (the blur softens an edge); a
// capture takes the screen as drawn.
TEST_F(GlPainterTest, RenderTexturesCamerasAndCopies) {
  GameObject* eye = GameObject::Create("Eye");
  Camera* cam = eye->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 60;
  eye->transform()->SetPosition({0, 0, -10});
  GameObject* seen = GameObject::Create("Seen");
  Canvas* sc = seen->AddComponent<Canvas>();
  sc->renderMode = RenderMode::ScreenSpaceCamera;
  sc->worldCamera = cam;
  sc->planeDistance = 5;
  Box(seen, -40, 0, 80, 120, {1, 0, 0, 1});  // the left half red
  RenderTexture rt(kGlW / 2, kGlH / 2);
  cam->targetTexture = &rt;
  // The overlay (drawn last) shows the texture over the right half.
  RawImage* shown = Box<RawImage>(canvas, 40, 0, 80, 120, {1, 1, 1, 1});
  shown->texture = &rt;
  // An enabled camera draws into its texture every frame, before the screen.
  Draw();
  EXPECT_EQ(rt.drawCount(), 1u);
  EXPECT_EQ(GlPixel(painter, 10, kGlH / 2), 0xFF000000u) << "a camera with a target texture draws only there";
  EXPECT_EQ(GlPixel(painter, 90, kGlH / 2), 0xFFFF0000u) << "the texture's left half, red";
  EXPECT_EQ(GlPixel(painter, kGlW - 10, kGlH / 2), 0xFF000000u);
  // A disabled one only when asked.
  cam->SetEnabled(false);
  Draw();
  EXPECT_EQ(rt.drawCount(), 1u);
  cam->Render();
  EXPECT_EQ(rt.drawCount(), 2u);

  // A horizontal then a vertical pass: the red edge in the middle blurs.
  Material blur(Shader::Find("UI/UI-BlurImage"));
  blur.SetFloat("_Size", 2);
  RenderTexture spare(kGlW / 2, kGlH / 2);
  Graphics::Blit(&rt, &spare, &blur);
  Graphics::Blit(&spare, &rt, &blur);
  Draw();
  const uint32_t edge = GlPixel(painter, 120, kGlH / 2);  // the texture's middle
  const int red = static_cast<int>((edge >> 16) & 0xFF);
  EXPECT_GT(red, 40);
  EXPECT_LT(red, 215) << std::hex << edge;
  EXPECT_THROW(Graphics::Blit(&rt, &rt, &blur), ArgumentError);

  RenderTexture capture(kGlW, kGlH);
  Graphics::CaptureScreen(&capture);
  shown->texture = &capture;
  shown->rectTransform()->SetSizeDelta({kGlW, kGlH});
  shown->rectTransform()->SetAnchoredPosition({0, 0});
  shown->SetVerticesDirty();
  Draw();
  seen->SetActive(false);  // only the capture can show red now
  Draw();
  EXPECT_EQ(GlPixel(painter, 90, kGlH / 2), 0xFFFF0000u) << "the capture holds the frame before";
  EXPECT_EQ(GlPixel(painter, kGlW - 5, kGlH / 2), 0xFF000000u);
}

// Particles draw in their canvas where their object lies in the hierarchy:
// over what came before, under what comes after; the same steps draw the
// same picture.
TEST_F(GlPainterTest, ParticlesDrawInHierarchyOrderAndReplay) {
  GameObject* fx = GameObject::Create("Fx", canvas->transform());
  fx->AddComponent<UIRect>();
  auto* ps = fx->AddComponent<ParticleSystem>();
  ps->playOnAwake = false;
  ps->shape = ParticleShape::Circle;
  ps->radius = 5;
  ps->startSpeed = 40;
  ps->startSize = 6;
  ps->startColor = {1, 1, 0, 1};
  ps->rateOverTime = 0;
  ps->bursts = {{0.0f, 300.0f}};
  ps->randomSeed = 11;
  Box(canvas, 40, 0, 80, 120, {0, 0, 1, 1});  // after the particles: covers the right half
  ps->Simulate(0.5f);
  Draw();
  const int left = [&] {
    int n = 0;
    for (int y = 0; y < kGlH; ++y)
      for (int x = 0; x < kGlW / 2; ++x) n += GlPixel(painter, x, y) == 0xFFFFFF00u;
    return n;
  }();
  EXPECT_GT(left, 100) << "yellow particles on the left";
  for (int y = 0; y < kGlH; ++y) EXPECT_EQ(GlPixel(painter, kGlW - 1 - y % 70, y), 0xFF0000FFu);
  std::vector<unsigned char> first(painter.pixels(), painter.pixels() + painter.stride() * kGlH);
  ps->Simulate(0.5f);
  Draw();
  EXPECT_EQ(0, std::memcmp(first.data(), painter.pixels(), first.size())) << "a replay draws the same";
}

// A square of side 2 around the origin in the xy plane, facing -z.
std::shared_ptr<Mesh> Square() {
  auto m = std::make_shared<Mesh>("square");
  m->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
  m->SetTriangles({0, 1, 2, 0, 2, 3});
  m->RecalculateNormals();
  return m;
}

MeshRenderer* Place(const std::shared_ptr<Mesh>& mesh, glm::vec3 at, Material* material) {
  GameObject* go = GameObject::Create("mesh");
  go->transform()->SetPosition(at);
  go->AddComponent<MeshFilter>()->mesh = mesh.get();
  auto* r = go->AddComponent<MeshRenderer>();
  r->sharedMaterial = material;
  return r;
}

// Meshes are drawn through the camera with depth: the nearer hides the
// farther whatever the order, and the lit shader follows the normals.
TEST_F(GlPainterTest, MeshesDrawThroughTheCameraWithDepth) {
  GameObject* eye = GameObject::Create("Eye");
  eye->AddComponent<Camera>()->fieldOfView = 60;
  auto square = Square();
  EXPECT_EQ(square->normals()[0], glm::vec3(0, 0, -1)) << "wound clockwise seen from -z, facing the camera";
  Material red(Shader::Find("Unlit/Color")), blue(Shader::Find("Unlit/Color"));
  red.SetColor("_Color", {1, 0, 0, 1});
  blue.SetColor("_Color", {0, 0, 1, 1});
  Place(square, {0, 0, 4}, &blue);  // nearer, placed first
  Place(square, {1.5f, 0, 8}, &red);
  Draw();
  EXPECT_EQ(GlPixel(painter, kGlW / 2, kGlH / 2), 0xFF0000FFu);
  // Where the nearer square ends the farther one shows: x = 1.2 at depth 8 lies beyond the blue one's edge.
  const glm::vec3 p = eye->GetComponent<Camera>()->WorldToScreenPoint({2.2f, 0, 8});
  EXPECT_EQ(GlPixel(painter, static_cast<int>(p.x), static_cast<int>(p.y)), 0xFFFF0000u);
  EXPECT_EQ(GlPixel(painter, 2, 2), 0xFF000000u);

  // Lit from straight ahead a face is brighter than turned away at 60 degrees.
  Material lit(Shader::Find("Simple/Lit"));
  lit.SetVector("_LightDirection", {0, 0, 1, 0});
  lit.SetColor("_Ambient", {0, 0, 0, 1});
  Object::DestroyImmediate(GameObject::Find("mesh"));
  Object::DestroyImmediate(GameObject::Find("mesh"));
  MeshRenderer* facing = Place(square, {-1.2f, 0, 5}, &lit);
  MeshRenderer* turned = Place(square, {1.2f, 0, 5}, &lit);
  turned->transform()->SetLocalEulerAngles({0, 60, 0});
  Draw();
  const Camera* cam = eye->GetComponent<Camera>();
  const glm::vec3 a = cam->WorldToScreenPoint(facing->transform()->position());
  const glm::vec3 b = cam->WorldToScreenPoint(turned->transform()->position());
  const int bright = GlPixel(painter, static_cast<int>(a.x), static_cast<int>(a.y)) & 0xFF;
  const int dim = GlPixel(painter, static_cast<int>(b.x), static_cast<int>(b.y)) & 0xFF;
  EXPECT_GT(bright, 250);
  EXPECT_NEAR(dim, 128, 4) << "cos 60";

  // A property block recolours one renderer; the shared material stays as it was.
  Material shared(Shader::Find("Unlit/Color"));
  shared.SetColor("_Color", {1, 0, 0, 1});
  facing->sharedMaterial = &shared;
  turned->sharedMaterial = &shared;
  MaterialPropertyBlock block;
  block.SetColor("_Color", {0, 1, 0, 1});
  turned->SetPropertyBlock(block);
  Draw();
  EXPECT_EQ(GlPixel(painter, static_cast<int>(a.x), static_cast<int>(a.y)), 0xFFFF0000u);
  EXPECT_EQ(GlPixel(painter, static_cast<int>(b.x), static_cast<int>(b.y)), 0xFF00FF00u);
  EXPECT_EQ(shared.GetColor("_Color"), glm::vec4(1, 0, 0, 1));
}

// Sprites, lines and trails draw in the world through the camera: a sprite
// at 100 pixels a unit, a line of its width, a trail along its object's path.
TEST_F(GlPainterTest, SpritesLinesAndTrailsDrawInTheWorld) {
  GameObject* eye = GameObject::Create("Eye");
  Camera* cam = eye->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 1.2f;  // 120 pixels show 2.4 units: 50 pixels a unit
  eye->transform()->SetPosition({0, 0, -10});
  // A sprite of 100 x 100 pixels is one unit: 50 screen pixels, left of the centre.
  GameObject* s = GameObject::Create("sprite");
  s->transform()->SetPosition({-1, 0, 0});
  auto* sr = s->AddComponent<SpriteRenderer>();
  auto picture = std::make_shared<Texture2D>("white", 100, 100, std::string());
  auto sprite = std::make_shared<Sprite>("white", Rect{0, 0, 100, 100});
  sprite->SetTexture(picture);
  sr->SetSprite(sprite.get());
  sr->color = {0, 1, 0, 1};
  // A horizontal red line across the right half, 0.2 units (10 pixels) wide.
  auto* line = GameObject::Create("line")->AddComponent<LineRenderer>();
  line->positions = {{0.2f, 0, 0}, {1.4f, 0, 0}};
  line->startWidth = line->endWidth = 0.2f;
  line->startColor = line->endColor = {1, 0, 0, 1};
  // A trail following its object up from (1, -1).
  GameObject* mover = GameObject::Create("mover");
  auto* trail = mover->AddComponent<TrailRenderer>();
  trail->time = 10;
  trail->startWidth = trail->endWidth = 0.2f;
  trail->startColor = trail->endColor = {0, 0, 1, 1};
  for (int i = 0; i <= 10; ++i) {
    mover->transform()->SetPosition({1, -1 + i * 0.08f, 0});
    Draw();
  }
  EXPECT_GE(trail->trailPointCount(), 10);
  const int cx = kGlW / 2, cy = kGlH / 2;
  // The sprite (no texture bytes: drawn white, so its colour) at x -1.
  EXPECT_EQ(GlPixel(painter, cx - 50, cy), 0xFF00FF00u);
  EXPECT_EQ(GlPixel(painter, cx - 50 + 30, cy), 0xFF000000u) << "half a unit is 25 pixels";
  EXPECT_EQ(GlPixel(painter, cx + 30, cy), 0xFFFF0000u);
  EXPECT_EQ(GlPixel(painter, cx + 30, cy + 8), 0xFF000000u);
  EXPECT_EQ(GlPixel(painter, cx + 50, cy - 40), 0xFF0000FFu) << "the trail's lower part, at (1, -0.8)";
  EXPECT_THROW(line->SetPosition(5, {}), ArgumentError);
}

// Sprites and lines keep what they built while nothing changed (the mesh's
// version holds, so it is not sent again) and follow each change at once.
TEST_F(GlPainterTest, WorldStripsAndQuadsAreBuiltAgainOnlyOnChange) {
  auto picture = std::make_shared<Texture2D>("white", 100, 100, std::string());
  auto sprite = std::make_shared<Sprite>("white", Rect{0, 0, 100, 100});
  sprite->SetTexture(picture);
  auto* sr = GameObject::Create("sprite")->AddComponent<SpriteRenderer>();
  sr->SetSprite(sprite.get());
  const glm::vec3 eye(0, 0, -10);
  const Mesh* quad = sr->MeshFor(eye);
  ASSERT_NE(quad, nullptr);
  const auto version = quad->version();
  EXPECT_EQ(sr->MeshFor(eye)->version(), version);
  sr->color = {1, 0, 0, 1};
  EXPECT_EQ(sr->MeshFor(eye)->colors()[0], glm::u8vec4(255, 0, 0, 255));
  const glm::vec2 uv = quad->uv()[0];
  sr->flipX = true;
  EXPECT_NE(sr->MeshFor(eye)->uv()[0].x, uv.x);

  auto* line = GameObject::Create("line")->AddComponent<LineRenderer>();
  line->positions = {{0, 0, 0}, {1, 0, 0}};
  const Mesh* strip = line->MeshFor(eye);
  const auto stripVersion = strip->version();
  EXPECT_EQ(line->MeshFor(eye)->version(), stripVersion);
  line->positions[1].x = 2;
  EXPECT_FLOAT_EQ(line->MeshFor(eye)->bounds().center.x, 1.0f);
  line->useWorldSpace = false;
  line->transform()->SetPosition({0, 5, 0});
  EXPECT_FLOAT_EQ(line->MeshFor(eye)->bounds().center.y, 5.0f) << "local points move with the object";
  const auto moved = strip->version();
  EXPECT_NE(line->MeshFor({0, 0, -20})->version(), moved) << "another eye turns the strip";
}

TEST(MeshTest, BuildsCombinesAndRefusesBadData) {
  auto square = Square();
  EXPECT_EQ(square->bounds().extents, glm::vec3(1, 1, 0));
  EXPECT_THROW(square->SetTriangles({0, 1, 9}), ArgumentError);
  EXPECT_THROW(square->SetTriangles({0, 1}), ArgumentError);
  EXPECT_THROW(square->SetNormals({{0, 0, 1}}), ArgumentError);
  EXPECT_THROW(square->SetSubMeshCount(0), ArgumentError);
  Mesh combined;
  combined.CombineMeshes({{square.get(), glm::translate(glm::mat4(1), glm::vec3(3, 0, 0))}, {square.get(), glm::mat4(1)}},
                         false);
  EXPECT_EQ(combined.vertices().size(), 8u);
  EXPECT_EQ(combined.subMeshCount(), 2);
  EXPECT_EQ(combined.GetTriangles(1)[0], 4) << "the second part's indices follow the first's vertices";
  EXPECT_EQ(combined.bounds().center, glm::vec3(1.5f, 0, 0));
  EXPECT_EQ(combined.normals()[5], glm::vec3(0, 0, -1));
  // Second uvs combine as the first do; bone weights do not survive a combination.
  square->SetUV2s({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  square->SetBoneWeights(std::vector<BoneWeight>(4));
  combined.CombineMeshes({{square.get(), glm::mat4(1)}, {square.get(), glm::mat4(1)}});
  ASSERT_EQ(combined.uv2().size(), 8u);
  EXPECT_EQ(combined.uv2()[6], glm::vec2(1, 1));
  EXPECT_TRUE(combined.boneWeights().empty());
}

}  // namespace
}  // namespace engine
