// Allocations per frame of a world scene on the OpenGL ES painter, once
// warm: one renderer of each kind (mesh, skinned mesh, sprite, line, trail,
// particles) alone, then all of them. Each frame moves what it draws (the
// bone turns, the sprite's colour and a line point change, the trail's
// object moves, particles are born and die), steps the application and
// paints. "allocs" counts the painting (where renderers build what they
// draw), "step_allocs" the step before it; both should read 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/game_object.h"
#include "engine/io/screen.h"
#include "engine/render/gles3/gl_painter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/runtime/application.h"
#include "engine/ui/camera.h"
#include "engine/ui/particle_system.h"

#include "bench/counting_new.h"

using benchsupport::g_allocations;

namespace {

using namespace engine;

// A scene holding one kind of renderer, or all of them, is built, run until its buffers have had
// time to grow, and then measured frame by frame. Each frame changes the scene, steps the
// application and paints, and a global allocation counter read between these stages splits the
// count into stepping and painting. The scene is made of raw pointers into meshes and a sprite
// held by shared pointers in the benchmark function, so those must outlive the frames.
constexpr int kW = 360, kH = 640, kWarmFrames = 90;

// The last value stands for no renderer of its own: it selects all the others at once.
enum Kind { kMesh, kSkinned, kSprite, kLine, kTrail, kParticles, kAll };

std::shared_ptr<Mesh> Quad() {
  auto m = std::make_shared<Mesh>("quad");
  m->SetVertices({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}});
  m->SetUVs({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  m->SetTriangles({0, 1, 2, 0, 2, 3});
  // Comes after vertices and triangles are set, since normals are derived from both.
  m->RecalculateNormals();
  return m;
}

// Two rows of vertices per bone step, the upper half following bone 1.
std::shared_ptr<Mesh> Arm() {
  auto m = std::make_shared<Mesh>("arm");
  std::vector<glm::vec3> v;
  std::vector<BoneWeight> w;
  std::vector<int> tris;
  for (int i = 0; i <= 8; ++i) {
    // Nine rows half a unit apart, blending from bone 0 to bone 1 around the joint at y = 2: the
    // weight of bone 1 is 0 up to y = 1.5, 0.5 at y = 2 and 1 from y = 2.5.
    const float y = 0.5f * i, up = std::clamp(y - 1.5f, 0.0f, 1.0f);
    for (float x : {-0.3f, 0.3f}) {
      v.push_back({x, y, 0});
      w.push_back({{0, 1, 0, 0}, {1 - up, up, 0, 0}});
    }
    // Joins this row to the next with two triangles, so the last row adds none. Row 0 gives 0, 2,
    // 3 and 0, 3, 1.
    if (i < 8) tris.insert(tris.end(), {2 * i, 2 * i + 2, 2 * i + 3, 2 * i, 2 * i + 3, 2 * i + 1});
  }
  m->SetVertices(std::move(v));
  m->SetTriangles(std::move(tris));
  m->RecalculateNormals();
  m->SetBoneWeights(std::move(w));
  // Undoes the rest position of bone 1, which the benchmark sets to (0, 2, 0) when it builds the
  // rig; change both together.
  m->SetBindposes({glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0, -2, 0))});
  return m;
}

// Registered once per kind, with the kind passed as the extra argument. Objects are created only
// for the wanted kinds, and the same frame sequence then runs for every one.
void BM_WorldFrameAllocations(benchmark::State& state, Kind kind) {
  auto want = [&](Kind k) { return kind == kAll || kind == k; };
  Screen::SetResolution(kW, kH);
  Application app;
  GameObject* eye = GameObject::Create("Eye");
  eye->transform()->SetPosition({0, 0, -10});
  auto* cam = eye->AddComponent<Camera>();
  cam->clearFlags = CameraClearFlags::SolidColor;
  auto quad = Quad();
  auto arm = Arm();
  auto page = std::make_shared<Texture2D>("white", 64, 64, std::string());
  auto sprite = std::make_shared<Sprite>("white", Rect{0, 0, 32, 32});
  sprite->SetTexture(page);
  // These stay null for kinds that are not in the scene, and the per-frame motion tests each
  // before using it.
  Transform* bone1 = nullptr;
  SpriteRenderer* spriteRenderer = nullptr;
  LineRenderer* line = nullptr;
  Transform* mover = nullptr;
  if (want(kMesh)) {
    GameObject* go = GameObject::Create("mesh");
    go->transform()->SetPosition({-2, 2, 0});
    go->AddComponent<MeshFilter>()->mesh = quad.get();
    go->AddComponent<MeshRenderer>();
  }
  if (want(kSkinned)) {
    GameObject* go = GameObject::Create("rig");
    go->transform()->SetPosition({1, -3, 0});
    auto* skin = go->AddComponent<SkinnedMeshRenderer>();
    skin->sharedMesh = arm.get();
    Transform* bone0 = GameObject::Create("Bone0", go->transform())->transform();
    bone1 = GameObject::Create("Bone1", bone0)->transform();
    bone1->SetLocalPosition({0, 2, 0});
    skin->bones = {bone0, bone1};
  }
  if (want(kSprite)) {
    GameObject* go = GameObject::Create("sprite");
    go->transform()->SetPosition({2, 2, 0});
    spriteRenderer = go->AddComponent<SpriteRenderer>();
    spriteRenderer->SetSprite(sprite.get());
  }
  if (want(kLine)) {
    line = GameObject::Create("line")->AddComponent<LineRenderer>();
    // The middle point is the one moved later, so the line needs at least two entries.
    line->positions = {{-2, 0, 0}, {0, 0.5f, 0}, {2, 0, 0}};
    line->startWidth = line->endWidth = 0.1f;
  }
  if (want(kTrail)) {
    GameObject* go = GameObject::Create("mover");
    mover = go->transform();
    auto* trail = go->AddComponent<TrailRenderer>();
    trail->time = 0.5f;
    trail->startWidth = 0.2f;
    trail->endWidth = 0;
  }
  if (want(kParticles)) {
    GameObject* go = GameObject::Create("fx");
    go->transform()->SetPosition({0, -1, 0});
    auto* ps = go->AddComponent<ParticleSystem>();
    // At 30 steps a second this means two births a frame, and with a lifetime of one second about
    // 60 particles alive once births and deaths balance.
    ps->rateOverTime = 60;
    ps->startLifetime = 1;
    ps->startSize = 0.1f;
    // A fixed seed, so that runs can be compared.
    ps->randomSeed = 3;
  }
  GlPainter painter(kW, kH);
  int frame = 0;
  // Time comes from a frame counter and not from a clock, so the motion is the same on every
  // machine. The counter runs on from the warm-up into the measured frames, so nothing jumps
  // between them. The bone swings within 30 degrees either way, and the trail's object circles at
  // radius 2.
  auto move = [&] {
    const float t = float(frame++) / 30;
    if (bone1) bone1->SetLocalEulerAngles({0, 0, 30 * std::sin(t)});
    if (spriteRenderer) spriteRenderer->color = {1, 0.5f + 0.5f * std::sin(t), 1, 1};
    if (line) line->positions[1].y = std::sin(t);
    if (mover) mover->SetPosition({2 * std::cos(t), 2 * std::sin(t), 0});
  };
  // 90 frames are three seconds, longer than the trail's 0.5 and the particles' 1, so both have
  // reached their steady size before counting starts.
  for (int i = 0; i < kWarmFrames; ++i) {
    move();
    app.Step(1.0f / 30);
    painter.Paint();
  }
  long paintAllocs = 0, stepAllocs = 0, frames = 0;
  for (auto _ : state) {
    move();
    // Read after the motion, so whatever the changes themselves allocate is left out of both
    // counts.
    const long before = g_allocations.load();
    app.Step(1.0f / 30);
    // One reading ends the step's share and starts the painter's: readings of 100, 103 and 110
    // give 3 for the step and 7 for the painting.
    const long stepped = g_allocations.load();
    painter.Paint();
    paintAllocs += g_allocations.load() - stepped;
    stepAllocs += stepped - before;
    ++frames;
    benchmark::DoNotOptimize(painter.pixels());
  }
  // An average over all measured frames, so a rare allocation shows as a fraction: 3 in 300 frames
  // read 0.01, not 0.
  state.counters["allocs"] = benchmark::Counter(double(paintAllocs) / double(frames));
  state.counters["step_allocs"] = benchmark::Counter(double(stepAllocs) / double(frames));
  state.counters["draw_calls"] = painter.stats().drawCalls;
  // The resolution is static state shared by the runs that follow.
  Screen::Reset();
}
// The second argument only names the run in the report; the third is the kind handed to the
// function.
BENCHMARK_CAPTURE(BM_WorldFrameAllocations, mesh, kMesh)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorldFrameAllocations, skinned, kSkinned)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorldFrameAllocations, sprite, kSprite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorldFrameAllocations, line, kLine)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorldFrameAllocations, trail, kTrail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorldFrameAllocations, particles, kParticles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorldFrameAllocations, all, kAll)->Unit(benchmark::kMillisecond);

}  // namespace
