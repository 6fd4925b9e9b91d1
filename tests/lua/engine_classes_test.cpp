// Scripts driving engine objects through the bound engine classes.
#include <gtest/gtest.h>

#include "engine/assets/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/reflect/reflect.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "lua/lua.h"

namespace {

// A component known by type name, with a described field and a property
// whose setter clamps.
class Health : public engine::Component {
 public:
  int max = 100;
  int current() const { return current_; }
  // Clamps against max at the time of the call. Lowering max later does not touch a value already
  // stored.
  void SetCurrent(int v) { current_ = v < 0 ? 0 : (v > max ? max : v); }
  BOOST_DESCRIBE_CLASS(Health, (), (max), (), ())
  static constexpr auto DescribeProperties() {
    // "current" comes with a getter and a setter, "ratio" with a getter only, which makes it
    // read-only for scripts.
    return std::tuple<engine::Property<"current", &Health::current, &Health::SetCurrent>,
                      engine::Property<"ratio", &Health::ratio>>{};
  }
  // The casts come before the division; dividing the ints would cut 0.5 down to 0.
  float ratio() const { return static_cast<float>(current_) / static_cast<float>(max); }

 private:
  int current_ = 100;
};

OSTREL_SCRIPT_CLASSES(engine_classes_test) {
  // Makes the type known by the string that scripts pass to AddComponent and GetComponent.
  engine::ComponentRegistry::Register<Health>("Health");
  // No members are listed: max, current and ratio come from the descriptions in the class.
  ostrel::lua::Class<Health>("engine", "Health").Base<engine::Component>();
}

TEST(EngineClasses, ComponentsByTypeNameWithDescribedProperties) {
  engine::Application app;
  // Declared after the application, so it is destroyed first and the Lua state closes while the
  // application still exists.
  ostrel::lua::LuaEnv env;
  // max has to be set before current, since 80 would pass unclamped under the initial max of 100.
  env.DoString(R"(
    local go = engine.GameObject('Hero')
    local h = go:AddComponent('Health')
    assert(rawequal(go:GetComponent('Health'), h))
    assert(rawequal(go.transform:GetComponent('Health'), h))
    assert(go:GetComponent('Nope') == nil)
    h.max = 50
    h.current = 80          -- through the setter: clamped to max
    assert(h.current == 50 and h.ratio == 1.0)
    local ok, err = pcall(function() h.ratio = 2 end)
    assert(not ok and err:find('read%-only'), err)
    assert(#go:GetComponents('Health') == 1)
  )", "components");
  // The object outlives the script's locals, so the host finds it by name and sees the clamped
  // value.
  auto* go = engine::GameObject::Find("Hero");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->GetComponent<Health>()->current(), 50);
}

TEST(EngineClasses, ScriptsBuildAndMoveObjects) {
  engine::Application app;
  ostrel::lua::LuaEnv env;
  // Position is in world space: the child's local (1, 2, 3) under a root moved to (10, 0, 0) reads
  // as (11, 2, 3). Find passes over inactive objects, so the child cannot be found once it is
  // switched off.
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

// Values read by scripts are theirs alone: they do not enter the identity
// table however many are read, a kept one outlives collections, and it goes
// back to the host as a value.
TEST(EngineClasses, ValuesReadAreOwnedCopiesOutsideTheIdentityTable) {
  engine::Application app;
  ostrel::lua::LuaEnv env;
  env.DoString("go = engine.GameObject('Mover') go.transform.position = engine.Vector3(1, 2, 3)", "setup");
  // Taken after the setup has already touched go.transform, so the reads below are measured
  // against a table that knows it.
  const std::size_t tracked = env.trackedObjects();
  env.DoString(R"(
    collectgarbage('stop')  -- whatever entered the table stays in it
    local t = go.transform
    kept = t.position
    for i = 1, 5000 do local p = t.position assert(p.y == 2) end
  )", "reads");
  // If each position entered the table, this would be higher by up to 5000.
  EXPECT_LE(env.trackedObjects(), tracked);
  // Two collections in a row, because an object with a finalizer is freed only in a cycle after
  // the finalizer has run. Changing kept.x affects the transform only once kept is assigned back.
  env.DoString(R"(
    collectgarbage('restart')
    collectgarbage() collectgarbage()
    local t = go.transform
    assert(kept.x == 1 and kept.z == 3)
    assert(not rawequal(t.position, t.position), 'each read is its own copy')
    kept.x = 7
    t.position = kept
    assert(t.position.x == 7)
  )", "values");
}

TEST(EngineClasses, TimeAndDestroyFromScripts) {
  engine::Application app;
  ostrel::lua::LuaEnv env;
  // One step of half a second comes first, which accounts for the frame count of 1 and the time of
  // 0.5 in the script.
  app.Step(0.5f);
  env.DoString(R"(
    assert(engine.Time.frameCount == 1, engine.Time.frameCount)
    assert(math.abs(engine.Time.time - 0.5) < 1e-6)
    engine.Time.timeScale = 0.5
    doomed = engine.GameObject('Doomed')
    engine.Object.Destroy(doomed)
  )", "time");
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.5f);
  // The lookup follows a further step, so the test does not ask for Destroy to act at once.
  app.Step(0.1f);
  EXPECT_EQ(engine::GameObject::Find("Doomed"), nullptr);
  // The global still holds its userdata, and using it must raise an error instead of reaching the
  // destroyed object.
  EXPECT_THROW(env.DoString("local n = doomed.activeSelf"), ostrel::lua::LuaError);
  EXPECT_NO_THROW(env.DoString("engine.Debug.Log('still', 1, true)"));
}

}  // namespace
