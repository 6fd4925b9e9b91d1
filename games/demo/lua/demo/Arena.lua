-- A small yard beside the UI: a floor and a wall baked into a navigation
-- mesh at start, a guard walking between two posts around the wall, and a
-- crate dropped through a trigger zone onto the floor.
local V = engine.Vector3
local Arena = {}
Arena.__index = Arena

local function log(text) engine.Debug.Log('Arena: ' .. text) end

local function block(name, pos, size, walkable)
  local go = engine.GameObject(name)
  go.transform.position = pos
  go:AddComponent('BoxCollider').size = size
  go:AddComponent('NavMeshStatic').walkable = walkable
  return go
end

function Arena.new()
  local self = setmetatable({ posts = { V(0, 0, -6), V(0, 0, 6) }, next = 2, arrivals = 0 }, Arena)
  block('Yard', V(0, -0.5, 0), V(20, 1, 20), true)
  block('YardWall', V(0, 1, 0), V(12, 2, 1), false)
  local surface = engine.GameObject('YardNavigation'):AddComponent('NavMeshSurface')
  log('navigation mesh ' .. (surface:BuildNavMesh() and 'baked' or 'missing'))

  local guard = engine.GameObject('Guard')
  guard.transform.position = self.posts[1]
  self.agent = guard:AddComponent('NavMeshAgent')
  self.agent.speed = 4
  self.agent:SetDestination(self.posts[self.next])

  local zone = engine.GameObject('DropZone')
  zone.transform.position = V(6, 2, 6)
  local trigger = zone:AddComponent('BoxCollider')
  trigger.isTrigger = true
  trigger.onTriggerEnter:Add(function(other) log(other.gameObject.name .. ' fell through the drop zone') end)
  local crate = engine.GameObject('Crate')
  crate.transform.position = V(6, 5, 6)
  crate:AddComponent('BoxCollider').size = V(0.5, 0.5, 0.5)
  crate:AddComponent('Rigidbody')
  crate:GetComponent('BoxCollider').onCollisionEnter:Add(function(c)
    log('the crate landed on ' .. c.collider.gameObject.name)
  end)
  return self
end

-- Sends the guard to the other post once it arrived.
function Arena:Update()
  if self.agent.hasPath then return end
  self.arrivals = self.arrivals + 1
  local p = self.agent.transform.position
  log(string.format('guard reached post %d at (%.1f, %.1f)', self.next, p.x, p.z))
  self.next = 3 - self.next
  self.agent:SetDestination(self.posts[self.next])
end

return Arena
