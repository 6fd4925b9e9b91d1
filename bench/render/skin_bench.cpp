// Skinning 10,000 vertices of two bones each as a SkinnedMeshRenderer does
// when its bones moved, against a plain loop doing the same arithmetic
// (blend two matrices, move the position and the normal).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/game_object.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/runtime/application.h"

namespace {

// Two benchmarks skin the same grid of vertices with the same weights and the same growing bone
// angle, one through the engine's component on a small two-bone rig, the other through a direct
// loop over arrays. Both advance the angle in every iteration, so neither repeats a pose from the
// iteration before, and both report vertices per second.
constexpr int kVertices = 10000;

// A flat grid of 100 columns and 100 rows: vertex 250 lies at x = 50 * 0.01 = 0.5, y = 2 * 0.04 =
// 0.08.
std::vector<glm::vec3> Positions() {
  std::vector<glm::vec3> v(kVertices);
  for (int i = 0; i < kVertices; ++i) v[i] = {float(i % 100) * 0.01f, float(i / 100) * 0.04f, 0};
  return v;
}

void BM_SkinnedMeshRenderer(benchmark::State& state) {
  engine::Application app;
  auto mesh = std::make_shared<engine::Mesh>();
  mesh->SetVertices(Positions());
  mesh->SetNormals(std::vector<glm::vec3>(kVertices, glm::vec3(0, 0, -1)));
  std::vector<engine::BoneWeight> w(kVertices);
  // The influence slides from bone 0 to bone 1 along the index and always sums to 1: vertex 2500
  // gets 0.75 and 0.25.
  for (int i = 0; i < kVertices; ++i) w[i] = {{0, 1, 0, 0}, {1 - i / float(kVertices), i / float(kVertices), 0, 0}};
  mesh->SetBoneWeights(std::move(w));
  // Each bind pose undoes its bone's rest position. Bone 1 rests at y = 2, hence the -2; the two
  // must change together.
  mesh->SetBindposes({glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0, -2, 0))});
  engine::GameObject* go = engine::GameObject::Create("Rig");
  auto* skin = go->AddComponent<engine::SkinnedMeshRenderer>();
  skin->sharedMesh = mesh.get();
  engine::Transform* b0 = engine::GameObject::Create("B0", go->transform())->transform();
  engine::Transform* b1 = engine::GameObject::Create("B1", b0)->transform();
  b1->SetLocalPosition({0, 2, 0});
  skin->bones = {b0, b1};
  float angle = 0;
  for (auto _ : state) {
    b1->SetLocalEulerAngles({0, 0, angle += 0.5f});
    benchmark::DoNotOptimize(skin->Skin()->vertices().data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinnedMeshRenderer)->Unit(benchmark::kMicrosecond);

void BM_PlainSkinLoop(benchmark::State& state) {
  const std::vector<glm::vec3> v = Positions();
  const std::vector<glm::vec3> n(kVertices, glm::vec3(0, 0, -1));
  std::vector<float> w1(kVertices);
  for (int i = 0; i < kVertices; ++i) w1[i] = i / float(kVertices);
  std::vector<glm::vec3> outV(kVertices), outN(kVertices);
  float angle = 0;
  for (auto _ : state) {
    const glm::mat4 m0(1.0f);
    // Read from right to left: move the joint at y = 2 to the origin, turn, move back. This equals
    // the rig's second bone times its bind pose, so (0, 2, 0) stays where it is at every angle.
    const glm::mat4 m1 = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0, 2, 0)), glm::radians(angle += 0.5f),
                                     glm::vec3(0, 0, 1)) *
                         glm::translate(glm::mat4(1.0f), glm::vec3(0, -2, 0));
    for (int i = 0; i < kVertices; ++i) {
      const glm::mat4 m = m0 * (1 - w1[i]) + m1 * w1[i];
      outV[i] = glm::vec3(m * glm::vec4(v[i], 1));
      // The 3 x 3 part leaves out the translation, which must not affect a direction. A blend of
      // two rotations can shorten vectors, so the length is restored.
      outN[i] = glm::normalize(glm::mat3(m) * n[i]);
    }
    benchmark::DoNotOptimize(outV.data());
    benchmark::DoNotOptimize(outN.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PlainSkinLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
