// Path queries through the engine (NavMesh.CalculatePath, and an agent's
// SetDestination planned by the crowd) against the same queries made
// straight on dtNavMeshQuery.
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/base/process_reset.h"
#include "engine/core/game_object.h"
#include "engine/nav/nav_agent.h"
#include "engine/nav/nav_mesh.h"
#include "engine/runtime/application.h"

namespace {

// A 60 x 60 floor with a row of walls to walk around.
const std::vector<std::uint8_t>& Mesh() {
  // Baked on the first call and kept, so the benchmarks share identical mesh bytes and baking
  // stays out of their loops.
  static const std::vector<std::uint8_t> bytes = [] {
    engine::NavGeometry g;
    g.AddBox(glm::mat4(1.0f), {0, -0.5f, 0}, {60, 1, 60}, true);
    // Walls stand at x = -20, -10, 0, 10 and 20. Even i centres a wall at z = -8 (from -23 to 7),
    // odd i at z = 8 (from -7 to 23); -1 % 2 is -1, which also counts as odd. The wide gap thus
    // changes sides from wall to wall and the path has to weave.
    for (int i = -2; i <= 2; ++i) g.AddBox(glm::mat4(1.0f), {i * 10.0f, 1, i % 2 ? 8.0f : -8.0f}, {6, 2, 30}, false);
    return engine::BakeNavMesh(g, engine::NavMeshBuildSettings{});
  }();
  return bytes;
}

// Both points lie 2 units inside opposite corners of the floor, whose edges are at -30 and 30.
constexpr glm::vec3 kFrom(-28, 0, -28);
constexpr glm::vec3 kTo(28, 0, 28);

void BM_PathThroughNavMesh(benchmark::State& state) {
  engine::ProcessReset::ResetAll();
  engine::Application app;
  engine::GameObject::Create("nav")->AddComponent<engine::NavMeshSurface>()->Load(Mesh());
  std::size_t corners = 0;
  for (auto _ : state) corners += engine::NavMesh::CalculatePath(kFrom, kTo).corners.size();
  benchmark::DoNotOptimize(corners);
}
BENCHMARK(BM_PathThroughNavMesh)->Unit(benchmark::kMicrosecond);

// SetDestination, then the crowd's planning step that finds the path.
void BM_PathThroughAgent(benchmark::State& state) {
  engine::ProcessReset::ResetAll();
  engine::Application app;
  engine::GameObject::Create("nav")->AddComponent<engine::NavMeshSurface>()->Load(Mesh());
  auto* go = engine::GameObject::Create("agent");
  // Placed before the agent component is added, so the component is created with its object
  // already at the start point.
  go->transform()->SetPosition(kFrom);
  auto* agent = go->AddComponent<engine::NavMeshAgent>();
  agent->SetSpeed(0);  // plans without moving
  float d = 0;
  for (auto _ : state) {
    agent->SetDestination(kTo);
    // The whole frame is timed, so the result includes the rest of the engine step besides the
    // path search.
    app.Step(0.02f);
    d += agent->remainingDistance();
  }
  benchmark::DoNotOptimize(d);
}
BENCHMARK(BM_PathThroughAgent)->Unit(benchmark::kMicrosecond);

void BM_PathDirectDetour(benchmark::State& state) {
  const auto& bytes = Mesh();
  // DT_TILE_FREE_DATA makes the mesh own this buffer and release it with dtFree. It must therefore
  // be a dtAlloc copy, not the shared vector's storage.
  auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<int>(bytes.size()), DT_ALLOC_PERM));
  std::memcpy(data, bytes.data(), bytes.size());
  dtNavMesh* mesh = dtAllocNavMesh();
  mesh->init(data, static_cast<int>(bytes.size()), DT_TILE_FREE_DATA);
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  // 4096 is the size of the query's search node pool, which bounds how much of the mesh one search
  // can explore.
  query->init(mesh, 4096);
  dtQueryFilter filter;
  // These are half extents: the search box reaches 2 units to each side and 4 up and down from the
  // point.
  const float ext[3] = {2, 4, 2};
  const float a[3] = {kFrom.x, kFrom.y, kFrom.z}, b[3] = {kTo.x, kTo.y, kTo.z};
  std::size_t corners = 0;
  for (auto _ : state) {
    dtPolyRef ra = 0, rb = 0;
    float pa[3], pb[3];
    query->findNearestPoly(a, ext, &filter, &ra, pa);
    query->findNearestPoly(b, ext, &filter, &rb, pb);
    dtPolyRef path[256];
    int n = 0;
    // Searches between the snapped points pa and pb, not the raw ones. The result is a corridor of
    // at most 256 polygons, with its length in n.
    query->findPath(ra, rb, pa, pb, &filter, path, &n, 256);
    float straight[256 * 3];
    int nc = 0;
    // Turns the corridor into corner points, three floats each, hence the 256 * 3 buffer. Corner
    // flags and polygon references are not needed, so null is passed for them.
    query->findStraightPath(pa, pb, path, n, straight, nullptr, nullptr, &nc, 256);
    corners += static_cast<std::size_t>(nc);
  }
  benchmark::DoNotOptimize(corners);
  // The query keeps a pointer to the mesh, so it goes first; freeing the mesh then releases the
  // tile data too.
  dtFreeNavMeshQuery(query);
  dtFreeNavMesh(mesh);
}
BENCHMARK(BM_PathDirectDetour)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
