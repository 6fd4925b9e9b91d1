// Scripts build meshes, give them to renderers and reach the renderer's own
// and shared materials; bad mesh data is an error they can catch.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/render/lighting.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/camera.h"
#include "engine/ui/particle_system.h"
#include "engine/runtime/application.h"
#include "engine/ui/ui_components.h"
#include "lua/lua.h"

namespace engine {
namespace {

// Runs Lua chunks against the engine's bindings and checks the outcome from two sides: globals the
// script left behind, read back with Eval, and C++ state reached through GameObject::Find or
// static accessors. The chunk's locals are gone once DoString returns, so whatever a test checks
// through Eval is stored in a global. Components are registered before the script runs, because it
// adds them by name. Calls that should fail are wrapped in pcall, whose first result, false on an
// error, becomes the checked value.
TEST(RenderScriptTest, ScriptsBuildMeshesAndSetMaterials) {
  Application app;
  RegisterUIComponents();
  RegisterRenderComponents();
  ostrel::lua::LuaEnv env;
  // Triangle indices count from 0 while Lua tables count from 1, so {0, 1, 2} names the three
  // vertices and normals[1] belongs to vertex 0.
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
  // The winding decides the sign: edges (0, 1, 0) and (1, 1, 0) have the cross product (0, 0, -1).
  EXPECT_FLOAT_EQ(env.Eval<float>("return normalZ"), -1);
  EXPECT_FALSE(env.Eval<bool>("return bad"));
  EXPECT_FLOAT_EQ(env.Eval<float>("return sharedRed"), 1) << "the shared material keeps its default white";
  EXPECT_FLOAT_EQ(env.Eval<float>("return ownRed"), 0) << "the renderer's own copy turned green";
  // rawequal bypasses any __eq metamethod, so both reads must yield the very same Lua object, not
  // two wrappers that compare equal.
  EXPECT_TRUE(env.Eval<bool>("return same")) << "the renderer keeps its own copy";
  EXPECT_EQ(env.Eval<int>("return count"), 3);
  // The list is static, so a renderer left over from another test would raise this count.
  EXPECT_EQ(MeshRenderer::enabledRenderers().size(), 1u);
}

// Scripts build a skinned mesh with bone weights, bind it to bones they
// made, set cameras' clear flags, masks and viewports, lightmaps and a light.
TEST(RenderScriptTest, ScriptsReachSkinningCamerasAndLighting) {
  Application app;
  RegisterUIComponents();
  RegisterRenderComponents();
  ostrel::lua::LuaEnv env;
  env.DoString(R"(
    local mesh = engine.Mesh()
    mesh.vertices = {engine.Vector3(0, 0, 0), engine.Vector3(0, 1, 0), engine.Vector3(1, 1, 0)}
    mesh.triangles = {0, 1, 2}
    local ws = {}
    for i = 1, 3 do
      local w = engine.BoneWeight()
      w.boneIndex0 = 1
      w.weight0 = 1
      ws[i] = w
    end
    mesh.boneWeights = ws
    badIndex = pcall(function() local w = engine.BoneWeight(); w.boneIndex0 = -1; mesh.boneWeights = {w, w, w} end)
    local go = engine.GameObject("Rig")
    local skin = go:AddComponent("SkinnedMeshRenderer")
    skin.sharedMesh = mesh
    local a, b = engine.GameObject("A"), engine.GameObject("B")
    b.transform.position = engine.Vector3(5, 0, 0)
    skin.bones = {a.transform, b.transform}
    skin.rootBone = a.transform
    minX = skin.bounds.min.x
    skin:RecalculateBindposes()
    poses = mesh.bindposeCount
    noMesh = pcall(function() engine.GameObject("Bare"):AddComponent("SkinnedMeshRenderer"):RecalculateBindposes() end)
    bones = #skin.bones
    weight = mesh.boneWeights[2].weight0

    local cam = go:AddComponent("Camera")
    cam.clearFlags = engine.Camera.ClearFlags.Depth
    cam.cullingMask = 1 << 8
    cam.rect = engine.Vector4(0.5, 0, 0.5, 1)
    badRect = pcall(function() cam.rect = engine.Vector4(0 / 0, 0, 1, 1) end)
    cameras = #engine.Camera.allCameras()
    local data = engine.LightmapData()
    engine.LightmapSettings.lightmaps = {data, engine.LightmapData()}
    lightmaps = #engine.LightmapSettings.lightmaps
    skin.lightmapIndex = 1
    local light = go:AddComponent("Light")
    light.intensity = 0.5
    engine.RenderSettings.ambientLight = engine.Color(0.1, 0.2, 0.3, 1)
    local ps = go:AddComponent("ParticleSystem")
    ps.sortingOrder = 4
    ps.simulationSpace = engine.ParticleSystem.Space.World
  )");
  // Either setting the index to -1 or assigning the weights may raise the error, as both run
  // inside the pcall.
  EXPECT_FALSE(env.Eval<bool>("return badIndex"));
  EXPECT_EQ(env.Eval<int>("return bones"), 2);
  // Read after the rejected assignment, so the good weights must outlast it.
  EXPECT_FLOAT_EQ(env.Eval<float>("return weight"), 1);
  // The script reads minX after moving B to x = 5 but before computing bind poses, so 0 is the
  // left edge of the mesh as modelled.
  EXPECT_FLOAT_EQ(env.Eval<float>("return minX"), 0) << "no skinning before it is drawn";
  auto* skin = GameObject::Find("Rig")->GetComponent<SkinnedMeshRenderer>();
  // Skinning has to happen before the bounds are read again, so that they describe the posed
  // vertices.
  ASSERT_NE(skin->Skin(), nullptr);
  // Centre minus extents is the minimum x. A bind pose taken at the bone's present place cancels
  // it: for a bone at x = 5, vertex x = 0 becomes -5 in bone space and returns to 0.
  EXPECT_FLOAT_EQ(skin->bounds().center.x - skin->bounds().extents.x, 0) << "posed where the bones are now, as modelled";
  // One bind pose for each of the two bones, although the vertices are all weighted to a single
  // index.
  EXPECT_EQ(env.Eval<int>("return poses"), 2);
  EXPECT_FALSE(env.Eval<bool>("return noMesh"));
  EXPECT_EQ(skin->lightmapIndex, 1);
  auto* cam = GameObject::Find("Rig")->GetComponent<Camera>();
  EXPECT_EQ(cam->clearFlags, CameraClearFlags::Depth);
  // The mask 1 << 8 has bit 8 alone set, so layer 8 is seen and layer 0 is not.
  EXPECT_TRUE(cam->Sees(8));
  EXPECT_FALSE(cam->Sees(0));
  // The script tried a rectangle holding 0 / 0, which is NaN in Lua, after this one; the earlier
  // value must still stand.
  EXPECT_EQ(cam->rect, (Rect2D{0.5f, 0, 0.5f, 1}));
  EXPECT_FALSE(env.Eval<bool>("return badRect"));
  EXPECT_EQ(env.Eval<int>("return cameras"), 1);
  EXPECT_EQ(env.Eval<int>("return lightmaps"), 2);
  EXPECT_FLOAT_EQ(Light::main()->intensity, 0.5f);
  EXPECT_FLOAT_EQ(RenderSettings::ambientLight().g, 0.2f);
  EXPECT_EQ(GameObject::Find("Rig")->GetComponent<ParticleSystem>()->sortingOrder, 4);
  // Lightmaps and ambient light are static and outlive the Application, so they are put back by
  // hand for the tests that follow.
  LightmapSettings::lightmaps().clear();
  RenderSettings::ambientLight() = {0.2f, 0.2f, 0.2f, 1};
}

}  // namespace
}  // namespace engine
