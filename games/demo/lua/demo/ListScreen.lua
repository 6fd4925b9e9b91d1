-- The list screen: a window (id 11 of "UIConfig") whose rows come from the
-- scene-object pool of 'ui/list' 'Row', with a draggable help button that
-- snaps to the screen's edge and a guide mask whose hole lets only the Back
-- button be pressed until it was.
local ListScreen = {}
ListScreen.__index = ListScreen

local ID = 11
local ROWS = 6

local function log(text) engine.Debug.Log('ListScreen: ' .. text) end

function ListScreen.new(audio, onBack)
  local ui = gameplay.UISystem.instance
  ui:RegisterWindow(ID)
  return setmetatable({ audio = audio, onBack = onBack, rows = {}, opened = 0 }, ListScreen)
end

function ListScreen:Wire(window)
  local ui = gameplay.UISystem.instance
  window.transform:Find('Panel/Back'):GetComponent('Button').onClick:Add(function()
    if ui:CanClick(ID) then self:Close() end
  end)
  window.transform:Find('Help'):GetComponent('Button').onClick:Add(function()
    if self.audio then self.audio:PlayAudio(2) end
  end)
  self.guide = window.transform:Find('Guide')
  local mask = self.guide:GetComponent('UIMask')
  mask:SetClickEventFun(function(inside)
    if inside and not self.guided then
      self.guided = true
      log('guide done')
    end
  end)
  self.wired = true
end

function ListScreen:Open()
  local ui = gameplay.UISystem.instance
  ui:Open(ID)
  local window = ui:GetWindowObject(ID)
  if not window then
    log('the list window is missing')
    return
  end
  if not self.wired then self:Wire(window) end
  self.guide.gameObject:SetActive(not self.guided)
  self.opened = self.opened + 1
  local parent = window.transform:Find('Panel/Rows')
  for i = 1, ROWS do
    local row = ostrel.PoolManager.GetOrCreate('ui/list', 'Row', parent)
    if row then
      row.transform:Find('Label'):GetComponent('Text').text = string.format('Row %d (visit %d)', i, self.opened)
      self.rows[#self.rows + 1] = row
    end
  end
  log(string.format('open with %d pooled rows', #self.rows))
end

function ListScreen:Close()
  if self.audio then self.audio:PlayAudio(2) end
  for i = #self.rows, 1, -1 do ostrel.PoolManager.Recycle(self.rows[i]) end
  self.rows = {}
  if self.guide then self.guide.gameObject:SetActive(false) end
  self.onBack()
end

return ListScreen
