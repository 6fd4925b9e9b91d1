// Baking: the solo-mesh Recast pipeline, then Detour's tile data.
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/nav/nav_mesh.h"

namespace engine {

namespace {

// One stateless deleter with an overload per Recast type, so each stage's result is freed by its
// own rcFree call, also when a later stage throws.
struct RecastFree {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
template <class T>
using RcPtr = std::unique_ptr<T, RecastFree>;

// The finiteness test comes first because NaN compares false with everything and would pass `v <=
// 0`.
void Positive(float v, const char* what) {
  if (!std::isfinite(v) || v <= 0) throw ArgumentError(std::string("navigation bake: ") + what + " must be a finite positive number");
}

[[noreturn]] void Fail(const char* step) { throw FormatError(std::string("navigation bake failed: ") + step); }

}  // namespace

// Appends 8 corners, 12 triangles and 12 walkable flags. The corners are transformed one by one,
// so a rotated box stays rotated and isn't widened to an axis-aligned one.
void NavGeometry::AddBox(const glm::mat4& toWorld, const glm::vec3& center, const glm::vec3& size, bool isWalkable) {
  const glm::vec3 h = size * 0.5f;
  // Face indices count from this box's first vertex, so boxes and meshes can share one vertex
  // list.
  const int base = static_cast<int>(vertices.size());
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 local = center + glm::vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
    vertices.push_back(glm::vec3(toWorld * glm::vec4(local, 1.0f)));
  }
  // Corner bits: x=1, y=2, z=4; each face as two triangles, outward normals.
  static const int faces[6][4] = {{2, 6, 7, 3}, {0, 1, 5, 4}, {1, 3, 7, 5}, {0, 4, 6, 2}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  // A face {2, 6, 7, 3} becomes triangles 2-6-7 and 2-7-3. The winding matters: BakeNavMesh takes
  // the normal from it, and this top face must point up to count as floor. The flag is pushed
  // twice because it is kept per triangle.
  for (const auto& f : faces) {
    for (int t : {f[0], f[1], f[2], f[0], f[2], f[3]}) triangles.push_back(base + t);
    walkable.push_back(isWalkable);
    walkable.push_back(isWalkable);
  }
}

// Copies all vertices, used or not, so that `base + index` stays right. A triangle with an index
// out of range is dropped together with its flag, which keeps `walkable` in step with `triangles`.
void NavGeometry::AddMesh(const glm::mat4& toWorld, const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                          bool isWalkable) {
  const int base = static_cast<int>(vertices.size());
  for (const auto& v : verts) vertices.push_back(glm::vec3(toWorld * glm::vec4(v, 1.0f)));
  // Written as `i + 2 < size` so that an empty list can't underflow; one or two leftover indices
  // at the end are ignored.
  for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
    bool ok = true;
    for (std::size_t k = 0; k < 3; ++k) ok = ok && tris[i + k] >= 0 && static_cast<std::size_t>(tris[i + k]) < verts.size();
    if (!ok) continue;
    for (std::size_t k = 0; k < 3; ++k) triangles.push_back(base + tris[i + k]);
    walkable.push_back(isWalkable);
  }
}

// Each stage works on the result of the one before: voxels, filtered spans, compact field,
// regions, contours, polygons, height detail, Detour tile. Settings and geometry are checked
// first, because the integer grid sizes are derived from them by division.
std::vector<std::uint8_t> BakeNavMesh(const NavGeometry& geo, const NavMeshBuildSettings& s) {
  Positive(s.agentRadius, "agentRadius");
  Positive(s.agentHeight, "agentHeight");
  Positive(s.cellSize, "cellSize");
  Positive(s.cellHeight, "cellHeight");
  if (!std::isfinite(s.agentClimb) || s.agentClimb < 0) throw ArgumentError("navigation bake: agentClimb must be finite and not negative");
  if (!std::isfinite(s.agentSlope) || s.agentSlope < 0 || s.agentSlope > 90)
    throw ArgumentError("navigation bake: agentSlope must be 0-90 degrees");
  const int nt = static_cast<int>(geo.triangles.size() / 3);
  const int nv = static_cast<int>(geo.vertices.size());
  if (nt == 0) throw FormatError("navigation bake: the scene has no navigation geometry (NavMeshStatic colliders)");
  // One NaN or infinite vertex would spoil the bounds and with them the grid size.
  for (const auto& v : geo.vertices)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      throw FormatError("navigation bake: a vertex of the geometry is not finite");

  std::vector<float> verts(static_cast<std::size_t>(nv) * 3);
  // Relies on glm::vec3 being three packed floats, so nv vertices fill exactly 3 * nv floats.
  std::memcpy(verts.data(), geo.vertices.data(), verts.size() * sizeof(float));
  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentSlope;
  // Height and radius round up and climb rounds down, so voxel rounding never promises more than
  // the agent can do. With the defaults, height is 2.0 / 0.1 = 20 cells, climb 0.4 / 0.1 = 4, and
  // radius 0.5 / 0.2 = 2.5, which becomes 3.
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  // Region areas are counted in cells: isolated regions under 64 cells are dropped, and those
  // under 400 are merged into a neighbour where possible. At a cell size of 0.2, 64 cells cover
  // 2.56 square units.
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = 6.0f * cfg.cs;
  cfg.detailSampleMaxError = 1.0f * cfg.ch;
  rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  // Stops before the heightfield is allocated. The product is taken in long long because two large
  // int sides could overflow; at a cell size of 0.2 the limit is a square of about 819 units a
  // side.
  if (static_cast<long long>(cfg.width) * cfg.height > 4096LL * 4096LL)
    throw FormatError("navigation bake: the geometry is too large for its cell size");

  rcContext ctx(false);
  // Areas: walkable sources on slopes up to the limit; the rest only block.
  std::vector<unsigned char> areas(static_cast<std::size_t>(nt), RC_NULL_AREA);
  // The upward part of a unit normal is the cosine of the slope. At 45 degrees the bound is about
  // 0.707: a flat floor gives 1 and passes, a 60 degree ramp gives 0.5 and only blocks.
  const float minUp = std::cos(s.agentSlope / 180.0f * 3.14159265f);
  for (int i = 0; i < nt; ++i) {
    if (!geo.walkable[static_cast<std::size_t>(i)]) continue;
    const glm::vec3& a = geo.vertices[static_cast<std::size_t>(geo.triangles[3 * i])];
    const glm::vec3& b = geo.vertices[static_cast<std::size_t>(geo.triangles[3 * i + 1])];
    const glm::vec3& c = geo.vertices[static_cast<std::size_t>(geo.triangles[3 * i + 2])];
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    // A triangle without area has no normal and stays unwalkable; the length test also prevents a
    // division by zero. Undersides point down, so they don't become floor.
    if (len > 0 && n.y / len >= minUp) areas[static_cast<std::size_t>(i)] = RC_WALKABLE_AREA;
  }

  RcPtr<rcHeightfield> solid(rcAllocHeightfield());
  if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    Fail("heightfield");
  if (!rcRasterizeTriangles(&ctx, verts.data(), nv, geo.triangles.data(), areas.data(), nt, *solid, cfg.walkableClimb))
    Fail("rasterize");
  // Order matters. The first filter makes low obstacles within the climb height walkable, such as
  // kerbs and steps; the next two take away ledges and places without headroom, including spans
  // the first has just added.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  RcPtr<rcCompactHeightfield> chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
    Fail("compact heightfield");
  // Later stages read only the compact form, so the larger voxel field can go now.
  solid.reset();
  // Shrinks the floor by the agent's radius, so that a path for the agent's centre keeps its body
  // clear of walls and edges.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) Fail("erode");
  // The region builder grows its regions from this distance field, so it must be built first. The
  // border size of 0 below fits a mesh that is a single tile.
  if (!rcBuildDistanceField(&ctx, *chf)) Fail("distance field");
  if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) Fail("regions");

  RcPtr<rcContourSet> cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) Fail("contours");
  RcPtr<rcPolyMesh> pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) Fail("polygon mesh");
  RcPtr<rcPolyMeshDetail> dmesh(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
    Fail("detail mesh");
  // The stages can all succeed and still leave nothing: a floor strip 1 unit wide is about 5 cells
  // at 0.2, and erosion by 3 cells from both sides removes it.
  if (pmesh->npolys == 0) throw FormatError("navigation bake: no walkable surface is wide and high enough for the agent");

  // Flag 1 must match the include flag NavWorld::Load sets on its filter, or queries would pass
  // over every polygon.
  for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? 1 : 0;

  // The parameters borrow arrays from pmesh and dmesh, so both must live until dtCreateNavMeshData
  // returns. The agent sizes here are in world units, unlike the cell counts in cfg.
  dtNavMeshCreateParams p{};
  p.verts = pmesh->verts;
  p.vertCount = pmesh->nverts;
  p.polys = pmesh->polys;
  p.polyAreas = pmesh->areas;
  p.polyFlags = pmesh->flags;
  p.polyCount = pmesh->npolys;
  p.nvp = pmesh->nvp;
  p.detailMeshes = dmesh->meshes;
  p.detailVerts = dmesh->verts;
  p.detailVertsCount = dmesh->nverts;
  p.detailTris = dmesh->tris;
  p.detailTriCount = dmesh->ntris;
  p.walkableHeight = s.agentHeight;
  p.walkableRadius = s.agentRadius;
  p.walkableClimb = s.agentClimb;
  rcVcopy(p.bmin, pmesh->bmin);
  rcVcopy(p.bmax, pmesh->bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size)) Fail("Detour data");
  // The buffer comes from Detour's allocator, so it is copied out and given back with dtFree.
  std::vector<std::uint8_t> out(data, data + size);
  dtFree(data);
  return out;
}

namespace {
// Pre-order, so the geometry goes in object-path order.
void Gather(GameObject& go, bool active, NavGeometry& geo, NavMeshSurface** surface) {
  // An object counts as active only if all its parents are. The walk still enters inactive
  // branches, because a surface is looked for there too.
  active = active && go.activeSelf();
  if (surface && !*surface) *surface = go.GetComponent<NavMeshSurface>();
  auto* mark = go.GetComponent<NavMeshStatic>();
  if (active && mark && mark->enabled()) {
    const glm::mat4 m = go.transform()->localToWorldMatrix();
    for (int i = 0; i < go.componentCount(); ++i) {
      // Colliders of other kinds than the four below add nothing.
      auto* c = dynamic_cast<Collider*>(go.GetComponentAt(i));
      if (!c || !c->enabled() || c->isTrigger()) continue;
      if (auto* box = dynamic_cast<BoxCollider*>(c)) {
        geo.AddBox(m, box->center(), box->size(), mark->walkable);
      } else if (auto* mesh = dynamic_cast<MeshCollider*>(c)) {
        geo.AddMesh(m, mesh->vertices(), mesh->triangles(), mark->walkable);
      } else if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
        geo.AddBox(m, sphere->center(), glm::vec3(2 * sphere->radius()), mark->walkable);
      } else if (auto* cap = dynamic_cast<CapsuleCollider*>(c)) {
        // Radius 0.5, height 2 and direction 1 give a box of 1 x 2 x 1. A height below the
        // diameter is raised to it, as a capsule is never shorter than its two caps.
        glm::vec3 size(2 * cap->radius());
        size[cap->direction()] = std::max(cap->height(), 2 * cap->radius());
        geo.AddBox(m, cap->center(), size, mark->walkable);
      }
    }
  }
  for (int i = 0; i < go.childCount(); ++i) Gather(*go.GetChildObject(i), active, geo, surface);
}
}  // namespace

NavGeometry GatherNavGeometry(const std::vector<GameObject*>& roots, NavMeshSurface** surface) {
  NavGeometry geo;
  // Cleared first, so the caller gets null and not a stale pointer when no surface is found.
  if (surface) *surface = nullptr;
  for (GameObject* r : roots)
    if (r) Gather(*r, true, geo, surface);
  return geo;
}

// High half first, so byte 163 becomes "a3"; HexDecode reads the pairs in the same order.
std::string HexEncode(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Accepts both letter cases. Empty text gives an empty vector, not nullopt, and one bad character
// rejects the whole text.
std::optional<std::vector<std::uint8_t>> HexDecode(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace engine
