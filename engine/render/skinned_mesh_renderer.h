#pragma once
// A mesh bent by bones. Each bone is a transform of the scene (animated by
// clips like any other), each vertex follows up to four of them by weight:
// world = sum(weight * bone.localToWorld * bindpose) * vertex. Skinning runs
// on the CPU when drawn, once per change of the bones, into a world-space
// copy of the mesh the camera draws as it is. Bad data never stops a draw:
// an index without a bone, a destroyed bone or one whose matrix is not
// finite counts as no influence, and a vertex left without any follows the
// root bone (or the renderer's own transform), as do all with no bones.
#include <memory>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/assets/component_registry.h"
#include "engine/assets/mesh.h"
#include "engine/core/ref.h"
#include "engine/core/transform.h"
#include "engine/render/mesh_renderer.h"

namespace engine {

class SkinnedMeshRenderer : public Renderer {
 public:
  SkinnedMeshRenderer() = default;
  SkinnedMeshRenderer(const SkinnedMeshRenderer& other)
      : Renderer(other), sharedMesh(other.sharedMesh), bones(other.bones), rootBone(other.rootBone) {}

  Ref<Mesh> sharedMesh;
  std::vector<Ref<Transform>> bones;
  Ref<Transform> rootBone;

  // The skinned vertices' box in the world, as of the last skinning.
  const Bounds& bounds() const { return bounds_; }
  // Skins now if the bones or the mesh changed; the world-space result (null without a mesh).
  const Mesh* Skin();
  // Sets the mesh's bind poses so that the bones where they are now hold the
  // mesh as modelled (bone world-to-local times the renderer's local-to-world);
  // a missing bone keeps identity. Meshes built from code get their poses so.
  void RecalculateBindposes();
  // How often the vertices were skinned (bones that did not move skip it).
  int skinCount() const { return skinCount_; }

  const Mesh* MeshFor(const glm::vec3& eye) override;
  glm::mat4 meshToWorld() const override { return glm::mat4(1.0f); }
  // A copy's bones are the copy's own.
  void RemapReferences(const ObjectRemap& remap) override { RemapRefFields(*this, remap); }

  BOOST_DESCRIBE_CLASS(SkinnedMeshRenderer, (Renderer), (sharedMesh, bones, rootBone), (), ())

 private:
  void Rebuild(const Mesh& source);
  std::unique_ptr<Mesh> skinned_;
  std::uint64_t sourceVersion_ = 0;
  int64_t sourceId_ = 0;
  std::vector<glm::mat4> skin_, lastSkin_;
  // The same matrices' four columns (x, y, z and a spare lane each), as the
  // vertex loop reads them four lanes at a time.
  struct Columns {
    alignas(16) float c[16];
  };
  std::vector<Columns> columns_;
  std::vector<unsigned char> valid_, preparedValid_;
  // Each vertex's bones that count (weight above 0, a bone that is there
  // and valid), checked once per change of the weights or of the bones'
  // validity rather than per vertex per frame; count 0 follows the fallback.
  struct Influence {
    std::uint32_t count;
    std::uint32_t bone[4];
    float weight[4];
    float scale;  // 1 / the weights' total
  };
  void Prepare(const Mesh& source);
  std::vector<Influence> influences_;
  bool prepared_ = false;
  glm::mat4 fallback_{0.0f}, lastFallback_{0.0f};
  Bounds bounds_;
  int skinCount_ = 0;
};

}  // namespace engine
