#pragma once
// A mesh as data: vertices with normals, colours and uvs, and sub-meshes of
// triangle indices (one a material). Built from code or imported; the
// renderer uploads it again whenever its version changes.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_precision.hpp>

#include "engine/core/object.h"

namespace engine {

struct Bounds {
  glm::vec3 center{0.0f};
  glm::vec3 extents{0.0f};
};

// Up to four bones move a vertex, each by its weight. An index the
// renderer has no bone for counts as no influence.
struct BoneWeight {
  glm::ivec4 boneIndex{0};
  glm::vec4 weight{0.0f};
  bool operator==(const BoneWeight&) const = default;
};

class Mesh : public Object {
 public:
  // Vertex and sub-mesh counts a device takes (indices are 32-bit).
  static constexpr int kMaxVertices = 1 << 20;

  explicit Mesh(std::string name = "Mesh") : Object(std::move(name)) {}

  const std::vector<glm::vec3>& vertices() const { return vertices_; }
  const std::vector<glm::vec3>& normals() const { return normals_; }
  const std::vector<glm::u8vec4>& colors() const { return colors_; }
  const std::vector<glm::vec2>& uv() const { return uv_; }
  // The second uv set (where lightmaps are sampled); empty: the first.
  const std::vector<glm::vec2>& uv2() const { return uv2_; }
  const std::vector<BoneWeight>& boneWeights() const { return boneWeights_; }
  // Each bone's world-to-bone matrix at the pose the mesh was modelled in.
  const std::vector<glm::mat4>& bindposes() const { return bindposes_; }
  // Throws ArgumentError past kMaxVertices; normals, colours and uvs of
  // another length than the vertices are refused the same way.
  void SetVertices(std::vector<glm::vec3> v);
  void SetNormals(std::vector<glm::vec3> n);
  void SetColors(std::vector<glm::u8vec4> c);
  void SetUVs(std::vector<glm::vec2> uv);
  void SetUV2s(std::vector<glm::vec2> uv);
  // Negative indices and weights that are negative or not finite are refused.
  void SetBoneWeights(std::vector<BoneWeight> w);
  // At most kMaxBones; a matrix that is not finite is refused.
  void SetBindposes(std::vector<glm::mat4> b);
  static constexpr int kMaxBones = 1024;

  int subMeshCount() const { return static_cast<int>(subMeshes_.size()); }
  void SetSubMeshCount(int n);
  // Indices of sub-mesh `i`, three a triangle; an index past the vertices is refused.
  void SetTriangles(std::vector<int> indices, int subMesh = 0);
  const std::vector<int>& GetTriangles(int subMesh = 0) const;

  // Each vertex's normal: the area-weighted sum of its triangles' normals.
  void RecalculateNormals();
  void RecalculateBounds();
  const Bounds& bounds() const { return bounds_; }
  void Clear();

  struct CombineInstance {
    const Mesh* mesh = nullptr;
    glm::mat4 transform{1.0f};
  };
  // The meshes moved by their transforms into one; with `mergeSubMeshes`
  // every triangle lands in one sub-mesh, else each source sub-mesh stays one.
  void CombineMeshes(const std::vector<CombineInstance>& parts, bool mergeSubMeshes = true);

  std::uint64_t version() const { return version_; }

  // A deformed copy of another mesh each frame, written in place (no copy,
  // no allocation): the held positions and normals (counts unchanged) to
  // overwrite, then EndDeform with the bounds already known.
  struct DeformTarget {
    glm::vec3* vertices;
    glm::vec3* normals;  // null without normals
  };
  DeformTarget BeginDeform() { return {vertices_.data(), normals_.empty() ? nullptr : normals_.data()}; }
  void EndDeform(const Bounds& bounds) {
    bounds_ = bounds;
    ++version_;
  }
  // A mesh rebuilt every frame (particles): every stream and one sub-mesh
  // replaced, copied into the storage already held. Checked as the setters are.
  void AssignStreams(const std::vector<glm::vec3>& v, const std::vector<glm::u8vec4>& c,
                     const std::vector<glm::vec2>& uv, const std::vector<int>& triangles);

 private:
  std::vector<glm::vec3> vertices_, normals_;
  std::vector<glm::u8vec4> colors_;
  std::vector<glm::vec2> uv_, uv2_;
  std::vector<BoneWeight> boneWeights_;
  std::vector<glm::mat4> bindposes_;
  std::vector<std::vector<int>> subMeshes_{1};
  Bounds bounds_;
  std::uint64_t version_ = 1;
};

}  // namespace engine
