// Scripts driving engine objects through the bound engine classes.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "lua/lua.h"

namespace {

TEST(EngineClasses, ScriptsBuildAndMoveObjects) {
  engine::Application app;
  ostrel::lua::LuaEnv env;
  env.DoString(R"(
    local root = engine.GameObject('Root')
    local child = engine.GameObject('Child', root.transform)
    child.transform.localPosition = engine.Vector3(1, 2, 3)
    root.transform.position = engine.Vector3(10, 0, 0)
    found = engine.GameObject.Find('Root/Child')
    assert(rawequal(found, child), 'the same object keeps its userdata')
    assert(found.transform.parent == root.transform)
    local p = found.transform.position
    assert(p.x == 11 and p.y == 2 and p.z == 3, p:ToString())
    -- a value read is a copy: changing it moves nothing
    p.x = 0
    assert(found.transform.position.x == 11)
    assert(root.transform.childCount == 1 and root.transform:GetChild(0) == child.transform)
    child:SetActive(false)
    assert(not child.activeInHierarchy)
    assert(engine.GameObject.Find('Root/Child') == nil)
    root.name = 'Renamed'
  )", "engine");
  EXPECT_NE(engine::GameObject::Find("Renamed"), nullptr);
}

TEST(EngineClasses, TimeAndDestroyFromScripts) {
  engine::Application app;
  ostrel::lua::LuaEnv env;
  app.Step(0.5f);
  env.DoString(R"(
    assert(engine.Time.frameCount == 1, engine.Time.frameCount)
    assert(math.abs(engine.Time.time - 0.5) < 1e-6)
    engine.Time.timeScale = 0.5
    doomed = engine.GameObject('Doomed')
    engine.Object.Destroy(doomed)
  )", "time");
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.5f);
  app.Step(0.1f);
  EXPECT_EQ(engine::GameObject::Find("Doomed"), nullptr);
  EXPECT_THROW(env.DoString("local n = doomed.activeSelf"), ostrel::lua::LuaError);
  EXPECT_NO_THROW(env.DoString("engine.Debug.Log('still', 1, true)"));
}

}  // namespace
