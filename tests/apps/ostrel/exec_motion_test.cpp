// `ostrel exec` driving physics, layers and navigation from a script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/apps/ostrel/program.h"

namespace fs = std::filesystem;

namespace {

TEST(ExecMotion, AScriptDrivesPhysicsLayersAndNavigation) {
  const char* base = std::getenv("OSTREL_TEST_TMP");
  const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                       ("ostrel-exec-motion-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path script = dir / "motion.lua";
  std::ofstream(script) << R"(
local V = engine.Vector3
local function wait(frames) for _ = 1, frames do coroutine.yield() end end
local function box(name, pos, size, layer)
  local go = engine.GameObject(name)
  go.transform.position = pos
  if layer then go.layer = layer end
  local c = go:AddComponent('BoxCollider')
  c.size = size
  return go, c
end

print('layers', engine.LayerMask.NameToLayer('UI'), engine.LayerMask.GetMask('Default', 'UI'))

-- A floor and a wall, marked as navigation geometry.
local floor = box('Floor', V(0, -0.5, 0), V(20, 1, 20))
floor:AddComponent('NavMeshStatic')
local wall = box('Wall', V(0, 1, 0), V(12, 2, 1))
wall:AddComponent('NavMeshStatic').walkable = false

-- Rays with masks.
local hit = engine.Physics.Raycast(V(3, 5, -3), V(0, -1, 0))
print('ray', hit.collider.gameObject.name, string.format('%.2f', hit.distance))
print('masked', engine.Physics.Raycast(V(3, 5, -3), V(0, -1, 0), 100, engine.LayerMask.GetMask('UI')) == nil)
print('overlap', #engine.Physics.OverlapSphere(V(0, 1, 0), 0.5))

-- A falling ball and a trigger zone it passes through.
local events = {}
local zone = engine.GameObject('Zone')
zone.transform.position = V(5, 2, 5)
local z = zone:AddComponent('SphereCollider')
z.isTrigger = true
z.onTriggerEnter:Add(function(other) events[#events + 1] = 'enter ' .. other.gameObject.name end)
z.onTriggerExit:Add(function(other) events[#events + 1] = 'exit ' .. other.gameObject.name end)
local ball = engine.GameObject('Ball')
ball.transform.position = V(5, 4, 5)
local bc = ball:AddComponent('SphereCollider')
bc.radius = 0.25
local rb = ball:AddComponent('Rigidbody')
bc.onCollisionEnter:Add(function(c) events[#events + 1] = 'landed on ' .. c.collider.gameObject.name end)
wait(60)
print('ball', string.format('%.2f', ball.transform.position.y), table.concat(events, ', '))
print('refused', pcall(function() bc.radius = 0 / 0 end))
print('base', ball:GetComponent('Collider').radius, #ball:GetComponents('Collider'), ball:GetComponent('Rigidbody') ~= nil)

-- A partner destroyed inside a trigger: the zone hears the exit, naming nobody.
local zone2 = engine.GameObject('Zone2')
zone2.transform.position = V(30, 30, 30)
local z2 = zone2:AddComponent('SphereCollider')
z2.isTrigger = true
local exits = {}
z2.onTriggerExit:Add(function(other) exits[#exits + 1] = tostring(other) end)
local guest = engine.GameObject('Guest')
guest.transform.position = V(30, 30, 30)
guest:AddComponent('SphereCollider')
wait(3)
engine.Object.Destroy(guest)
wait(3)
print('gone', #exits, exits[1])

-- A character walking onto the floor.
local hero = engine.GameObject('Hero')
hero.transform.position = V(-5, 2, -5)
local cc = hero:AddComponent('CharacterController')
for _ = 1, 10 do cc:Move(V(0, -0.5, 0)) end
print('grounded', cc.isGrounded, string.format('%.2f', hero.transform.position.y))

-- Navigation: no mesh yet, then one baked at run time.
local walker = engine.GameObject('Walker')
walker.transform.position = V(0, 0, -5)
local agent = walker:AddComponent('NavMeshAgent')
print('before mesh', agent:SetDestination(V(0, 0, 5)), engine.NavMesh.CalculatePath(V(0, 0, -5), V(0, 0, 5)).found)
local surface = engine.GameObject('Navigation'):AddComponent('NavMeshSurface')
print('baked', surface:BuildNavMesh())
agent.speed = 5
print('destination', agent:SetDestination(V(0, 0, 5)))
local frames = 0
while agent.hasPath and frames < 600 do coroutine.yield() frames = frames + 1 end
local p = walker.transform.position
-- Hits and collisions are values: kept ones read nil once their object is gone.
local kept = engine.Physics.Raycast(V(5, 10, 5), V(0, -1, 0))
engine.Object.DestroyImmediate(ball)
print('kept', kept.collider == nil, kept.distance > 0)
print('arrived', frames < 600, string.format('%.1f %.1f', math.abs(p.x), p.z))
)";
  ostrel::testing::ProgramResult r = ostrel::testing::RunProgram(dir, {"exec", script.string(), "--data-dir", (dir / "data").string()});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  for (const char* want : {"layers\t5\t33", "ray\tFloor\t5.00", "masked\ttrue", "overlap\t1",
                           "enter Ball", "exit Ball", "landed on Floor", "ball\t0.25", "refused\tfalse", "base\t0.25\t1\ttrue", "gone\t1\tnil",
                           "grounded\ttrue\t1.02", "before mesh\tfalse\tfalse", "baked\ttrue", "destination\ttrue",
                           "arrived\ttrue\t0.0 5.0", "kept\ttrue\ttrue"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out << r.err;
  EXPECT_NE(r.err.find("no navigation mesh"), std::string::npos) << r.err;
  fs::remove_all(dir);
}

}  // namespace
