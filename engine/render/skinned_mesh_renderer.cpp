/*
 * A draw enters through MeshFor, which runs Skin: it copies the source mesh if that is new or
 * changed, gathers the bone matrices, and stops there if they equal the last ones. Otherwise it
 * refreshes the per-vertex influence lists if needed and blends positions and normals into the
 * copy. Rebuild drops the cached matrices and influences first, so nothing worked out for one mesh
 * is applied to another. RecalculateBindposes writes to the shared mesh instead, so other
 * renderers of that mesh see its result.
 */
#include "engine/render/skinned_mesh_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "lua/lua.h"

namespace engine {
namespace {

// One NaN or infinity is enough to reject the matrix, since the blend would spread it to the
// vertices that use it.
bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

}  // namespace

void SkinnedMeshRenderer::Rebuild(const Mesh& source) {
  if (!skinned_) skinned_ = std::make_unique<Mesh>(source.name() + " (skinned)");
  Mesh& out = *skinned_;
  out.Clear();
  out.SetVertices(source.vertices());
  out.SetNormals(source.normals());
  out.SetColors(source.colors());
  out.SetUVs(source.uv());
  out.SetUV2s(source.uv2());
  out.SetSubMeshCount(source.subMeshCount());
  for (int k = 0; k < source.subMeshCount(); ++k) out.SetTriangles(source.GetTriangles(k), k);
  sourceVersion_ = source.version();
  // The version alone could match between two different meshes, so the instance id is compared as
  // well.
  sourceId_ = source.GetInstanceID();
  lastSkin_.clear();
  prepared_ = false;
}

// Reads valid_, so Skin must have filled it for the current bones before this runs.
void SkinnedMeshRenderer::Prepare(const Mesh& source) {
  const auto& weights = source.boneWeights();
  const size_t count = source.vertices().size();
  // A weight list of another length than the vertices is ignored as a whole, and every vertex then
  // takes the fallback matrix.
  const bool weighted = weights.size() == count;
  const size_t boneCount = valid_.size();
  influences_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    Influence& in = influences_[i];
    in.count = 0;
    in.scale = 1;
    if (!weighted) continue;
    const BoneWeight& w = weights[i];
    float total = 0;
    for (int k = 0; k < 4; ++k) {
      const int b = w.boneIndex[k];
      const float wt = w.weight[k];
      // Written as !(wt > 0) so that a NaN weight is dropped too; wt <= 0 would let it through.
      if (!(wt > 0) || b < 0 || static_cast<size_t>(b) >= boneCount || !valid_[static_cast<size_t>(b)]) continue;
      in.bone[in.count] = static_cast<std::uint32_t>(b);
      in.weight[in.count] = wt;
      ++in.count;
      total += wt;
    }
    // Dividing by the surviving total makes up for dropped bones: weights 0.5 and 0.3 sum to 0.8,
    // so the scale 1.25 turns them into 0.625 and 0.375. A sum that overflows to infinity leaves
    // the vertex to the fallback.
    if (total > 0 && std::isfinite(total))
      in.scale = 1.0f / total;
    else
      in.count = 0;
  }
  preparedValid_ = valid_;
  prepared_ = true;
}

const Mesh* SkinnedMeshRenderer::Skin() {
  const Mesh* source = sharedMesh.get();
  if (!source || source->vertices().empty()) return nullptr;
  const bool fresh = !skinned_ || source->version() != sourceVersion_ || source->GetInstanceID() != sourceId_;
  if (fresh) Rebuild(*source);

  // Vertices without a bone follow the root bone, else the renderer.
  const Transform* root = rootBone.get();
  fallback_ = (root ? root : transform())->localToWorldMatrix();
  // Without a finite fallback nothing is drawn, even if every vertex has valid bones.
  if (!Finite(fallback_)) return nullptr;
  const size_t boneCount = bones.size();
  const auto& bindposes = source->bindposes();
  skin_.resize(boneCount);
  valid_.resize(boneCount);
  for (size_t i = 0; i < boneCount; ++i) {
    const Transform* bone = bones[i].get();
    valid_[i] = 0;
    // A bone that goes missing changes its entry to zeros, which the comparison below notices; a
    // leftover matrix would compare equal and keep the old result.
    skin_[i] = glm::mat4(0.0f);
    if (!bone) continue;
    const glm::mat4 m = bone->localToWorldMatrix() * (i < bindposes.size() ? bindposes[i] : glm::mat4(1.0f));
    if (!Finite(m)) continue;
    skin_[i] = m;
    valid_[i] = 1;
  }
  // Bones that did not move leave the last result as it is.
  if (!fresh && fallback_ == lastFallback_ && skin_.size() == lastSkin_.size() &&
      (skin_.empty() || std::memcmp(skin_.data(), lastSkin_.data(), skin_.size() * sizeof(glm::mat4)) == 0))
    return skinned_.get();

  // The influence lists depend on which bones are valid, not on where they are, so plain movement
  // reuses them.
  if (!prepared_ || valid_ != preparedValid_) Prepare(*source);

  const auto& v = source->vertices();
  const size_t normalCount = source->normals().size();
  const glm::vec3* n = source->normals().data();
  // Four lanes at a time (GCC's vector types, SSE on x86): a matrix is four
  // columns, the blend and the products run per column. The sums keep the
  // order of the plain formula, so the values are those of scalar code.
  using V4 = float __attribute__((vector_size(16)));
  columns_.resize(boneCount);
  auto toColumns = [](const glm::mat4& m, Columns& out) {
    // The bottom row becomes zero: the fourth lane is only padding, and the translation is added
    // as m[3] without a w.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) out.c[c * 4 + r] = r < 3 ? m[c][r] : 0.0f;
  };
  for (size_t b = 0; b < boneCount; ++b) toColumns(skin_[b], columns_[b]);
  Columns fallbackColumns;
  toColumns(fallback_, fallbackColumns);
  auto load = [](const Columns& m, int c) {
    V4 v;
    std::memcpy(&v, m.c + c * 4, sizeof v);
    return v;
  };
  const Columns* columns = columns_.data();
  const Influence* influences = influences_.data();
  // Only positions, normals and bounds are rewritten here; colours, uvs and triangles stay as
  // Rebuild copied them.
  const Mesh::DeformTarget out = skinned_->BeginDeform();
  V4 lo = {INFINITY, INFINITY, INFINITY, 0}, hi = {-INFINITY, -INFINITY, -INFINITY, 0};
  for (size_t i = 0; i < v.size(); ++i) {
    const Influence& in = influences[i];
    V4 m[4];
    if (in.count == 2) {  // the usual case, in straight code
      const Columns &s = columns[in.bone[0]], &t = columns[in.bone[1]];
      const float w0 = in.weight[0], w1 = in.weight[1], k = in.scale;
      for (int c = 0; c < 4; ++c) m[c] = (load(s, c) * w0 + load(t, c) * w1) * k;
    } else if (in.count == 0) {
      for (int c = 0; c < 4; ++c) m[c] = load(fallbackColumns, c);
    } else {
      const Columns& s = columns[in.bone[0]];
      for (int c = 0; c < 4; ++c) m[c] = load(s, c) * in.weight[0];
      for (std::uint32_t k = 1; k < in.count; ++k) {
        const Columns& t = columns[in.bone[k]];
        for (int c = 0; c < 4; ++c) m[c] += load(t, c) * in.weight[k];
      }
      for (int c = 0; c < 4; ++c) m[c] *= in.scale;
    }
    const glm::vec3 q = v[i];
    const V4 p = m[0] * q.x + m[1] * q.y + m[2] * q.z + m[3];
    out.vertices[i] = {p[0], p[1], p[2]};
    // The comparisons work lane by lane, and a NaN lane compares false, so it leaves the box as it
    // was.
    lo = p < lo ? p : lo;
    hi = hi < p ? p : hi;
    if (i < normalCount) {
      const glm::vec3 a = n[i];
      // Normals are directions, so the translation column m[3] is left out.
      const V4 d = m[0] * a.x + m[1] * a.y + m[2] * a.z;
      out.normals[i] = {d[0], d[1], d[2]};
    }
  }
  // Normalised in a pass of their own: the square roots of many vertices
  // overlap there instead of holding up the blend.
  for (size_t i = 0; i < normalCount; ++i) {
    const glm::vec3 d = out.normals[i];
    const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // A blended normal that is nearly zero, as when opposed bones cancel out, or NaN cannot be
    // normalised, so the source's normal is used as it is.
    out.normals[i] = len2 > 1e-24f ? d * (1.0f / std::sqrt(len2)) : n[i];
  }
  const glm::vec3 low(lo[0], lo[1], lo[2]), high(hi[0], hi[1], hi[2]);
  // Centre and half size: x running from 1 to 5 gives 3 and 2.
  bounds_ = {(low + high) * 0.5f, (high - low) * 0.5f};
  skinned_->EndDeform(bounds_);
  lastSkin_ = skin_;
  lastFallback_ = fallback_;
  ++skinCount_;
  return skinned_.get();
}

const Mesh* SkinnedMeshRenderer::MeshFor(const glm::vec3&) { return Skin(); }

void SkinnedMeshRenderer::RecalculateBindposes() {
  Mesh* mesh = sharedMesh.get();
  if (!mesh) throw ArgumentError("a skinned mesh renderer without a mesh has no bind poses");
  if (bones.size() > static_cast<size_t>(Mesh::kMaxBones))
    throw ArgumentError("a mesh takes at most " + std::to_string(Mesh::kMaxBones) + " bones");
  const glm::mat4 own = transform()->localToWorldMatrix();
  std::vector<glm::mat4> poses(bones.size(), glm::mat4(1.0f));
  for (size_t i = 0; i < bones.size(); ++i)
    if (const Transform* bone = bones[i].get()) {
      // At the current pose the bone's matrix cancels its inverse and leaves the renderer's own
      // matrix. With the renderer at x = 2 and a bone at x = 5 the pose shifts by -3; moving the
      // bone to 6 then puts a vertex at 0 on 3.
      const glm::mat4 m = glm::inverse(bone->localToWorldMatrix()) * own;
      // A bone scaled to zero, for one, has no finite inverse and keeps identity.
      if (Finite(m)) poses[i] = m;
    }
  mesh->SetBindposes(std::move(poses));
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(skinned_mesh_renderer) {
  using namespace engine;
  ostrel::lua::Class<SkinnedMeshRenderer>("engine", "SkinnedMeshRenderer")
      .Base<Renderer>()
      .Property("bounds", [](const SkinnedMeshRenderer& r) { return r.bounds(); })
      .Method("RecalculateBindposes", &SkinnedMeshRenderer::RecalculateBindposes)
      .Method("BakeMesh", [](SkinnedMeshRenderer& r, Mesh& into) {
        // A still copy of the mesh as drawn now, in the renderer's own space.
        const Mesh* skinned = r.Skin();
        if (!skinned) {
          into.Clear();
          return;
        }
        const glm::mat4 toLocal = glm::inverse(r.transform()->localToWorldMatrix());
        std::vector<glm::vec3> v = skinned->vertices(), n = skinned->normals();
        for (glm::vec3& p : v) p = glm::vec3(toLocal * glm::vec4(p, 1.0f));
        // Normals take the inverse transpose, which keeps them perpendicular to the surface when
        // the renderer's scale is uneven.
        const glm::mat3 turn = glm::transpose(glm::inverse(glm::mat3(toLocal)));
        for (glm::vec3& d : n) d = glm::normalize(turn * d);
        into.Clear();
        into.SetVertices(std::move(v));
        into.SetNormals(std::move(n));
        into.SetUVs(skinned->uv());
        into.SetColors(skinned->colors());
        into.SetSubMeshCount(skinned->subMeshCount());
        for (int k = 0; k < skinned->subMeshCount(); ++k) into.SetTriangles(skinned->GetTriangles(k), k);
      });
}
