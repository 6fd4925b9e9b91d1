// The world as cameras draw it on the OpenGL ES painter: skinned meshes bent
// by animated bones, cameras' clear flags, culling masks, depth order and
// viewports, lightmaps and the scene light in the lit shader, and particle
// systems outside canvases. Each facility has a scene at 360 x 640 compared
// with a reference in golden/gles3 (OSTREL_UPDATE_GOLDEN=1 rewrites them:
// look at them before accepting).
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/anim/animation.h"
#include "engine/anim/animation_curve.h"
#include <boost/json.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/object_json.h"
#include "engine/assets/resources.h"
#include "engine/assets/scene_asset.h"
#include "engine/assets/shader.h"
#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/io/screen.h"
#include "engine/render/gles3/gl_painter.h"
#include "engine/render/lighting.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/runtime/application.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/particle_system.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"

namespace engine {
namespace {

constexpr int kWorldW = 360, kWorldH = 640;

// 0xAARRGGBB at screen (x, y), the origin at the lower left.
uint32_t WorldPixel(const Painter& p, int x, int y) {
  uint32_t v;
  std::memcpy(&v, p.pixels() + (p.height() - 1 - y) * p.stride() + x * 4, 4);
  return v;
}

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override { Screen::SetResolution(kWorldW, kWorldH); }
  void TearDown() override {
    LightmapSettings::lightmaps().clear();
    RenderSettings::ambientLight() = {0.2f, 0.2f, 0.2f, 1};
    Screen::Reset();
  }

  Camera* MakeCamera(const char* name, glm::vec3 at, float orthoSize = 0) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPosition(at);
    auto* cam = go->AddComponent<Camera>();
    cam->orthographic = orthoSize > 0;
    if (orthoSize > 0) cam->orthographicSize = orthoSize;
    return cam;
  }

  void Draw() {
    app.Step(1.0f / 30);
    UISystem::current()->RebuildNow();
    painter.Paint();
  }

  // Compares the picture with its reference: two levels a channel, at most
  // 0.1% of the pixels beyond that and none beyond 32.
  void ExpectGolden(const char* name) {
    const std::string path = std::string(OSTREL_SOURCE_DIR) + "/tests/engine/render/golden/gles3/" + name + ".png";
    if (const char* u = std::getenv("OSTREL_UPDATE_GOLDEN"); u && *u == '1') painter.WritePng(path);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << "no reference picture " << path;
    img.format = PNG_FORMAT_BGRA;
    std::vector<unsigned char> ref(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, ref.data(), 0, nullptr));
    ASSERT_EQ(static_cast<int>(img.width), kWorldW);
    ASSERT_EQ(static_cast<int>(img.height), kWorldH);
    int over = 0, worst = 0;
    for (size_t i = 0; i < ref.size(); i += 4) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(ref[i + c] - painter.pixels()[i + c]));
      worst = std::max(worst, d);
      over += d > 2;
    }
    EXPECT_LE(over, kWorldW * kWorldH / 1000) << name << ": " << over << " pixels differ";
    EXPECT_LE(worst, 32) << name;
    if (over > kWorldW * kWorldH / 1000 || worst > 32) {
      std::filesystem::create_directories(std::string(OSTREL_BINARY_DIR) + "/test-tmp");
      painter.WritePng(std::string(OSTREL_BINARY_DIR) + "/test-tmp/" + name + ".actual.png");
    }
  }

  Application app;
  GlPainter painter{kWorldW, kWorldH};
};

// A quad of w x h centred on the origin in the xy plane, facing -z, with
// its uvs as the second set too.
std::shared_ptr<Mesh> Quad(float w, float h) {
  auto m = std::make_shared<Mesh>("quad");
  m->SetVertices({{-w / 2, -h / 2, 0}, {-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}});
  m->SetUVs({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  m->SetUV2s({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  m->SetTriangles({0, 1, 2, 0, 2, 3});
  m->RecalculateNormals();
  return m;
}

MeshRenderer* PlaceMesh(const std::shared_ptr<Mesh>& mesh, glm::vec3 at, Material* material, int layer = 0) {
  GameObject* go = GameObject::Create("mesh");
  go->transform()->SetPosition(at);
  go->SetLayer(layer);
  go->AddComponent<MeshFilter>()->mesh = mesh.get();
  auto* r = go->AddComponent<MeshRenderer>();
  r->sharedMaterial = material;
  return r;
}

std::unique_ptr<Material> Flat(glm::vec4 color) {
  auto m = std::make_unique<Material>(Shader::Find("Unlit/Color"));
  m->SetColor("_Color", color);
  return m;
}

// An arm of `rows` + 1 pairs of vertices from y = 0 to y = 4, 0.6 wide,
// coloured from orange at the root to yellow at the tip: the lower half
// follows bone 0 (at the origin), the upper half bone 1 (at y = 2), blended
// over the middle row.
std::shared_ptr<Mesh> Arm() {
  constexpr int rows = 8;
  auto m = std::make_shared<Mesh>("arm");
  std::vector<glm::vec3> v;
  std::vector<glm::u8vec4> c;
  std::vector<BoneWeight> w;
  std::vector<int> tris;
  for (int i = 0; i <= rows; ++i) {
    const float y = 4.0f * i / rows;
    const float up = std::clamp((y - 1.5f) / 1.0f, 0.0f, 1.0f);
    for (float x : {-0.3f, 0.3f}) {
      v.push_back({x, y, 0});
      c.push_back(glm::u8vec4(255, static_cast<int>(120 + 120 * y / 4), 40, 255));
      w.push_back({{0, 1, 0, 0}, {1 - up, up, 0, 0}});
    }
    if (i < rows) {
      const int a = 2 * i;
      tris.insert(tris.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
  }
  m->SetVertices(std::move(v));
  m->SetColors(std::move(c));
  m->SetTriangles(std::move(tris));
  m->RecalculateNormals();
  m->SetBoneWeights(std::move(w));
  // Bones at rest: at the origin and at y = 2 (the renderer at the origin of its object).
  m->SetBindposes({glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0, -2, 0))});
  return m;
}

struct Rig {
  GameObject* root;
  SkinnedMeshRenderer* renderer;
  Transform* bone0;
  Transform* bone1;
};

Rig MakeRig(const char* name, const std::shared_ptr<Mesh>& mesh, glm::vec3 at, Material* material) {
  Rig r;
  r.root = GameObject::Create(name);
  r.root->transform()->SetPosition(at);
  r.renderer = r.root->AddComponent<SkinnedMeshRenderer>();
  r.renderer->sharedMesh = mesh.get();
  r.renderer->sharedMaterial = material;
  r.bone0 = GameObject::Create("Bone0", r.root->transform())->transform();
  r.bone1 = GameObject::Create("Bone1", r.bone0)->transform();
  r.bone1->SetLocalPosition({0, 2, 0});
  r.renderer->bones = {r.bone0, r.bone1};
  return r;
}

// A clip turns the upper bone; the skinned copy follows, its bounds with it,
// and bones that did not move skin nothing again. Bad data draws without a crash.
TEST_F(WorldTest, SkinnedMeshesFollowTheirAnimatedBones) {
  Camera* cam = MakeCamera("Eye", {0, 2, -10}, 3.2f);
  cam->clearFlags = CameraClearFlags::SolidColor;
  cam->backgroundColor = {0.1f, 0.12f, 0.18f, 1};
  auto arm = Arm();
  Material look(Shader::Find("Unlit/Texture"));
  Rig rig = MakeRig("Rig", arm, {-0.2f, 0, 0}, &look);
  AnimationClip clip("Wave", 1, false, {});
  clip.SetCurve("Bone0/Bone1", "Transform", "localEulerAngles.z", AnimationCurve::Linear(0, 0, 1, 60));
  auto* anim = rig.root->AddComponent<Animation>();
  anim->clip = &clip;
  ASSERT_TRUE(anim->Play());
  for (int i = 0; i < 15; ++i) app.Step(1.0f / 30);  // half a second: 30 degrees
  const Mesh* skinned = rig.renderer->Skin();
  ASSERT_NE(skinned, nullptr);
  const float turned = rig.bone1->localEulerAngles().z;
  EXPECT_NEAR(turned, 30, 1.5f);
  // The tip's middle turns about the upper bone at (-0.2, 2).
  const float a = glm::radians(turned);
  const glm::vec3 tip = (skinned->vertices()[16] + skinned->vertices()[17]) * 0.5f;
  EXPECT_NEAR(tip.x, -0.2f - 2 * std::sin(a), 1e-3f);
  EXPECT_NEAR(tip.y, 2 + 2 * std::cos(a), 1e-3f);
  EXPECT_NEAR(skinned->vertices()[0].x, -0.5f, 1e-4f) << "the root row stays with bone 0";
  const Bounds& b = rig.renderer->bounds();
  EXPECT_LE(b.center.x - b.extents.x, tip.x - 0.25f);
  EXPECT_NEAR(b.center.y + b.extents.y, skinned->vertices()[17].y, 1e-4f);
  // A copy of the rig bends with its own bones.
  GameObject* twin = Instantiate(*rig.root);
  auto* twinSkin = twin->GetComponent<SkinnedMeshRenderer>();
  ASSERT_EQ(twinSkin->bones.size(), 2u);
  EXPECT_EQ(twinSkin->bones[1].get(), twin->transform()->Find("Bone0/Bone1"));
  Object::DestroyImmediate(twin);
  const int skins = rig.renderer->skinCount();
  rig.renderer->Skin();
  EXPECT_EQ(rig.renderer->skinCount(), skins) << "still bones skin nothing again";

  // Beside it the same arm with bad data: no bones at all, then a bone
  // index past the bones, a destroyed bone and a bone that is not finite.
  Rig bad = MakeRig("Bad", arm, {1.1f, 0, 0}, &look);
  bad.renderer->bones.clear();
  const Mesh* still = bad.renderer->Skin();
  ASSERT_NE(still, nullptr);
  EXPECT_NEAR(still->vertices()[17].y, 4, 1e-5f) << "without bones it stays as modelled, with its object";
  EXPECT_NEAR(still->vertices()[17].x, 1.4f, 1e-5f);
  auto odd = std::make_shared<Mesh>();
  odd->SetVertices(arm->vertices());
  odd->SetTriangles(arm->GetTriangles());
  std::vector<BoneWeight> weights(arm->vertices().size(), BoneWeight{{7, 1, 0, 0}, {1, 0, 0, 0}});
  odd->SetBoneWeights(weights);
  Rig broken = MakeRig("Broken", odd, {0, 0, 5}, &look);
  const Mesh* oddSkin = broken.renderer->Skin();
  ASSERT_NE(oddSkin, nullptr);
  EXPECT_NEAR(oddSkin->vertices()[17].z, 5, 1e-5f) << "an index without a bone counts as none";
  broken.bone1->SetLocalPosition({NAN, 0, 0});
  weights.assign(weights.size(), BoneWeight{{1, 0, 0, 0}, {1, 0, 0, 0}});
  odd->SetBoneWeights(weights);
  for (const glm::vec3& p : broken.renderer->Skin()->vertices()) EXPECT_TRUE(std::isfinite(p.x));
  Object::DestroyImmediate(broken.bone1->gameObject());
  EXPECT_NE(broken.renderer->Skin(), nullptr);
  broken.root->transform()->SetPosition({NAN, 0, 0});
  EXPECT_EQ(broken.renderer->Skin(), nullptr) << "a renderer that is nowhere draws nothing";
  EXPECT_THROW(odd->SetBoneWeights({weights.size(), BoneWeight{{-1, 0, 0, 0}, {1, 0, 0, 0}}}), ArgumentError);
  EXPECT_THROW(odd->SetBoneWeights({weights.size(), BoneWeight{{0, 0, 0, 0}, {NAN, 0, 0, 0}}}), ArgumentError);
  EXPECT_THROW(odd->SetBoneWeights({BoneWeight{}}), ArgumentError) << "one a vertex";
  EXPECT_THROW(odd->SetBindposes({glm::mat4(NAN)}), ArgumentError);

  Draw();
  const glm::vec3 shown = cam->WorldToScreenPoint(tip - glm::vec3(0, 0.1f, 0));
  EXPECT_GT(Channel(WorldPixel(painter, int(shown.x), int(shown.y)), 16), 200) << "the turned tip is drawn";
  ExpectGolden("world_skinned");
}

// Cameras by depth, each clearing its viewport as it says and drawing the
// layers its mask takes: a full view without layer 8, a picture in a
// picture of layer 8 only, a depth-only pass whose quad lies over the
// nearer one, and a strip that clears nothing.
TEST_F(WorldTest, CamerasClearCullAndStackByDepth) {
  auto quad = Quad(2, 2);
  auto red = Flat({0.9f, 0.2f, 0.2f, 1}), green = Flat({0.2f, 0.8f, 0.3f, 1}), yellow = Flat({1, 0.85f, 0.1f, 1}),
       blue = Flat({0.3f, 0.4f, 1, 1});
  Camera* main = MakeCamera("Main", {0, 0, -10});
  main->clearFlags = CameraClearFlags::SolidColor;
  main->backgroundColor = {0.12f, 0.15f, 0.3f, 1};
  main->cullingMask = ~(1 << 8 | 1 << 9 | 1 << 10);
  Camera* inset = MakeCamera("Inset", {0, 0, -10});
  inset->depth = 1;
  inset->rect = {0.55f, 0.65f, 0.4f, 0.3f};
  inset->clearFlags = CameraClearFlags::SolidColor;
  inset->backgroundColor = {0.5f, 0.5f, 0.5f, 1};
  inset->cullingMask = 1 << 8;
  Camera* over = MakeCamera("Over", {0, 0, -10});
  over->depth = 2;
  over->clearFlags = CameraClearFlags::Depth;
  over->cullingMask = 1 << 9;
  Camera* strip = MakeCamera("Strip", {0, 0, -10});
  strip->depth = 3;
  strip->rect = {0, 0, 1, 0.2f};
  strip->clearFlags = CameraClearFlags::Nothing;
  strip->cullingMask = 1 << 10;
  Camera* below = MakeCamera("Below", {0, 0, -10});
  below->depth = -1;  // drawn first, then cleared away by the main camera
  below->clearFlags = CameraClearFlags::SolidColor;
  below->backgroundColor = {1, 0, 1, 1};
  PlaceMesh(quad, {0, 1, 0}, red.get());                 // seen by the main camera only
  PlaceMesh(quad, {0, 0, 0}, green.get(), 8);            // only in the inset
  PlaceMesh(quad, {0.8f, 0.6f, 3}, yellow.get(), 9);     // behind the red one, drawn over it
  PlaceMesh(quad, {-0.5f, -2.6f, 0}, blue.get(), 10);    // in the strip
  Draw();
  const uint32_t bg = WorldPixel(painter, 20, 300);
  EXPECT_EQ(Channel(bg, 16), 31);
  EXPECT_EQ(Channel(bg, 0), 76) << "the main camera's background, not the first camera's magenta";
  const glm::vec3 r = main->WorldToScreenPoint({-0.6f, 1.6f, 0});
  EXPECT_GT(Channel(WorldPixel(painter, int(r.x), int(r.y)), 16), 200) << "red where nothing lies over it";
  const glm::vec3 y = main->WorldToScreenPoint({0.5f, 0.6f, 0});
  const uint32_t yc = WorldPixel(painter, int(y.x), int(y.y));
  EXPECT_GT(Channel(yc, 8), 180) << "the depth-only pass draws over the nearer red";
  // The inset: grey around the green quad, which the main view does not show.
  const Rect2D in = inset->pixelRect();
  EXPECT_EQ(WorldPixel(painter, int(in.x + 3), int(in.y + 3)), 0xFF808080u);
  EXPECT_GT(Channel(WorldPixel(painter, int(in.x + in.width / 2), int(in.y + in.height / 2)), 8), 180);
  const glm::vec3 g = main->WorldToScreenPoint({0, -0.5f, 0});
  EXPECT_LT(Channel(WorldPixel(painter, int(g.x), int(g.y)), 8), 100) << "layer 8 is not in the main mask";
  // The strip clears nothing: the main background stays around its blue quad.
  EXPECT_EQ(WorldPixel(painter, 5, 5), bg);
  const glm::vec3 s = strip->WorldToScreenPoint({-0.5f, -3.0f, 0});
  EXPECT_GT(Channel(WorldPixel(painter, int(s.x), int(s.y)), 0), 200);
  ExpectGolden("world_cameras");

  // The mask against a world canvas: a canvas on a layer the camera does not take is not drawn.
  main->cullingMask = 1 << 8;
  Draw();
  EXPECT_LT(Channel(WorldPixel(painter, int(r.x), int(r.y)), 16), 100) << "red is on layer 0, no longer seen";
}

// Renderers with a lightmap take their light from it at their second uvs,
// through their scale and offset; the others from the scene's light and ambient.
TEST_F(WorldTest, LightmapsAndTheSceneLight) {
  // A lightmap baked by a camera into a texture: warm on the right, dim blue on the left.
  RenderTexture baked(64, 64);
  Camera* baker = MakeCamera("Baker", {0, 0, -10}, 1);
  baker->targetTexture = &baked;
  baker->clearFlags = CameraClearFlags::SolidColor;
  baker->backgroundColor = {1, 0.8f, 0.5f, 1};
  auto dim = Flat({0.25f, 0.3f, 0.6f, 1});
  auto half = Quad(1, 2);  // the square texture's view is 2 wide
  PlaceMesh(half, {-0.5f, 0, 0}, dim.get(), 12);  // its left half
  baker->cullingMask = 1 << 12;
  // A camera drawing into a texture sees in the texture's pixels and shape, not the screen's.
  EXPECT_EQ(baker->pixelRect().width, 64);
  EXPECT_EQ(baker->pixelRect().height, 64);
  EXPECT_EQ(baker->aspect(), 1.0f);
  baker->Render();
  baker->SetEnabled(false);
  LightmapSettings::lightmaps() = {LightmapData{&baked}};

  Camera* cam = MakeCamera("Eye", {0, 0, -10}, 3.2f);
  cam->cullingMask = ~(1 << 12);
  cam->clearFlags = CameraClearFlags::SolidColor;
  cam->backgroundColor = {0.05f, 0.05f, 0.05f, 1};
  auto floor = Quad(1.4f, 1.4f);
  Material lit(Shader::Find("Simple/Lit"));
  MeshRenderer* left = PlaceMesh(floor, {-0.8f, 1.8f, 0}, &lit);
  left->lightmapIndex = 0;
  left->lightmapScaleOffset = {0.5f, 1, 0, 0};  // the lightmap's left half
  MeshRenderer* right = PlaceMesh(floor, {0.8f, 1.8f, 0}, &lit);
  right->lightmapIndex = 0;
  right->lightmapScaleOffset = {0.5f, 1, 0.5f, 0};  // its right half
  MeshRenderer* missing = PlaceMesh(floor, {-0.8f, 0, 0}, &lit);
  missing->lightmapIndex = 5;  // no such lightmap: lit as the others
  MeshRenderer* turned = PlaceMesh(floor, {0.8f, 0, 0}, &lit);
  turned->transform()->SetLocalEulerAngles({0, 60, 0});
  // Without a light the material's own values light it; with one, the light and the scene's ambient.
  Draw();
  auto at = [&](const Renderer* r) {
    const glm::vec3 p = cam->WorldToScreenPoint(r->transform()->position());
    return WorldPixel(painter, int(p.x), int(p.y));
  };
  EXPECT_EQ(Channel(at(missing), 16), 255) << "the material's light: 0.3 ambient and cos 45 degrees";
  GameObject* sun = GameObject::Create("Sun");
  sun->transform()->SetLocalEulerAngles({0, 0, 0});  // shining along +z, at the faces
  auto* light = sun->AddComponent<Light>();
  light->color = {1, 0.9f, 0.8f, 1};
  light->intensity = 0.8f;
  RenderSettings::ambientLight() = {0.1f, 0.1f, 0.15f, 1};
  Draw();
  const uint32_t l = at(left), r = at(right);
  EXPECT_NEAR(Channel(l, 0), 153, 3) << "the dim blue half";
  EXPECT_NEAR(Channel(r, 16), 255, 2) << "the warm half";
  EXPECT_NEAR(Channel(r, 0), 128, 3);
  const uint32_t m = at(missing), t = at(turned);
  EXPECT_NEAR(Channel(m, 16), int(255 * (0.1f + 0.8f)), 3) << "ambient and the full light";
  EXPECT_NEAR(Channel(t, 16), int(255 * (0.1f + 0.8f * 0.5f)), 3) << "turned 60 degrees: half the light";
  ExpectGolden("world_lightmaps");
}

// Particles outside canvases are drawn by the world's cameras: world-space
// ones stay where they were emitted while their emitter moves on, local
// ones move with it; billboards face the camera, stretched ones lie along
// their motion; sorting orders place them among renderers.
TEST_F(WorldTest, ParticlesInTheWorld) {
  Camera* cam = MakeCamera("Eye", {0, 0, -10}, 3.2f);
  cam->clearFlags = CameraClearFlags::SolidColor;
  cam->backgroundColor = {0.08f, 0.08f, 0.12f, 1};
  auto make = [](const char* name, glm::vec3 at, ParticleSpace space, glm::vec4 color) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPosition(at);
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->simulationSpace = space;
    ps->startColor = color;
    ps->startSpeed = 1.2f;
    ps->startSize = 0.18f;
    ps->startLifetime = 2;
    ps->rateOverTime = 30;
    ps->radius = 0.1f;
    ps->angle = 10;
    ps->colorOverLifetime = true;
    ps->endColor = glm::vec4(glm::vec3(color), 0.2f);
    return ps;
  };
  ParticleSystem* local = make("Local", {-1.2f, 0.5f, 0}, ParticleSpace::Local, {0.4f, 0.8f, 1, 1});
  ParticleSystem* world = make("World", {-1.2f, -1.5f, 0}, ParticleSpace::World, {1, 0.6f, 0.2f, 1});
  ParticleSystem* stretched = make("Stretched", {0.9f, -2.9f, 0}, ParticleSpace::World, {1, 1, 0.5f, 1});
  stretched->renderMode = ParticleRenderMode::Stretch;
  stretched->startSize = 0.08f;
  stretched->lengthScale = 5;
  stretched->startSpeed = 2.5f;
  stretched->rateOverTime = 12;
  stretched->transform()->SetLocalEulerAngles({0, 0, 30});
  // A quad behind the local system's path, drawn under particles of a higher order.
  Material backdrop(Shader::Find("Sprites/Default"));
  backdrop.SetColor("_Color", {0.3f, 0.3f, 0.35f, 1});
  auto tall = Quad(1.2f, 3);
  MeshRenderer* panel = PlaceMesh(tall, {1.2f, 1.2f, 0}, &backdrop);
  panel->sortingOrder = 0;
  local->sortingOrder = 1;
  // A system in a canvas is the canvas's: the world's cameras skip it.
  GameObject* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  GameObject* ui = GameObject::Create("UIParticles", canvas->transform());
  ui->AddComponent<UIRect>();
  auto* inCanvas = ui->AddComponent<ParticleSystem>();
  inCanvas->startSize = 400;
  inCanvas->startSpeed = 0;
  inCanvas->shape = ParticleShape::Box;
  inCanvas->boxSize = glm::vec3(0);
  inCanvas->bursts = {{0, 1}};
  inCanvas->startColor = {1, 0, 1, 0.5f};
  ui->SetActive(false);
  // The emitters move right by 2.4 units over a second and a half.
  for (int i = 0; i < 45; ++i) {
    for (ParticleSystem* ps : {local, world}) {
      glm::vec3 p = ps->transform()->position();
      p.x += 2.4f / 45;
      ps->transform()->SetPosition(p);
    }
    app.Step(1.0f / 30);
  }
  ASSERT_GT(world->particleCount(), 20);
  float worldMin = 1e9f, localMin = 1e9f;
  for (const glm::vec3& p : world->positions()) worldMin = std::min(worldMin, p.x);
  for (const glm::vec3& p : local->positions()) localMin = std::min(localMin, p.x + local->transform()->position().x);
  EXPECT_LT(worldMin, 0.0f) << "world-space particles stay behind the emitter, now at x 1.2";
  EXPECT_GT(localMin, 0.9f) << "local ones move with it";

  // Billboards lie in the camera's plane; stretched quads along their motion.
  std::vector<glm::vec3> pos;
  std::vector<glm::u8vec4> col;
  std::vector<glm::vec2> uv;
  const glm::quat view = glm::quat(glm::radians(glm::vec3(20, 30, 0)));
  const glm::vec3 right = view * glm::vec3(1, 0, 0), up = view * glm::vec3(0, 1, 0), ahead = view * glm::vec3(0, 0, 1);
  world->BuildWorldQuads({0, 0, -10}, right, up, pos, col, uv);
  ASSERT_EQ(pos.size(), 4u * world->particleCount());
  for (size_t q = 0; q < pos.size(); q += 4) {
    EXPECT_NEAR(glm::dot(pos[q] - pos[q + 2], ahead), 0, 1e-4f);
    EXPECT_NEAR(glm::dot(pos[q + 1] - pos[q + 3], ahead), 0, 1e-4f);
  }
  pos.clear();
  stretched->BuildWorldQuads({0, 0, -10}, {1, 0, 0}, {0, 1, 0}, pos, col, uv);
  ASSERT_GE(pos.size(), 4u);
  const glm::vec3 along = pos[1] - pos[0];  // the quad's long side
  EXPECT_NEAR(glm::length(along), 0.08f * 5, 1e-3f);
  EXPECT_GT(std::abs(glm::normalize(along).x), 0.4f) << "tilted 30 degrees with the emitter";

  Draw();
  ui->SetActive(true);
  inCanvas->Play();
  Draw();
  ui->SetActive(false);
  // The canvas particle covers the whole screen in magenta when drawn; the world's cameras draw it never.
  const glm::vec3 e = cam->WorldToScreenPoint(world->transform()->position() + glm::vec3(0, 1.5f, 0));
  EXPECT_GT(Channel(WorldPixel(painter, int(e.x), int(e.y)), 16), 100) << "the canvas draws its own particles";
  Draw();
  EXPECT_EQ(WorldPixel(painter, 3, kWorldH - 3), 0xFF14141Fu) << "its background as cleared";
  ExpectGolden("world_particles");
}

// Objects and cameras that are nowhere (not-a-number places, empty or
// broken viewports) draw nothing and stop nothing else from drawing.
TEST_F(WorldTest, NotANumberDrawsNothingElseStays) {
  Camera* cam = MakeCamera("Eye", {0, 0, -10}, 3.2f);
  cam->clearFlags = CameraClearFlags::SolidColor;
  cam->backgroundColor = {0, 0, 0, 1};
  Camera* broken = MakeCamera("Broken", {0, 0, -10});
  broken->depth = 1;
  broken->rect = {NAN, 0, 1, 1};
  Camera* empty = MakeCamera("Empty", {0, 0, -10});
  empty->depth = 2;
  empty->rect = {0, 0, 0, 0.5f};
  auto quad = Quad(2, 2);
  auto green = Flat({0, 1, 0, 1});
  for (int i = 0; i < 40; ++i) PlaceMesh(quad, {i % 2 ? NAN : 0.0f, 0, float(i)}, green.get());
  GameObject* lost = GameObject::Create("Lost");
  lost->transform()->SetPosition({0, INFINITY, 0});
  lost->AddComponent<ParticleSystem>()->Simulate(1);
  Draw();
  EXPECT_EQ(WorldPixel(painter, kWorldW / 2, kWorldH / 2), 0xFF00FF00u);
  EXPECT_EQ(WorldPixel(painter, 2, 2), 0xFF000000u);
}

// The skinned vertices are the weighted blend of their bones' matrices,
// normalised over the bones that count, for one to four influences; as
// bones come, go and come back, the vertices they move follow at once.
TEST(SkinningTest, VerticesBlendTheBonesThatCount) {
  Application app;
  auto mesh = std::make_shared<Mesh>("mix");
  mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 0, 1}, {0, 2, 1}});
  mesh->SetNormals({{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}});
  mesh->SetBoneWeights({{{0, 0, 0, 0}, {1, 0, 0, 0}},                // one bone
                        {{0, 1, 0, 0}, {0.5f, 0.25f, 0, 0}},         // weights adding up to 0.75
                        {{0, 1, 2, 0}, {0.2f, 0.3f, 0.5f, 0}},       // three
                        {{0, 1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.4f}},    // four, the last bone missing at first
                        {{3, 0, 0, 0}, {1, 0, 0, 0}},                // only the missing bone
                        {{1, 2, 0, 0}, {0, 0, 0, 0}}});              // no weight: follows the renderer
  mesh->SetBindposes({glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 0)),
                      glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(1, 0, 0)), glm::mat4(1.0f)});
  GameObject* root = GameObject::Create("Rig");
  root->transform()->SetPosition({0.5f, -1, 2});
  auto* r = root->AddComponent<SkinnedMeshRenderer>();
  r->sharedMesh = mesh.get();
  auto bone = [&](const char* name, glm::vec3 at, glm::vec3 euler) {
    Transform* t = GameObject::Create(name, root->transform())->transform();
    t->SetLocalPosition(at);
    t->SetLocalEulerAngles(euler);
    return t;
  };
  r->bones = {bone("B0", {0, 0, 0}, {0, 0, 10}), bone("B1", {0, 1, 0}, {0, 30, 45}), bone("B2", {1, 0, 0}, {20, 0, 0})};
  auto expect = [&](const char* when) {
    SCOPED_TRACE(when);
    const Mesh* skinned = r->Skin();
    ASSERT_NE(skinned, nullptr);
    for (size_t i = 0; i < mesh->vertices().size(); ++i) {
      glm::mat4 sum(0.0f);
      float total = 0;
      const BoneWeight& w = mesh->boneWeights()[i];
      for (int k = 0; k < 4; ++k) {
        const size_t b = static_cast<size_t>(w.boneIndex[k]);
        if (w.weight[k] <= 0 || b >= r->bones.size() || !r->bones[b].get()) continue;
        sum += r->bones[b]->localToWorldMatrix() * mesh->bindposes()[b] * w.weight[k];
        total += w.weight[k];
      }
      const glm::mat4 m = total > 0 ? sum / total : root->transform()->localToWorldMatrix();
      const glm::vec3 p(m * glm::vec4(mesh->vertices()[i], 1));
      const glm::vec3 n = glm::normalize(glm::mat3(m) * mesh->normals()[i]);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(skinned->vertices()[i][c], p[c], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(skinned->normals()[i][c], n[c], 1e-5f) << "normal " << i;
      }
    }
  };
  expect("three bones");
  r->bones.push_back(bone("B3", {0, 0, 1}, {0, 0, -40}));
  expect("a fourth bone");
  Object::DestroyImmediate(r->bones[1]->gameObject());
  expect("the second bone destroyed");
  r->bones[1] = bone("B1again", {0, -1, 0}, {10, 0, 0});
  expect("a bone in its place");
  r->bones.pop_back();
  expect("the fourth bone gone");
}

// A scene from data: a camera draws a line into a ".renderTexture" asset
// and two raw images (one tinted) show that same texture on the screen.
// The texture has the screen's shape: a camera's aspect is the screen's.
// A camera with a target texture draws on Render() (as a script calls it).
TEST_F(WorldTest, SceneCameraDrawsIntoARenderTextureAsset) {
  RegisterUIComponents();
  RegisterRenderComponents();
  const std::filesystem::path dir = std::string(OSTREL_BINARY_DIR) + "/test-tmp/world-render-texture";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Textures");
  std::ofstream(dir / "Textures" / "View.renderTexture") << R"({"width": 144, "height": 256, "depth": 16})";
  std::ofstream(dir / "Stage.scene") << R"({"name": "Stage", "objects": [
    {"name": "Eye", "transform": {"position": [0, 0, -10]}, "components": [
      {"type": "Camera", "fields": {"orthographic": true, "orthographicSize": 1, "clearFlags": "SolidColor",
                                    "backgroundColor": [0.1, 0.15, 0.3, 1],
                                    "targetTexture": {"resource": "Textures/View"}}}]},
    {"name": "Line", "components": [
      {"type": "LineRenderer", "fields": {"positions": [[-0.45, -0.7, 0], [0, 0.7, 0], [0.45, -0.7, 0]],
                                          "startWidth": 0.12, "endWidth": 0.04,
                                          "startColor": [1, 0.3, 0, 1], "endColor": [1, 1, 0, 1]}}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "view", "components": [
        {"type": "UIRect", "fields": {"sizeDelta": [144, 256], "anchoredPosition": [0, 100]}},
        {"type": "RawImage", "fields": {"texture": {"resource": "Textures/View"}}}]},
      {"name": "small", "components": [
        {"type": "UIRect", "fields": {"sizeDelta": [72, 128], "anchoredPosition": [0, -180]}},
        {"type": "RawImage", "fields": {"texture": {"resource": "Textures/View"}, "color": [0, 1, 1, 1]}}]}]}]})";
  Resources::SetRoot(dir);
  auto scene = Resources::Load<SceneAsset>("Stage");
  ASSERT_TRUE(scene);
  scene->Load();
  Resources::SetRoot({});
  auto* cam = GameObject::Find("Eye")->GetComponent<Camera>();
  auto* target = dynamic_cast<RenderTexture*>(cam->targetTexture.get());
  ASSERT_NE(target, nullptr) << "the camera draws into the render texture asset";
  EXPECT_EQ(target->width(), 144);
  EXPECT_EQ(GameObject::Find("Canvas/view")->GetComponent<RawImage>()->texture.get(), target);
  EXPECT_EQ(GameObject::Find("Canvas/small")->GetComponent<RawImage>()->texture.get(), target) << "one texture";
  Draw();
  cam->Render();
  Draw();
  // The big image's lower corner is the camera's background; the line's apex is near its top.
  const uint32_t corner = WorldPixel(painter, kWorldW / 2 - 64, kWorldH / 2 + 100 - 120);
  EXPECT_NEAR(Channel(corner, 0), 77, 3) << std::hex << corner;
  EXPECT_NEAR(Channel(corner, 16), 26, 3) << std::hex << corner;
  ExpectGolden("world_render_texture");
}

// Templates carry cameras' flags, masks and viewports, lights, renderers'
// lightmap places and particle systems' sorting; bad values are refused.
TEST(WorldDataTest, TemplatesCarryCamerasLightsAndSorting) {
  Application app;
  RegisterUIComponents();
  RegisterRenderComponents();
  auto tpl = BuildObject(boost::json::parse(R"({"name": "Stage", "components": [
      {"type": "Camera", "fields": {"clearFlags": "Depth", "cullingMask": 256, "depth": 2,
                                    "backgroundColor": [0.1, 0.2, 0.3, 1], "rect": {"x": 0.5, "width": 0.5}}},
      {"type": "Light", "fields": {"intensity": 0.7, "color": [1, 0.9, 0.8, 1]}},
      {"type": "ParticleSystem", "fields": {"sortingOrder": 3, "simulationSpace": "World", "renderMode": "Stretch"}},
      {"type": "SkinnedMeshRenderer", "fields": {"lightmapIndex": 1, "sortingOrder": -2}}]})"));
  ASSERT_TRUE(tpl);
  const auto* cam = tpl->GetComponent<Camera>();
  EXPECT_EQ(cam->clearFlags, CameraClearFlags::Depth);
  EXPECT_EQ(cam->rect, (Rect2D{0.5f, 0, 0.5f, 1}));
  EXPECT_EQ(cam->backgroundColor, glm::vec4(0.1f, 0.2f, 0.3f, 1));
  EXPECT_TRUE(cam->Sees(8));
  EXPECT_FLOAT_EQ(tpl->GetComponent<Light>()->intensity, 0.7f);
  const auto* ps = tpl->GetComponent<ParticleSystem>();
  EXPECT_EQ(ps->sortingOrder, 3);
  EXPECT_EQ(ps->renderMode, ParticleRenderMode::Stretch);
  EXPECT_EQ(tpl->GetComponent<SkinnedMeshRenderer>()->sortingOrder, -2);
  EXPECT_THROW(BuildObject(boost::json::parse(R"({"name": "Bad", "components": [
      {"type": "Camera", "fields": {"clearFlags": "Sky"}}]})")), std::exception);
}

}  // namespace
}  // namespace engine
