// Scripts build meshes, give them to renderers and reach the renderer's own
// and shared materials; bad mesh data is an error they can catch.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/render/mesh_renderer.h"
#include "engine/runtime/application.h"
#include "engine/ui/ui_components.h"
#include "lua/lua.h"

namespace engine {
namespace {

TEST(RenderScriptTest, ScriptsBuildMeshesAndSetMaterials) {
  Application app;
  RegisterUIComponents();
  RegisterRenderComponents();
  ostrel::lua::LuaEnv env;
  env.DoString(R"(
    local mesh = engine.Mesh()
    mesh.vertices = {engine.Vector3(0, 0, 0), engine.Vector3(0, 1, 0), engine.Vector3(1, 1, 0)}
    mesh.triangles = {0, 1, 2}
    mesh:RecalculateNormals()
    normalZ = mesh.normals[1].z
    bad = pcall(function() mesh.triangles = {0, 1, 7} end)
    local go = engine.GameObject("Thing")
    go:AddComponent("MeshFilter").mesh = mesh
    local r = go:AddComponent("MeshRenderer")
    local shared = engine.Material(engine.Shader.Find("Unlit/Color"))
    r.sharedMaterial = shared
    r.material:SetColor("_Color", engine.Color(0, 1, 0, 1))
    sharedRed = shared:GetColor("_Color").r
    ownRed = r.material:GetColor("_Color").r
    same = rawequal(r.material, r.material)
    count = mesh.vertexCount
  )");
  EXPECT_FLOAT_EQ(env.Eval<float>("return normalZ"), -1);
  EXPECT_FALSE(env.Eval<bool>("return bad"));
  EXPECT_FLOAT_EQ(env.Eval<float>("return sharedRed"), 1) << "the shared material keeps its default white";
  EXPECT_FLOAT_EQ(env.Eval<float>("return ownRed"), 0) << "the renderer's own copy turned green";
  EXPECT_TRUE(env.Eval<bool>("return same")) << "the renderer keeps its own copy";
  EXPECT_EQ(env.Eval<int>("return count"), 3);
  EXPECT_EQ(MeshRenderer::enabledRenderers().size(), 1u);
}

}  // namespace
}  // namespace engine
