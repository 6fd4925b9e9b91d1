#include "engine/render/mesh_renderer.h"

#include "engine/assets/shader.h"
#include "engine/render/sprite_renderer.h"
#include "lua/lua.h"

namespace engine {

Material* MeshRenderer::GetMaterial() {
  if (!own_) {
    if (Material* shared = sharedMaterial.get())
      own_ = Material::Instance(*shared);
    else
      own_ = std::make_shared<Material>(Shader::Find("Simple/Lit"));
  }
  return own_.get();
}

void MeshRenderer::SetMaterial(Ref<Material> m) {
  own_.reset();
  sharedMaterial = std::move(m);
}

Material* MeshRenderer::drawnMaterial() const { return own_ ? own_.get() : sharedMaterial.get(); }

namespace {
std::vector<MeshRenderer*>& Enabled() {
  static std::vector<MeshRenderer*> list;
  return list;
}
}  // namespace

const std::vector<MeshRenderer*>& MeshRenderer::enabledRenderers() { return Enabled(); }
void MeshRenderer::OnEnable() { Enabled().push_back(this); }
void MeshRenderer::OnDisable() { std::erase(Enabled(), this); }

void RegisterRenderComponents() {
  ComponentRegistry::Register<MeshFilter>("MeshFilter");
  ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
  ComponentRegistry::Register<SpriteRenderer>("SpriteRenderer");
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(mesh_renderer) {
  using namespace engine;
  ostrel::lua::Class<MeshFilter>("engine", "MeshFilter")
      .Base<Component>()
      .Property("mesh", [](const MeshFilter& f) { return f.mesh; }, [](MeshFilter& f, Ref<Mesh> m) { f.mesh = m; })
      .Property("sharedMesh", [](const MeshFilter& f) { return f.mesh; },
                [](MeshFilter& f, Ref<Mesh> m) { f.mesh = m; });
  ostrel::lua::Class<MeshRenderer>("engine", "MeshRenderer")
      .Base<Component>()
      .Property("material", [](MeshRenderer& r) { return r.GetMaterial(); }, &MeshRenderer::SetMaterial)
      .Property("sharedMaterial", [](const MeshRenderer& r) { return r.sharedMaterial; },
                [](MeshRenderer& r, Ref<Material> m) { r.sharedMaterial = m; });
}
