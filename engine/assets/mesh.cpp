/*
 * Fills, checks and derives mesh data held as parallel vertex streams plus one index list per
 * sub-mesh. Vertices come first, because the other per-vertex setters and SetTriangles check
 * against the current vertex count. Input is checked before anything is stored, so a refused call
 * leaves the mesh as it was. Changes to the stored streams raise version_, which tells a reader to
 * fetch the data again. CombineMeshes and AssignStreams replace many streams in one step.
 */
#include "engine/assets/mesh.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/errors.h"

namespace engine {
namespace {

template <class V>
void SameLength(const std::vector<V>& v, size_t vertices, const char* what) {
  // An empty stream means the mesh does not have it, so it passes for any vertex count. With 4
  // vertices, lengths 0 and 4 pass and 3 throws.
  if (!v.empty() && v.size() != vertices)
    throw ArgumentError(std::string("a mesh's ") + what + " (" + std::to_string(v.size()) +
                        ") must match its vertices (" + std::to_string(vertices) + ")");
}

}  // namespace

void Mesh::SetVertices(std::vector<glm::vec3> v) {
  if (v.size() > static_cast<size_t>(kMaxVertices))
    throw ArgumentError("a mesh takes at most " + std::to_string(kMaxVertices) + " vertices");
  vertices_ = std::move(v);
  ++version_;
  // Must follow the move, since the bounds are computed from vertices_.
  RecalculateBounds();
}

void Mesh::SetNormals(std::vector<glm::vec3> n) {
  SameLength(n, vertices_.size(), "normals");
  normals_ = std::move(n);
  ++version_;
}

void Mesh::SetColors(std::vector<glm::u8vec4> c) {
  SameLength(c, vertices_.size(), "colours");
  colors_ = std::move(c);
  ++version_;
}

void Mesh::SetUVs(std::vector<glm::vec2> uv) {
  SameLength(uv, vertices_.size(), "uvs");
  uv_ = std::move(uv);
  ++version_;
}

void Mesh::SetUV2s(std::vector<glm::vec2> uv) {
  SameLength(uv, vertices_.size(), "second uvs");
  uv2_ = std::move(uv);
  ++version_;
}

void Mesh::SetBoneWeights(std::vector<BoneWeight> w) {
  SameLength(w, vertices_.size(), "bone weights");
  for (const BoneWeight& b : w)
    for (int k = 0; k < 4; ++k) {
      // The limit is kMaxBones rather than the number of bind poses held, so weights and bind
      // poses can be set in either order.
      if (b.boneIndex[k] < 0 || b.boneIndex[k] >= kMaxBones)
        throw ArgumentError("bone index " + std::to_string(b.boneIndex[k]) + " is outside 0 to " +
                            std::to_string(kMaxBones - 1));
      // The isfinite test is needed for NaN, which compares false with 0 and would pass the second
      // test.
      if (!std::isfinite(b.weight[k]) || b.weight[k] < 0)
        throw ArgumentError("a bone weight must be a finite number of at least 0");
    }
  boneWeights_ = std::move(w);
  ++version_;
}

void Mesh::SetBindposes(std::vector<glm::mat4> b) {
  if (b.size() > static_cast<size_t>(kMaxBones))
    throw ArgumentError("a mesh takes at most " + std::to_string(kMaxBones) + " bind poses");
  for (const glm::mat4& m : b)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r)
        if (!std::isfinite(m[c][r])) throw ArgumentError("a bind pose must hold finite numbers");
  bindposes_ = std::move(b);
  ++version_;
}

void Mesh::SetSubMeshCount(int n) {
  if (n < 1 || n > 256) throw ArgumentError("a mesh has 1 to 256 sub-meshes, not " + std::to_string(n));
  // Growing adds empty sub-meshes and keeps the existing ones; shrinking drops those at the end.
  // Raise the count before calling SetTriangles for a higher sub-mesh.
  subMeshes_.resize(static_cast<size_t>(n));
  ++version_;
}

// Replaces the sub-mesh's whole list rather than appending to it. With 4 vertices, indices 0 to 3
// are accepted.
void Mesh::SetTriangles(std::vector<int> indices, int subMesh) {
  if (subMesh < 0 || subMesh >= subMeshCount()) throw ArgumentError("no sub-mesh " + std::to_string(subMesh));
  if (indices.size() % 3 != 0) throw ArgumentError("triangle indices come three a triangle");
  for (int i : indices)
    if (i < 0 || static_cast<size_t>(i) >= vertices_.size())
      throw ArgumentError("triangle index " + std::to_string(i) + " is past the mesh's " +
                          std::to_string(vertices_.size()) + " vertices");
  subMeshes_[static_cast<size_t>(subMesh)] = std::move(indices);
  ++version_;
}

// The reference points at the stored list, so a later change to the sub-meshes can alter or
// invalidate it.
const std::vector<int>& Mesh::GetTriangles(int subMesh) const {
  if (subMesh < 0 || subMesh >= subMeshCount()) throw ArgumentError("no sub-mesh " + std::to_string(subMesh));
  return subMeshes_[static_cast<size_t>(subMesh)];
}

void Mesh::RecalculateNormals() {
  std::vector<glm::vec3> n(vertices_.size(), glm::vec3(0.0f));
  for (const auto& tris : subMeshes_)
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      const glm::vec3 &a = vertices_[tris[i]], &b = vertices_[tris[i + 1]], &c = vertices_[tris[i + 2]];
      // A right triangle with legs of 2 gives length 4 and one with legs of 1 gives length 1, so
      // the larger counts four times as much. Normalising here would lose that weighting.
      const glm::vec3 face = glm::cross(b - a, c - a);  // its length weighs by area
      for (int k = 0; k < 3; ++k) n[tris[i + k]] += face;
    }
  for (glm::vec3& v : n) {
    const float len = glm::length(v);
    // A vertex that no triangle uses, or whose face normals cancel out, has length 0; it gets a
    // fixed normal instead of a division by zero.
    v = len > 0 ? v / len : glm::vec3(0, 0, -1);
  }
  normals_ = std::move(n);
  ++version_;
}

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = {};
    return;
  }
  // Starting from the first vertex keeps the origin out of the box. For x from 2 to 6 the centre
  // is 4 and the extent 2; starting from 0 would give 3 and 3.
  glm::vec3 lo = vertices_[0], hi = vertices_[0];
  for (const glm::vec3& v : vertices_) {
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  bounds_ = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

void Mesh::AssignStreams(const std::vector<glm::vec3>& v, const std::vector<glm::u8vec4>& c,
                         const std::vector<glm::vec2>& uv, const std::vector<int>& triangles) {
  if (v.size() > static_cast<size_t>(kMaxVertices))
    throw ArgumentError("a mesh takes at most " + std::to_string(kMaxVertices) + " vertices");
  // Lengths and indices are checked against the incoming vertices, since vertices_ still holds the
  // previous set.
  SameLength(c, v.size(), "colours");
  SameLength(uv, v.size(), "uvs");
  if (triangles.size() % 3 != 0) throw ArgumentError("triangle indices come three a triangle");
  for (int i : triangles)
    if (i < 0 || static_cast<size_t>(i) >= v.size()) throw ArgumentError("triangle index " + std::to_string(i) + " is past the vertices");
  vertices_.assign(v.begin(), v.end());
  colors_.assign(c.begin(), c.end());
  uv_.assign(uv.begin(), uv.end());
  // These streams are not supplied here, and their old lengths need not match the new vertices.
  normals_.clear();
  uv2_.clear();
  boneWeights_.clear();
  // Keeps the first index list, so the assign below can reuse its storage.
  subMeshes_.resize(1);
  subMeshes_[0].assign(triangles.begin(), triangles.end());
  ++version_;
  RecalculateBounds();
}

void Mesh::Clear() {
  vertices_.clear();
  normals_.clear();
  colors_.clear();
  uv_.clear();
  uv2_.clear();
  boneWeights_.clear();
  bindposes_.clear();
  // One empty sub-mesh remains, so SetTriangles works with its default index straight after a
  // clear.
  subMeshes_.assign(1, {});
  bounds_ = {};
  ++version_;
}

// The result is built in local vectors and stored at the end, so a part may be this mesh itself,
// and a throw leaves it unchanged. Parts with a null mesh are skipped.
void Mesh::CombineMeshes(const std::vector<CombineInstance>& parts, bool mergeSubMeshes) {
  std::vector<glm::vec3> v, n;
  std::vector<glm::u8vec4> c;
  std::vector<glm::vec2> uv, uv2;
  // Merging starts with one list that receives every triangle; otherwise the loop adds a list for
  // each source sub-mesh, empty ones included, so their order is kept.
  std::vector<std::vector<int>> subs(mergeSubMeshes ? 1 : 0);
  bool anyNormals = false, anyColors = false, anyUvs = false, anyUv2s = false;
  for (const CombineInstance& p : parts)
    if (p.mesh) {
      // A stream is produced if at least one part has it. Parts without it are then padded below,
      // because a stream must cover every vertex.
      anyNormals = anyNormals || !p.mesh->normals_.empty();
      anyColors = anyColors || !p.mesh->colors_.empty();
      anyUvs = anyUvs || !p.mesh->uv_.empty();
      anyUv2s = anyUv2s || !p.mesh->uv2_.empty();
    }
  for (const CombineInstance& p : parts) {
    if (!p.mesh) continue;
    const Mesh& m = *p.mesh;
    const int base = static_cast<int>(v.size());
    if (v.size() + m.vertices_.size() > static_cast<size_t>(kMaxVertices))
      throw ArgumentError("the combined mesh would pass " + std::to_string(kMaxVertices) + " vertices");
    // The inverse transpose keeps normals perpendicular under uneven scale. With x scaled by 2,
    // normal (1, 1, 0) becomes (0.5, 1, 0) before normalising, still at right angles to the
    // stretched edge (2, -1, 0).
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(p.transform)));
    for (size_t i = 0; i < m.vertices_.size(); ++i) {
      v.push_back(glm::vec3(p.transform * glm::vec4(m.vertices_[i], 1)));
      if (anyNormals)
        n.push_back(m.normals_.empty() ? glm::vec3(0, 0, -1) : glm::normalize(normalMatrix * m.normals_[i]));
      if (anyColors) c.push_back(m.colors_.empty() ? glm::u8vec4(255) : m.colors_[i]);
      if (anyUvs) uv.push_back(m.uv_.empty() ? glm::vec2(0) : m.uv_[i]);
      if (anyUv2s) uv2.push_back(m.uv2_.size() == m.vertices_.size() ? m.uv2_[i] : glm::vec2(0));
    }
    for (const auto& tris : m.subMeshes_) {
      if (!mergeSubMeshes) subs.emplace_back();
      // Indices shift by the vertices already added: after a part with 4 vertices, index 2 of the
      // next becomes 6.
      for (int i : tris) subs.back().push_back(base + i);
    }
  }
  vertices_ = std::move(v);
  normals_ = std::move(n);
  colors_ = std::move(c);
  uv_ = std::move(uv);
  uv2_ = std::move(uv2);
  // Bones belong to one renderer's list: a combined mesh is not skinned.
  boneWeights_.clear();
  bindposes_.clear();
  // With no parts and no merging the list is empty, so one empty sub-mesh is put in its place.
  subMeshes_ = subs.empty() ? std::vector<std::vector<int>>(1) : std::move(subs);
  ++version_;
  RecalculateBounds();
}

}  // namespace engine
