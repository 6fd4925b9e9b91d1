-- The widget screen: a 1,000-row recycled list of localized rows with
-- red-dot badges, a three-page scroller, a hold-to-add button with a
-- counter and a count-down. Opened from the start screen's "Widgets" button.
local WidgetScreen = {}

local ROWS = 1000
local COUNTDOWN_SECONDS = 5 * 60

-- Fills "{0}", "{1}" ... of a localized pattern.
local function fill(pattern, ...)
  local args = { ... }
  return (pattern:gsub('{(%d+)}', function(i) return tostring(args[tonumber(i) + 1]) end))
end

local function find(root, path, component)
  local t = root:Find(path)
  if not t then error('the widget screen has no ' .. path) end
  return component and t:GetComponent(component) or t
end

-- Every seventh row starts with a badge; the header badge shows their sum.
local function seedBadges(tree)
  for i = 0, ROWS - 1 do
    if i % 7 == 0 then tree:RrefreshCount('list.' .. i, i % 5 + 1, true) end
  end
end

-- Builds the screen's behaviour on an instance of the template; getText
-- answers a text of the active language by key.
function WidgetScreen.Build(screen, getText)
  local root = screen.transform
  local tree = RedDotNodeTree()
  seedBadges(tree)
  local header_dot = find(root, 'Safe/Header/RedDot', 'RedDotItem')
  tree:Register('list', header_dot)
  header_dot:Rrefresh(tree:GetCount('list'))

  -- The list: each recycled row shows its entry's text and badge.
  local list = find(root, 'Safe/List/Content', 'DynamicInfinityListRenderer')
  local template = find(root, 'Safe/RowTemplate').gameObject
  list:InitRendererList(template, function(row)
    local item = row:GetComponent('DynamicInfinityItem')
    local label = find(row.transform, 'Label', 'Text')
    local dot = find(row.transform, 'RedDot', 'RedDotItem')
    local key = nil
    item.OnUpdateDataHandler = function(i)
      label.text = fill(getText('WIDGETS_ROW'), i + 1)
      if key then tree:UnRegister(key) end
      key = 'list.' .. i
      tree:Register(key, dot)
      dot:Rrefresh(tree:GetCount(key))
    end
    -- Tapping a row reads it: its badge and its share of the header's go.
    -- (A button takes clicks only, so drags still scroll the list.)
    row:GetComponent('Button').onClick:Add(function()
      if key then tree:RrefreshCount(key, 0, true) end
    end)
  end, nil)
  local entries = {}
  for i = 0, ROWS - 1 do entries[#entries + 1] = i end
  list:SetDataProvider(entries)

  -- The pages report where they are.
  local pager = find(root, 'Safe/Pages', 'PageScrollController')
  local page_label = find(root, 'Safe/PageLabel', 'Text')
  local function showPage(p) page_label.text = fill(getText('WIDGETS_PAGE'), p, pager.totalPage) end
  pager.onPageChange = showPage
  showPage(pager.curPage)

  -- Holding the button adds ten at every repeat; a tap adds one.
  local counter = find(root, 'Safe/Counter', 'NumberChanger')
  local hold = find(root, 'Safe/Hold', 'LongPressRepeater')
  local total = 0
  hold.onRepeat = function()
    total = total + 10
    counter:ChangeTo(total)
  end
  hold.listener.onClick = function()
    total = total + 1
    counter:ChangeTo(total)
  end

  find(root, 'Safe/Countdown/Time', 'CountDownText'):CountDown(COUNTDOWN_SECONDS, false)

  find(root, 'Safe/Header/Back', 'Button').onClick:Add(function() engine.Object.Destroy(screen) end)
  return { tree = tree, list = list, pager = pager }
end

-- Opens the screen over everything under `canvas`.
function WidgetScreen.Open(canvas)
  local screen = ostrel.ResourceManager.instance:Instantiate('ui/main', 'WidgetScreen', canvas.transform)
  if not screen then
    engine.Debug.Log('WidgetScreen: the widget screen is missing')
    return nil
  end
  local texts = ostrel.Localization.instance
  return WidgetScreen.Build(screen, function(key) return texts:GetText(key) end)
end

-- The start screen's way in: a "Widgets" button under `parent`.
function WidgetScreen.AddEntry(parent, canvas)
  local entry = ostrel.ResourceManager.instance:Instantiate('ui/main', 'WidgetEntry', parent)
  if not entry then return end
  -- Below the start panel (an instance's root starts at its parent's centre).
  entry:GetComponent('UIRect').anchoredPosition = engine.Vector2(0, -620)
  entry:GetComponent('Button').onClick:Add(function() WidgetScreen.Open(canvas) end)
end

return WidgetScreen
