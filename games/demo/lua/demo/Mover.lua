-- Moves a game object at a constant velocity.
local Mover = {}
Mover.__index = Mover

function Mover.new(object, velocity)
  return setmetatable({ object = object, velocity = velocity }, Mover)
end

function Mover:Step(dt)
  local t = self.object.transform
  t.position = t.position:Add(self.velocity:Scale(dt))
end

function Mover:Where()
  return self.object.transform.position:ToString()
end

return Mover
