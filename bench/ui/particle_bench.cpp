// 10,000 live particles stepped once a frame (1/60 s: gravity, motion,
// ageing), beside a plain structure-of-arrays loop doing the same arithmetic
// on the same number of particles (no emission, no dead swaps).
#include <benchmark/benchmark.h>

#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/ui/particle_system.h"

namespace {

constexpr int kParticles = 10000;

void BM_ParticleSystemStep(benchmark::State& state) {
  engine::Application app;
  auto* ps = engine::GameObject::Create("Fx")->AddComponent<engine::ParticleSystem>();
  ps->playOnAwake = false;
  ps->maxParticles = kParticles;
  ps->rateOverTime = 0;
  ps->bursts = {{0.0f, static_cast<float>(kParticles)}};
  ps->startLifetime = 1e9f;
  ps->gravityModifier = 1;
  ps->randomSeed = 1;
  ps->Simulate(ps->kStep);
  for (auto _ : state) {
    ps->Simulate(ps->kStep, false, false);
    benchmark::DoNotOptimize(ps->positions().data());
  }
  state.counters["particles"] = ps->particleCount();
}
BENCHMARK(BM_ParticleSystemStep)->Unit(benchmark::kMicrosecond);

void BM_PlainStructureOfArrays(benchmark::State& state) {
  std::vector<glm::vec3> position(kParticles, glm::vec3(0)), velocity(kParticles, glm::vec3(1, 5, 0));
  std::vector<float> age(kParticles, 0), lifetime(kParticles, 1e9f);
  const float dt = 1.0f / 60;
  const glm::vec3 gravity(0, -9.81f * dt, 0), drift(0);
  for (auto _ : state) {
    for (size_t i = 0; i < age.size(); ++i) {
      age[i] += dt;
      if (age[i] >= lifetime[i]) continue;
      velocity[i] += gravity;
      position[i] += velocity[i] * dt + drift;
    }
    benchmark::DoNotOptimize(position.data());
  }
}
BENCHMARK(BM_PlainStructureOfArrays)->Unit(benchmark::kMicrosecond);

}  // namespace
