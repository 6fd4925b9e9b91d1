// Ray casts through the engine against the same queries made straight on
// Bullet, and a frame with many moving triggers.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/runtime/application.h"

namespace {

// Times three workloads over one fixed scatter of shapes. Both ray benchmarks place the same 1,000
// colliders and fire the same 100,000 rays per iteration, and each reports its hits per iteration
// so the answers can be compared as well as the times. The trigger benchmark reuses the collider
// positions, shrunk, and moves its triggers before each engine step.
constexpr int kColliders = 1000;
constexpr int kRays = 100000;

// A fixed scatter: colliders in a 100 x 10 x 100 box, rays from above and
// from the sides through it.
struct Scene {
  std::vector<glm::vec3> at;
  std::vector<bool> sphere;
  std::vector<glm::vec3> from, dir;
  Scene() {
    unsigned s = 12345;
    auto rnd = [&] {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined. Bits 8 to 23
      // become a float from 0 to 1 inclusive: the first draw makes s 3554416254, whose bits give
      // 56342, or about 0.86.
      s = s * 1103515245u + 12345u;
      return static_cast<float>((s >> 8) & 0xffff) / 65535.0f;
    };
    for (int i = 0; i < kColliders; ++i) {
      at.emplace_back(rnd() * 100 - 50, rnd() * 10, rnd() * 100 - 50);
      sphere.push_back(i % 2 == 0);
    }
    for (int i = 0; i < kRays; ++i) {
      from.emplace_back(rnd() * 100 - 50, 20, rnd() * 100 - 50);
      // With y fixed at -1 the vector can't be zero, so normalize is well defined. Its length is
      // at most sqrt(1.5), about 1.22, so a ray 100 long drops at least 81 units from y = 20,
      // through the whole height of the box.
      glm::vec3 d(rnd() - 0.5f, -1.0f, rnd() - 0.5f);
      dir.push_back(glm::normalize(d));
    }
  }
};

const Scene& TheScene() {
  // Built on the first call and shared afterwards; callers fetch it before their timed loop, which
  // keeps the generation out of the measurements.
  static const Scene s;
  return s;
}

void BM_RaycastEngine(benchmark::State& state) {
  engine::ProcessReset::ResetAll();
  const Scene& sc = TheScene();
  engine::Application app;
  for (int i = 0; i < kColliders; ++i) {
    auto* go = engine::GameObject::Create("c");
    go->transform()->SetPosition(sc.at[static_cast<std::size_t>(i)]);
    if (sc.sphere[static_cast<std::size_t>(i)])
      go->AddComponent<engine::SphereCollider>();
    else
      go->AddComponent<engine::BoxCollider>();
  }
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRays; ++i)
      hits += engine::Physics::Raycast(sc.from[static_cast<std::size_t>(i)], sc.dir[static_cast<std::size_t>(i)], 100.0f)
                  .has_value();
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_RaycastEngine)->Unit(benchmark::kMillisecond);

void BM_RaycastBullet(benchmark::State& state) {
  const Scene& sc = TheScene();
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  // Half extents, so a cube of side 1. The collision objects point at these two shapes and don't
  // own them.
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  btSphereShape sphere(0.5f);
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (int i = 0; i < kColliders; ++i) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(sc.sphere[static_cast<std::size_t>(i)] ? static_cast<btCollisionShape*>(&sphere) : &box);
    const glm::vec3& p = sc.at[static_cast<std::size_t>(i)];
    // The transform is set before the object is added, because Bullet computes the broadphase
    // bounds from it on insertion.
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    world.addCollisionObject(o.get());
    objects.push_back(std::move(o));
  }
  world.updateAabbs();
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRays; ++i) {
      const glm::vec3& f = sc.from[static_cast<std::size_t>(i)];
      const glm::vec3 t = f + sc.dir[static_cast<std::size_t>(i)] * 100.0f;
      btVector3 from(f.x, f.y, f.z), to(t.x, t.y, t.z);
      // The callback keeps the closest hit fraction so far, so each ray needs a new one.
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      // As the engine asks: the exact convex cast, triangle back faces skipped.
      cb.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
      world.rayTest(from, to, cb);
      hits += cb.hasHit();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRays);
  // The vector is declared after the world and so is destroyed first; without this the world's
  // destructor would walk freed objects.
  for (auto& o : objects) world.removeCollisionObject(o.get());
}
BENCHMARK(BM_RaycastBullet)->Unit(benchmark::kMillisecond);

// One frame (one fixed step) with 500 trigger spheres moving through 200
// static boxes and each other; contacts are reported to every trigger.
void BM_TriggerFrame(benchmark::State& state) {
  engine::ProcessReset::ResetAll();
  engine::Application app;
  const Scene& sc = TheScene();
  for (int i = 0; i < 200; ++i) {
    auto* go = engine::GameObject::Create("static");
    // Squeezes the scatter to 30 x 3 x 30. The boxes take entries 0 to 199 and the triggers 500 to
    // 999, the last of kColliders.
    go->transform()->SetPosition(sc.at[static_cast<std::size_t>(i)] * 0.3f);
    go->AddComponent<engine::BoxCollider>();
  }
  std::vector<engine::Transform*> movers;
  int events = 0;
  for (int i = 0; i < 500; ++i) {
    auto* go = engine::GameObject::Create("trigger");
    go->transform()->SetPosition(sc.at[static_cast<std::size_t>(500 + i)] * 0.3f);
    auto* c = go->AddComponent<engine::SphereCollider>();
    c->SetIsTrigger(true);
    c->onTriggerEnter.Add([&events](engine::Collider*) { ++events; });
    movers.push_back(go->transform());
  }
  float t = 0;
  for (auto _ : state) {
    t += 0.02f;
    for (std::size_t i = 0; i < movers.size(); ++i) {
      const glm::vec3 base = sc.at[500 + i] * 0.3f;
      // Offset from the base, not from the last position, so movers never drift. At t = 0.02 mover
      // 0 is shifted by about (0.04, 0, 2); the index changes the phase of x alone.
      movers[i]->SetPosition(base + glm::vec3(std::sin(t + static_cast<float>(i)) * 2.0f, 0, std::cos(t) * 2.0f));
    }
    app.Step(0.02f);
  }
  benchmark::DoNotOptimize(events);
  state.counters["enters/frame"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TriggerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
