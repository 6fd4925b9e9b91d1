#pragma once
// What draws in the world. A Renderer hands the camera a mesh, where it
// lies and the material it draws with, and sorts by sorting layer and
// order. MeshFilter holds a mesh for a MeshRenderer; LineRenderer and
// TrailRenderer build camera-facing strips; SpriteRenderer (sprite_renderer.h)
// a quad of its sprite. `material` gives a renderer its own copy on first
// use; `sharedMaterial` is shared with other renderers.
#include <memory>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>
#include <glm/glm.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/reflect/reflect.h"
#include "engine/assets/mesh.h"

namespace engine {

// Values that override a renderer's material for that renderer alone,
// without copying the material (so renderers keep sharing it).
class MaterialPropertyBlock {
 public:
  void SetFloat(std::string_view name, float v) { Slot(name).vector.x = v; }
  void SetColor(std::string_view name, const glm::vec4& v) { Slot(name).vector = v; }
  void SetVector(std::string_view name, const glm::vec4& v) { Slot(name).vector = v; }
  void SetTexture(std::string_view name, Texture2D* t);
  float GetFloat(std::string_view name) const;
  glm::vec4 GetVector(std::string_view name) const;
  Texture2D* GetTexture(std::string_view name) const;
  bool isEmpty() const { return values_.empty(); }
  void Clear() { values_.clear(); }
  const std::vector<Material::Value>& values() const { return values_; }

 private:
  Material::Value& Slot(std::string_view name);
  const Material::Value* Find(std::string_view name) const;
  std::vector<Material::Value> values_;  // sorted by name
};

class Renderer : public Component {
 public:
  Ref<Material> sharedMaterial;
  int sortingLayerID = 0;
  int sortingOrder = 0;
  // Which of LightmapSettings' lightmaps lights it (-1: none), and where its
  // second uvs land on it (scale x, y, offset x, y).
  int lightmapIndex = -1;
  glm::vec4 lightmapScaleOffset{1, 1, 0, 0};

  // The renderer's own material: a copy of the shared one (or of its default
  // shader) made on first use and kept; later shared changes do not reach it.
  Material* GetMaterial();
  void SetMaterial(Ref<Material> m);
  // What it draws with: its own material once made, else the shared one (may be null).
  Material* drawnMaterial() const;

  // Copies the block's values in (an empty block removes the overrides).
  void SetPropertyBlock(const MaterialPropertyBlock& block) { block_ = block; }
  void GetPropertyBlock(MaterialPropertyBlock& out) const { out = block_; }
  bool HasPropertyBlock() const { return !block_.isEmpty(); }
  const MaterialPropertyBlock& propertyBlock() const { return block_; }

  // The mesh to draw as seen from `eye` (world position), or null; and the
  // matrix taking it to the world.
  virtual const Mesh* MeshFor(const glm::vec3& eye) = 0;
  virtual glm::mat4 meshToWorld() const;
  // The texture it shows besides its material's (a sprite's page), or null.
  virtual Texture2D* shownTexture() const { return nullptr; }
  // The shader it draws with when it has no material.
  virtual const char* defaultShader() const { return "Simple/Lit"; }

  // The enabled renderers, in enabling order (what a camera walks).
  static const std::vector<Renderer*>& enabledRenderers();
  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(Renderer, (), (sharedMaterial, sortingLayerID, sortingOrder, lightmapIndex, lightmapScaleOffset),
                       (), ())

 protected:
  Renderer() = default;
  Renderer(const Renderer& other)
      : Component(other), sharedMaterial(other.sharedMaterial), sortingLayerID(other.sortingLayerID),
        sortingOrder(other.sortingOrder), lightmapIndex(other.lightmapIndex),
        lightmapScaleOffset(other.lightmapScaleOffset), block_(other.block_) {}

 private:
  std::shared_ptr<Material> own_;
  MaterialPropertyBlock block_;
};

class MeshFilter : public Component {
 public:
  Ref<Mesh> mesh;
  BOOST_DESCRIBE_CLASS(MeshFilter, (), (mesh), (), ())
};

class MeshRenderer : public Renderer {
 public:
  MeshRenderer() = default;
  MeshRenderer(const MeshRenderer&) = default;
  const Mesh* MeshFor(const glm::vec3& eye) override;
  BOOST_DESCRIBE_CLASS(MeshRenderer, (Renderer), (), (), ())
};

// A strip through points, `startWidth` wide at the first and `endWidth` at
// the last, turned to face the camera, coloured from `startColor` to `endColor`.
class LineRenderer : public Renderer {
 public:
  LineRenderer() = default;
  LineRenderer(const LineRenderer& other)
      : Renderer(other), positions(other.positions), useWorldSpace(other.useWorldSpace),
        startWidth(other.startWidth), endWidth(other.endWidth), startColor(other.startColor),
        endColor(other.endColor) {}
  std::vector<glm::vec3> positions;
  bool useWorldSpace = true;
  float startWidth = 0.1f, endWidth = 0.1f;
  glm::vec4 startColor{1.0f}, endColor{1.0f};

  int positionCount() const { return static_cast<int>(positions.size()); }
  void SetPosition(int index, const glm::vec3& p);
  const Mesh* MeshFor(const glm::vec3& eye) override;
  glm::mat4 meshToWorld() const override;

  BOOST_DESCRIBE_CLASS(LineRenderer, (Renderer), (positions, useWorldSpace, startWidth, endWidth, startColor, endColor),
                       (), ())

 protected:
  const char* defaultShader() const override { return "Sprites/Default"; }
  // Builds the strip through points_ (world space, `along_` from 0 at the
  // start to 1 at the end) facing `eye`, into storage kept between frames.
  void BuildStrip(const glm::vec3& eye);
  Mesh strip_;
  std::vector<glm::vec3> points_;
  std::vector<float> along_;

 private:
  // What the strip was last built from: unchanged, it is not built again.
  struct Built {
    glm::vec3 eye{0.0f};
    glm::mat4 toWorld{1.0f};
    float startWidth = 0, endWidth = 0;
    glm::vec4 startColor{0.0f}, endColor{0.0f};
    bool operator==(const Built&) const = default;
  };
  Built built_;
  bool builtOnce_ = false;
  std::vector<glm::vec3> builtPositions_;
  std::vector<glm::vec3> stripVertices_;
  std::vector<glm::u8vec4> stripColors_;
  std::vector<glm::vec2> stripUvs_;
  std::vector<int> stripTriangles_;
};

// The path its object moved along in the last `time` seconds, as a strip
// thinning to the end; points closer than `minVertexDistance` are merged.
class TrailRenderer : public LineRenderer {
 public:
  TrailRenderer() = default;
  TrailRenderer(const TrailRenderer& other)
      : LineRenderer(other), time(other.time), minVertexDistance(other.minVertexDistance) {}
  float time = 1;
  float minVertexDistance = 0.05f;
  bool emitting = true;

  void Clear();
  int trailPointCount() const { return static_cast<int>(trail_.size()); }
  void LateUpdate() override;
  const Mesh* MeshFor(const glm::vec3& eye) override;
  glm::mat4 meshToWorld() const override { return glm::mat4(1.0f); }

  BOOST_DESCRIBE_CLASS(TrailRenderer, (LineRenderer), (time, minVertexDistance, emitting), (), ())

 private:
  std::vector<glm::vec3> trail_;  // oldest first
  std::vector<double> born_;
};

// Registers the world-drawing components (MeshFilter, MeshRenderer,
// LineRenderer, TrailRenderer, SpriteRenderer, SkinnedMeshRenderer, Light)
// for scene and template data.
void RegisterRenderComponents();

}  // namespace engine
