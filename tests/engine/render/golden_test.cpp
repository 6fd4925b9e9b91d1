// Small scenes drawn off-screen and compared with checked-in pictures. A
// channel may differ by a little (anti-aliasing, font hinting) and a few
// pixels by more; a missing or misplaced layer changes far more than that.
// OSTREL_UPDATE_GOLDEN=1 rewrites the references (check them by eye).
// The references were drawn by Mesa's llvmpipe (golden/gles3/), which is
// near exact, so the tolerance is tight.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/resources.h"
#include "engine/assets/scene_asset.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/base/log.h"
#include "engine/render/draw/font_cache.h"
#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/render/gles3/gl_painter.h"
#include "engine/runtime/application.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "tests/support/png_pixels.h"

namespace engine {
namespace {

constexpr int kW = 160, kH = 120;

// One pixel in screen coordinates (origin at the lower left) as 0xAARRGGBB.
uint32_t PixelAt(const Painter& p, int x, int y) {
  uint32_t v;
  std::memcpy(&v, p.pixels() + (p.height() - 1 - y) * p.stride() + x * 4, 4);
  return v;
}

std::unique_ptr<Painter> PainterFor(int w, int h) { return std::make_unique<GlPainter>(w, h); }

class GoldenTest : public ::testing::Test {
 protected:
  std::unique_ptr<Painter> NewPainter() const { return PainterFor(kW, kH); }

  void SetUp() override {
    Screen::SetResolution(kW, kH);
    canvas = MakeCanvas("Canvas", 0);
  }
  void TearDown() override {
    SpriteAtlasManager::Reset();
    Screen::Reset();
  }

  GameObject* MakeCanvas(const char* name, int order) {
    GameObject* go = GameObject::Create(name);
    auto* c = go->AddComponent<Canvas>();
    c->sortingOrder = order;
    return go;
  }
  // A rectangle of w x h centred at (x, y) from its parent's centre.
  template <class G = Image>
  static G* Box(const char* name, GameObject* parent, float x, float y, float w, float h, glm::vec4 color) {
    GameObject* go = GameObject::Create(name, parent->transform());
    auto* rt = go->AddComponent<UIRect>();
    rt->SetSizeDelta({w, h});
    rt->SetAnchoredPosition({x, y});
    G* g = go->AddComponent<G>();
    g->SetColor(color);
    return g;
  }

  void ExpectGolden(const char* name) {
    app.Step(1.0f / 30);
    UISystem::current()->RebuildNow();
    auto owned = NewPainter();
    Painter& painter = *owned;
    painter.Paint();
    const std::string path = std::string(OSTREL_SOURCE_DIR) + "/tests/engine/render/golden/gles3/" + name + ".png";
    if (const char* u = std::getenv("OSTREL_UPDATE_GOLDEN"); u && *u == '1') painter.WritePng(path);
    const auto d = ostrel::testing::Compare(ostrel::testing::FromArgb(painter.pixels(), kW, kH, painter.stride()),
                                            ostrel::testing::ReadPng(path));
    ASSERT_TRUE(d.sameSize) << "no reference picture of " << kW << "x" << kH << " at " << path;
    EXPECT_TRUE(d.Acceptable(kW * kH)) << name << ": " << d.over << " pixels differ, by up to " << d.worst;
    if (!d.Acceptable(kW * kH)) {
      std::filesystem::create_directories(std::string(OSTREL_BINARY_DIR) + "/test-tmp");
      painter.WritePng(std::string(OSTREL_BINARY_DIR) + "/test-tmp/" + name + ".gles3.actual.png");
    }
  }

  Application app;
  GameObject* canvas = nullptr;
};

TEST_F(GoldenTest, TintAndAlpha) {
  Box("white", canvas, -40, 0, 60, 60, {1, 1, 1, 1});
  Box("red half", canvas, -10, 10, 60, 60, {1, 0, 0, 0.5f});
  Box("green", canvas, 40, -20, 40, 40, {0, 1, 0, 1});
  ExpectGolden("tint_alpha");
}

TEST_F(GoldenTest, NineSliceKeepsBorders) {
  auto plain = std::make_shared<Sprite>("plain", Rect{0, 0, 32, 32});  // no picture: plain colour
  plain->SetBorder({10, 10, 10, 10});
  Image* img = Box("frame", canvas, 0, 0, 120, 80, {0.2f, 0.6f, 1, 1});
  img->SetSprite(plain.get());
  img->type = ImageType::Sliced;
  img->fillCenter = false;
  img->SetVerticesDirty();
  ExpectGolden("nine_slice");
}

TEST_F(GoldenTest, MaskClipsChild) {
  Image* parent = Box("mask", canvas, 0, 0, 80, 60, {0.3f, 0.3f, 0.3f, 1});
  parent->gameObject()->AddComponent<RectMask>();
  Box("child", parent->gameObject(), 40, 30, 60, 60, {1, 1, 0, 1});
  ExpectGolden("mask");
}

TEST_F(GoldenTest, TextInTwoAlignments) {
  Text* left = Box<Text>("left", canvas, 0, 25, 150, 40, {1, 1, 1, 1});
  left->SetText("Left");
  left->fontSize = 24;
  Text* right = Box<Text>("right", canvas, 0, -25, 150, 40, {1, 0.5f, 0, 1});
  right->SetText("Right");
  right->fontSize = 24;
  right->alignment = TextAnchor::LowerRight;
  ExpectGolden("text");
}

TEST_F(GoldenTest, CanvasGroupHalvesAlpha) {
  Image* group = Box("group", canvas, 0, 0, 100, 80, {1, 1, 1, 1});
  group->gameObject()->AddComponent<CanvasGroup>()->alpha = 0.5f;
  Box("inside", group->gameObject(), 0, 0, 40, 40, {0, 0, 1, 1});
  ExpectGolden("canvas_group");
}

TEST_F(GoldenTest, CanvasesInSortingOrder) {
  // Created first but sorting last: drawn on top.
  GameObject* top = MakeCanvas("top", 5);
  Box("blue", top, 10, 0, 60, 60, {0, 0, 1, 1});
  Box("red", canvas, -10, 0, 60, 60, {1, 0, 0, 1});
  ExpectGolden("sorting");
}

// Pixels the pictures must show whatever the references say, so a reference
// written from a wrong drawing cannot pass.
TEST_F(GoldenTest, LayersLandWhereTheyBelong) {
  Box("red", canvas, -40, 0, 20, 20, {1, 0, 0, 1});
  Image* half = Box("half green", canvas, 40, 0, 20, 20, {0, 1, 0, 1});
  half->gameObject()->AddComponent<CanvasGroup>()->alpha = 0.5f;
  Image* clip = Box("clip", canvas, 0, 40, 20, 20, {0, 0, 0, 0});
  clip->gameObject()->AddComponent<RectMask>();
  Box("clipped", clip->gameObject(), 0, 0, 200, 10, {1, 1, 1, 1});
  app.Step(1.0f / 30);
  UISystem::current()->RebuildNow();
  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  const int cx = kW / 2, cy = kH / 2;
  EXPECT_EQ(PixelAt(painter, cx - 40, cy), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(painter, cx, cy), 0xFF000000u);  // nothing there
  const uint32_t g = PixelAt(painter, cx + 40, cy);
  EXPECT_NEAR(static_cast<int>((g >> 8) & 0xFF), 128, 2);
  EXPECT_EQ(PixelAt(painter, cx, cy + 40), 0xFFFFFFFFu);        // inside the mask
  EXPECT_EQ(PixelAt(painter, cx + 30, cy + 40), 0xFF000000u);   // beyond it
}

// An opaque red frame `edge` pixels wide around white, at (x, y) of a w-wide picture.
void DrawFrame(std::vector<unsigned char>& rgba, int w, int x, int y, int size, int edge) {
  ostrel::testing::FillRect(rgba, w, x, y, size, size, 0xFF0000);
  ostrel::testing::FillRect(rgba, w, x + edge, y + edge, size - 2 * edge, size - 2 * edge, 0xFFFFFF);
}

// A size x size picture: an opaque red frame `edge` pixels wide around white.
std::shared_ptr<Texture2D> FramePicture(int size, int edge) {
  std::vector<unsigned char> rgba(size_t(size) * size * 4, 0);
  DrawFrame(rgba, size, 0, 0, size, edge);
  return std::make_shared<Texture2D>("frame", size, size, ostrel::testing::EncodePng(size, size, rgba));
}

// A sliced sprite keeps its border pixels at their size while the middle
// stretches; the tint multiplies both; a raw image shows its texture.
TEST_F(GoldenTest, SpritePixelsSlicedAndTinted) {
  auto sprite = std::make_shared<Sprite>("frame", Rect{0, 0, 16, 16});
  sprite->SetTexture(FramePicture(16, 4));
  sprite->SetBorder({4, 4, 4, 4});
  Image* img = Box("sliced", canvas, -30, 0, 90, 100, {1, 1, 1, 1});
  img->SetSprite(sprite.get());
  img->type = ImageType::Sliced;
  img->SetVerticesDirty();
  auto* raw = Box<RawImage>("raw", canvas, 50, 0, 40, 40, {0, 1, 1, 1});
  auto texture = FramePicture(16, 4);
  raw->texture = texture.get();
  raw->SetVerticesDirty();
  ExpectGolden("sprite");

  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  // The sliced box spans x 5..95, y 10..110 (from the lower left).
  EXPECT_EQ(PixelAt(painter, 6, 60), 0xFFFF0000u);    // inside the 4-pixel edge
  EXPECT_EQ(PixelAt(painter, 30, 60), 0xFFFFFFFFu);   // the middle
  EXPECT_EQ(PixelAt(painter, 50, 108), 0xFFFF0000u);  // top edge
  // The raw image (x 110..150) is stretched 2.5 times and tinted cyan: red becomes black.
  EXPECT_EQ(PixelAt(painter, 112, 60), 0xFF000000u);
  EXPECT_EQ(PixelAt(painter, 130, 60), 0xFF00FFFFu);
}

// Sliced images take their edges from the sprite's border, scaled by the
// sprite's pixels per unit and the image's multiplier; a sprite without a
// border draws as a simple image, however the image is set.
TEST_F(GoldenTest, SlicedBordersComeFromTheSprite) {
  auto framed = std::make_shared<Sprite>("framed", Rect{0, 0, 16, 16});
  framed->SetTexture(FramePicture(16, 4));
  framed->SetBorder({4, 4, 4, 4});
  auto bare = std::make_shared<Sprite>("bare", Rect{0, 0, 16, 16});
  bare->SetTexture(framed->texture());
  struct Case {
    Sprite* sprite;
    float multiplier;
  } cases[] = {{framed.get(), 1}, {framed.get(), 0.5f}, {framed.get(), 2}, {bare.get(), 1}};
  float x = -60;
  for (const Case& c : cases) {
    Image* img = Box("sliced", canvas, x, 0, 34, 50, {1, 1, 1, 1});
    img->SetSprite(c.sprite);
    img->type = ImageType::Sliced;
    img->pixelsPerUnitMultiplier = c.multiplier;
    img->fillCenter = x != -60;  // the first shows its frame alone
    x += 40;
  }
  ExpectGolden("sliced_sprite_border");

  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  // Boxes span y 35..85 and x 3..37, 43..77, 83..117, 123..157.
  EXPECT_EQ(PixelAt(painter, 5, 60), 0xFFFF0000u);    // a 4-pixel edge
  EXPECT_EQ(PixelAt(painter, 20, 60), 0xFF000000u);   // no centre
  EXPECT_EQ(PixelAt(painter, 49, 60), 0xFFFF0000u);   // multiplier 0.5: 8-pixel edges
  EXPECT_EQ(PixelAt(painter, 56, 60), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(painter, 83, 60), 0xFFFF0000u);   // multiplier 2: 2-pixel edges
  EXPECT_EQ(PixelAt(painter, 88, 60), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(painter, 129, 60), 0xFFFF0000u);  // simple: the 4 pixels stretched to 8.5
  EXPECT_EQ(PixelAt(painter, 140, 60), 0xFFFFFFFFu);
}

// A world-space canvas, turned about two axes, seen through a perspective
// camera: it lands where the camera sees it, not at the screen's origin.
TEST_F(GoldenTest, WorldSpaceCanvasThroughThePerspectiveCamera) {
  GameObject* eye = GameObject::Create("Camera");
  eye->AddComponent<Camera>()->fieldOfView = 60;
  eye->transform()->SetPosition({0, 0, -100});
  GameObject* world = MakeCanvas("World", 0);
  world->GetComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
  auto* rt = dynamic_cast<UIRect*>(world->transform());
  rt->SetSizeDelta({90, 60});
  rt->SetPosition({0, 0, 0});
  rt->SetLocalEulerAngles({0, 40, 25});
  rt->SetLocalScale({1.2f, 1.2f, 1.2f});
  Box("panel", world, 0, 0, 90, 60, {0.2f, 0.4f, 1, 1});
  Box("corner", world, 35, 20, 20, 20, {1, 1, 0, 1});
  Text* label = Box<Text>("label", world, 0, -10, 90, 30, {1, 1, 1, 1});
  label->SetText("World");
  label->fontSize = 20;
  label->alignment = TextAnchor::MiddleCenter;
  // The overlay is drawn over the scene.
  Box("overlay", canvas, -70, -50, 20, 20, {1, 0, 0, 1});
  ExpectGolden("world_canvas");

  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  EXPECT_EQ(PixelAt(painter, kW / 2, kH / 2 + 12), 0xFF3366FFu);  // the panel, at the centre of the view
  EXPECT_EQ(PixelAt(painter, 2, 2), 0xFFFF0000u);                 // the overlay, where the canvas is not
  EXPECT_EQ(PixelAt(painter, 2, kH - 3), 0xFF000000u);

  // A camera showing the left half of the screen draws there only, though
  // the canvas is wider than that half.
  eye->GetComponent<Camera>()->rect = {0, 0, 0.5f, 1};
  painter.Paint();
  EXPECT_EQ(PixelAt(painter, kW / 4, kH / 2), 0xFF3366FFu);
  int outside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = kW / 2; x < kW; ++x) outside += PixelAt(painter, x, y) != 0xFF000000u;
  EXPECT_EQ(outside, 0);

  // Without a camera nothing sees the canvas.
  Object::DestroyImmediate(eye);
  painter.Paint();
  EXPECT_EQ(PixelAt(painter, kW / 2, kH / 2 + 12), 0xFF000000u);
}

// World canvases that sort alike are drawn far to near, whatever order they
// were made in.
TEST_F(GoldenTest, TheNearerWorldCanvasIsInFront) {
  GameObject* eye = GameObject::Create("Camera");
  eye->AddComponent<Camera>()->fieldOfView = 60;
  eye->transform()->SetPosition({0, 0, -100});
  for (auto [name, z, color] : {std::tuple{"near", -20.0f, glm::vec4(1, 0, 0, 1)},
                                std::tuple{"far", 20.0f, glm::vec4(0, 0, 1, 1)}}) {
    GameObject* world = MakeCanvas(name, 0);
    world->GetComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
    auto* rt = dynamic_cast<UIRect*>(world->transform());
    rt->SetSizeDelta({40, 40});
    rt->SetPosition({0, 0, z});
    Box("face", world, 0, 0, 40, 40, color);
  }
  app.Step(1.0f / 30);
  UISystem::current()->RebuildNow();
  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  EXPECT_EQ(PixelAt(painter, kW / 2, kH / 2), 0xFFFF0000u);
}

// A camera-mode canvas fills its camera's view: drawn through an
// orthographic camera it covers the screen as the overlay does.
TEST_F(GoldenTest, CameraCanvasFillsTheView) {
  GameObject* eye = GameObject::Create("Camera");
  Camera* cam = eye->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 3;
  eye->transform()->SetPosition({50, 20, -10});
  eye->transform()->SetLocalEulerAngles({0, 0, 90});
  Canvas* c = canvas->GetComponent<Canvas>();
  c->renderMode = RenderMode::ScreenSpaceCamera;
  c->worldCamera = cam;
  c->planeDistance = 5;
  Box("red", canvas, -40, 0, 20, 20, {1, 0, 0, 1});
  Box("green", canvas, 30, 30, 20, 20, {0, 1, 0, 1});
  app.Step(1.0f / 30);
  UISystem::current()->RebuildNow();
  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  EXPECT_EQ(PixelAt(painter, kW / 2 - 40, kH / 2), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(painter, kW / 2 + 30, kH / 2 + 30), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(painter, kW / 2, kH / 2), 0xFF000000u);
}

// The same layers as above, with the sprite, texture and font named by the
// scene data: from a bundle and from the built-in resources.
TEST_F(GoldenTest, SceneAssetsComeFromReferences) {
  RegisterUIComponents();
  const std::filesystem::path dir = std::string(OSTREL_BINARY_DIR) + "/test-tmp/golden-refs";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Resources" / "Fonts");
  std::filesystem::create_directories(dir / "Resources" / "Textures");
  std::filesystem::copy_file(OSTREL_DEFAULT_FONT, dir / "Resources" / "Fonts" / "Body.ttf");
  const std::string frame = FramePicture(16, 4)->bytes();
  {
    std::ofstream(dir / "Resources" / "Textures" / "Tile.texture.png", std::ios::binary) << frame;
    std::ofstream(dir / "Resources" / "Scenes.scene") << R"({"name": "Refs", "objects": [
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "sliced", "components": [
          {"type": "UIRect", "fields": {"sizeDelta": [90, 100], "anchoredPosition": [-30, 0]}},
          {"type": "Image", "fields": {"sprite": {"bundle": "ui/pics", "asset": "Frame"}, "type": "Sliced"}}]},
        {"name": "raw", "components": [
          {"type": "UIRect", "fields": {"sizeDelta": [40, 40], "anchoredPosition": [50, 20]}},
          {"type": "RawImage", "fields": {"texture": {"resource": "Textures/Tile"}, "color": [0, 1, 1, 1]}}]},
        {"name": "label", "components": [
          {"type": "UIRect", "fields": {"sizeDelta": [60, 30], "anchoredPosition": [50, -35]}},
          {"type": "Text", "fields": {"text": "Refs", "fontSize": 20, "font": {"resource": "Fonts/Body"},
                                      "color": [1, 0.5, 0, 1]}}]}]}]})";
  }
  BundleWriter pics("ui/pics");
  pics.Add("Frame", "Sprite", PackSprite(R"({"border": [4, 4, 4, 4]})", frame, "Frame.png"), "assets/Frame.png", false);
  pics.Write(dir / "pics");
  auto bundle = AssetBundle::LoadFromFile(dir / "pics", "ui/pics");
  ASSERT_TRUE(bundle);
  Resources::SetRoot(dir / "Resources");
  auto scene = Resources::Load<SceneAsset>("Scenes");
  ASSERT_TRUE(scene);
  scene->Load();  // in place of the scene holding the fixture's canvas
  canvas = nullptr;
  auto* image = GameObject::Find("Canvas/sliced")->GetComponent<Image>();
  auto* text = GameObject::Find("Canvas/label")->GetComponent<Text>();
  ASSERT_TRUE(image->sprite && text->font && GameObject::Find("Canvas/raw")->GetComponent<RawImage>()->texture);
  ExpectGolden("scene_references");
  Resources::SetRoot({});
  bundle->Unload(true);
}

void ExpectNearPixel(uint32_t got, uint32_t want) {
  for (int shift = 0; shift < 32; shift += 8)
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 2)
        << std::hex << got << " is not near " << want;
}

// A 32 x 16 page: on the left a framed square, on the right yellow over cyan.
std::shared_ptr<SpriteAtlas> CommonAtlas() {
  std::vector<unsigned char> rgba(32 * 16 * 4, 0);
  DrawFrame(rgba, 32, 0, 0, 16, 4);
  ostrel::testing::FillRect(rgba, 32, 16, 0, 16, 8, 0xFFFF00);
  ostrel::testing::FillRect(rgba, 32, 16, 8, 16, 8, 0x00FFFF);
  std::string page = ostrel::testing::EncodePng(32, 16, rgba);
  auto atlas = std::make_shared<SpriteAtlas>("Common", std::make_shared<Texture2D>("Common", 32, 16, std::move(page)));
  atlas->AddSprite("frame", {0, 0, 16, 16}).SetBorder({4, 4, 4, 4});
  atlas->AddSprite("duo", {16, 0, 16, 16});
  return atlas;
}

// Sprites of an atlas draw their own rectangle of its page, tinted, sliced
// and filled as sprites of their own picture do; before the atlas is bound
// they show nothing.
TEST_F(GoldenTest, AtlasSpritesDrawTheirRectangle) {
  auto atlas = CommonAtlas();
  SpriteAtlasManager::Register(atlas);
  Image* tinted = Box("tinted", canvas, -50, 20, 40, 40, {1, 0.5f, 0.5f, 1});
  tinted->SetSprite(atlas->GetSprite("duo").get());
  Image* sliced = Box("sliced", canvas, 10, 20, 60, 50, {1, 1, 1, 1});
  sliced->SetSprite(atlas->GetSprite("frame").get());
  sliced->type = ImageType::Sliced;
  Image* filled = Box("filled", canvas, 60, 20, 30, 40, {1, 1, 1, 1});
  filled->SetSprite(atlas->GetSprite("duo").get());
  filled->type = ImageType::Filled;
  filled->fillMethod = FillMethod::Vertical;
  filled->fillAmount = 0.5f;
  for (Image* i : {tinted, sliced, filled}) i->SetVerticesDirty();
  ExpectGolden("atlas_sprite");

  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  // The tinted box spans x 10..50, y 60..100 from the lower left: yellow
  // and cyan times (1, 0.5, 0.5); at its left edge nothing of the frame beside it.
  ExpectNearPixel(PixelAt(painter, 30, 90), 0xFFFF8000u);
  ExpectNearPixel(PixelAt(painter, 30, 70), 0xFF008080u);
  ExpectNearPixel(PixelAt(painter, 10, 90), 0xFFFF8000u);
  // The sliced box (x 60..120, y 55..105) keeps the 4-pixel red edge.
  EXPECT_EQ(PixelAt(painter, 61, 80), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(painter, 90, 80), 0xFFFFFFFFu);
  // The filled box (x 125..155, y 60..100) shows its lower half: cyan.
  EXPECT_EQ(PixelAt(painter, 140, 65), 0xFF00FFFFu);
  EXPECT_EQ(PixelAt(painter, 140, 95), 0xFF000000u);

  // Not bound: the images show blank, not their colour.
  SpriteAtlasManager::Reset();
  painter.Paint();
  EXPECT_EQ(PixelAt(painter, 30, 90), 0xFF000000u);
  EXPECT_EQ(PixelAt(painter, 90, 80), 0xFF000000u);
}

// A sprite that only names its atlas (a sprite file) draws from the bound
// atlas's page; a rectangle off the page leaves the image's colour.
TEST_F(GoldenTest, ASpriteNamingItsAtlasDrawsFromTheBoundPage) {
  auto atlas = CommonAtlas();
  SpriteAtlasManager::Register(atlas);
  auto named = std::make_shared<Sprite>("duo", Rect{16, 0, 16, 16}, "common");
  auto off = std::make_shared<Sprite>("off", Rect{24, 0, 16, 16}, "Common");
  Box("named", canvas, -40, 0, 40, 40, {1, 1, 1, 1})->SetSprite(named.get());
  Box("off", canvas, 40, 0, 40, 40, {0, 0, 1, 1})->SetSprite(off.get());
  app.Step(1.0f / 30);
  UISystem::current()->RebuildNow();
  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  EXPECT_EQ(PixelAt(painter, 40, 70), 0xFFFFFF00u);  // yellow upper half
  EXPECT_EQ(PixelAt(painter, 40, 50), 0xFF00FFFFu);  // cyan lower half
  EXPECT_EQ(PixelAt(painter, 120, 60), 0xFF0000FFu);
}

// Tiled repeats the sprite at its size; radial fills sweep from their
// origin by their amount, either way round; a horizontal fill can start
// from the right.
TEST_F(GoldenTest, TiledAndFilledImages) {
  auto atlas = CommonAtlas();
  SpriteAtlasManager::Register(atlas);
  Image* tiled = Box("tiled", canvas, -45, 25, 60, 50, {1, 1, 1, 1});
  tiled->SetSprite(atlas->GetSprite("duo").get());
  tiled->type = ImageType::Tiled;
  struct Fill {
    FillMethod method;
    int origin;
    float amount;
    bool clockwise;
    float x, y;
  };
  const Fill fills[] = {{FillMethod::Radial360, 2, 0.7f, true, 20, 30},   {FillMethod::Radial180, 0, 0.5f, false, 60, 30},
                        {FillMethod::Radial90, 1, 0.6f, true, -50, -30}, {FillMethod::Horizontal, 1, 0.3f, true, 0, -30},
                        {FillMethod::Radial360, 0, 0.25f, false, 50, -30}};
  for (const Fill& f : fills) {
    Image* img = Box("filled", canvas, f.x, f.y, 36, 36, {1, 0.6f, 0.2f, 1});
    img->type = ImageType::Filled;
    img->fillMethod = f.method;
    img->fillOrigin = f.origin;
    img->fillAmount = f.amount;
    img->fillClockwise = f.clockwise;
  }
  ExpectGolden("tiled_filled");
  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  // The tiled box spans x 5..65, y 60..110: 16-pixel tiles, yellow over cyan.
  ExpectNearPixel(PixelAt(painter, 10, 105), 0xFFFFFF00u);
  ExpectNearPixel(PixelAt(painter, 10, 97), 0xFF00FFFFu);
  ExpectNearPixel(PixelAt(painter, 10, 89), 0xFFFFFF00u);
  ExpectNearPixel(PixelAt(painter, 30, 105), 0xFFFFFF00u);
  // Filled from the right by 0.3: the left of the box (x 62..98) stays dark.
  EXPECT_EQ(PixelAt(painter, 70, 30), 0xFF000000u);
  EXPECT_NE(PixelAt(painter, 94, 30), 0xFF000000u);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pixels (of any channel) where two paintings differ by more than a little.
int Differing(const std::vector<unsigned char>& a, const Painter& b) {
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width() * 4; x += 4)
      for (int c = 0; c < 4; ++c)
        if (std::abs(a[y * b.stride() + x + c] - b.pixels()[y * b.stride() + x + c]) > 40) {
          ++n;
          break;
        }
  return n;
}

std::vector<unsigned char> Snapshot(const Painter& p) {
  return std::vector<unsigned char>(p.pixels(), p.pixels() + p.stride() * p.height());
}

// A text with a font from a bundle draws in that font; once the font is
// destroyed, in the default one again; a font that does not read is
// reported once and the default takes its place.
TEST_F(GoldenTest, TextInABundleFont) {
  auto serif = std::make_shared<Font>("Serif", ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"));
  ASSERT_GT(serif->bytes().size(), 1000u);
  Text* t = Box<Text>("label", canvas, 0, 0, 150, 60, {1, 1, 0.6f, 1});
  t->SetText("Serif Ag");
  t->fontSize = 28;
  t->alignment = TextAnchor::MiddleCenter;
  t->font = serif.get();
  ExpectGolden("text_font");

  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  const auto withFont = Snapshot(painter);
  t->font = nullptr;
  painter.Paint();
  const auto byDefault = Snapshot(painter);
  EXPECT_GT(Differing(withFont, painter), 200) << "the font changes the glyphs";

  t->font = serif.get();
  Object::DestroyAsset(serif.get());
  painter.Paint();
  EXPECT_EQ(Differing(byDefault, painter), 0) << "a destroyed font leaves the default";

  std::vector<std::string> warnings;
  Log::SetSink([&](LogType type, std::string_view text, std::string_view) {
    if (type == LogType::Warning) warnings.emplace_back(text);
  });
  auto broken = std::make_shared<Font>("Broken", "not a font at all");
  t->font = broken.get();
  painter.Paint();
  painter.Paint();
  Log::ResetSink();
  EXPECT_EQ(Differing(byDefault, painter), 0);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("font 'Broken' cannot be read"), std::string::npos) << warnings[0];
}

// Bold uses the default family's bold face, italic a slanted regular; a
// bundle font's bold and the fallback's are emboldened.
TEST_F(GoldenTest, FontStyles) {
  const FontStyle styles[] = {FontStyle::Normal, FontStyle::Bold, FontStyle::Italic, FontStyle::BoldAndItalic};
  Text* texts[4];
  for (int i = 0; i < 4; ++i) {
    texts[i] = Box<Text>("style", canvas, 0, 45 - 30 * i, 156, 30, {1, 1, 1, 1});
    texts[i]->SetText("Style 字");
    texts[i]->fontSize = 20;
    texts[i]->fontStyle = styles[i];
  }
  ExpectGolden("font_styles");

  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  const auto styled = Snapshot(painter);
  for (Text* t : texts) t->fontStyle = FontStyle::Normal;
  painter.Paint();
  // The three styled lines (90 of 120 rows) differ from regular ones.
  EXPECT_GT(Differing(styled, painter), 300);
}

// Markup is hidden and the visible-character limit cuts what is drawn.
TEST_F(GoldenTest, TagsHideAndTheLimitCuts) {
  Text* t = Box<Text>("typed", canvas, 0, 0, 150, 40, {1, 1, 1, 1});
  t->fontSize = 24;
  t->SetText("AB");
  app.Step(1.0f / 30);
  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  const auto plain = Snapshot(painter);
  t->SetText("<color=#fff>A</color>B<b>CD</b>");
  t->maxVisibleCharacters = 2;
  painter.Paint();
  EXPECT_EQ(Differing(plain, painter), 0);
  t->maxVisibleCharacters = 3;
  painter.Paint();
  EXPECT_GT(Differing(plain, painter), 20) << "the third character shows";
  // A tab is four spaces wide.
  t->maxVisibleCharacters = -1;
  t->SetText("A    B");
  painter.Paint();
  const auto spaced = Snapshot(painter);
  t->SetText("A\tB");
  painter.Paint();
  EXPECT_EQ(Differing(spaced, painter), 0);
}

// The lit pixels' bounding box: x0, y0, x1, y1 (from the lower left).
std::array<int, 4> LitBox(const Painter& p) {
  std::array<int, 4> box{p.width(), p.height(), -1, -1};
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x)
      if ((PixelAt(p, x, y) & 0xFFFFFF) != 0) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  return box;
}

// A text follows its rectangle: turned a quarter, the line runs upwards;
// scaled twice, it is twice as long.
TEST_F(GoldenTest, TextTurnsAndScalesWithItsRectangle) {
  Text* t = Box<Text>("line", canvas, 0, 0, 100, 20, {1, 1, 1, 1});
  t->SetText("HHHHHH");
  t->fontSize = 14;
  t->alignment = TextAnchor::MiddleCenter;
  app.Step(1.0f / 30);
  auto owned = NewPainter();
  Painter& painter = *owned;
  painter.Paint();
  const auto flat = LitBox(painter);
  const int length = flat[2] - flat[0];
  ASSERT_GT(length, 2 * (flat[3] - flat[1])) << "a line is longer than it is tall";

  t->transform()->SetLocalEulerAngles({0, 0, 90});
  painter.Paint();
  const auto turned = LitBox(painter);
  EXPECT_NEAR(turned[3] - turned[1], length, 2);
  EXPECT_LT(turned[2] - turned[0], length / 2);

  t->transform()->SetLocalEulerAngles({0, 0, 0});
  t->transform()->SetLocalScale({2, 2, 1});
  painter.Paint();
  const auto scaled = LitBox(painter);
  EXPECT_NEAR(scaled[2] - scaled[0], 2 * length, length / 8);  // hinting rounds each size its own way
}

// Characters the chosen font lacks come from the CJK fallback: Chinese text
// draws real glyphs beside Latin ones.
TEST_F(GoldenTest, ChineseFallsBackToTheCjkFont) {
  ASSERT_FALSE(FontCache::FallbackPath().empty()) << "no CJK font installed (fonts-droid-fallback)";
  Text* t = Box<Text>("zh", canvas, 0, 0, 156, 50, {1, 1, 1, 1});
  t->SetText("Hi 正在检查");
  t->fontSize = 26;
  t->alignment = TextAnchor::MiddleCenter;
  ExpectGolden("cjk");
}

TEST_F(GoldenTest, RefusesAnEmptySurfaceAndAnUnwritablePath) {
  EXPECT_THROW(PainterFor(0, 10), ArgumentError);
  auto p = PainterFor(4, 4);
  p->Paint();
  EXPECT_THROW(p->WritePng("/nonexistent-dir/x.png"), IOError);
}

}  // namespace
}  // namespace engine
