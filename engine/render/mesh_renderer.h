#pragma once
// A mesh in the world: MeshFilter holds the mesh, MeshRenderer the material
// it draws with (one for every sub-mesh) and where it sorts. `material`
// gives the renderer its own copy on first use; `sharedMaterial` is the one
// shared with other renderers.
#include <memory>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/reflect/reflect.h"
#include "engine/render/mesh.h"

namespace engine {

class MeshFilter : public Component {
 public:
  Ref<Mesh> mesh;
  BOOST_DESCRIBE_CLASS(MeshFilter, (), (), (), ())
};

class MeshRenderer : public Component {
 public:
  Ref<Material> sharedMaterial;
  int sortingLayerID = 0;
  int sortingOrder = 0;

  // The renderer's own material: a copy of the shared one (or of "Simple/Lit")
  // made on first use and kept; later shared changes do not reach it.
  Material* GetMaterial();
  void SetMaterial(Ref<Material> m);
  // What it draws with: its own material once made, else the shared one (may be null).
  Material* drawnMaterial() const;

  // The enabled renderers, in enabling order (what a renderer walks).
  static const std::vector<MeshRenderer*>& enabledRenderers();
  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(MeshRenderer, (), (sharedMaterial, sortingLayerID, sortingOrder), (), ())

 private:
  std::shared_ptr<Material> own_;
};

// Registers the world-drawing components (MeshFilter, MeshRenderer,
// SpriteRenderer) for scene and template data.
void RegisterRenderComponents();

}  // namespace engine
