-- The demo's entry table: the host requires this module, calls Main:Start()
-- once the loading screen closed and Main:Update() every frame after.
local json = require 'rapidjson'
local Mover = require 'demo.Mover'
local Arena = require 'demo.Arena'
local ListScreen = require 'demo.ListScreen'

Main = { frames = 0 }

local function log(text) engine.Debug.Log('Main: ' .. text) end

function Main:Start()
  local dc = gameplay.DynamicConfig.instance
  log('scripts started at frame ' .. engine.Time.frameCount .. ', debug mode ' .. tostring(dc.isDebugMode))
  local settings = gameplay.InitManager.instance.settings
  log('settings ' .. json.encode({ bundle = settings.LuaABName, ext = settings.LuaExt }, { sort_keys = true }))

  self.recorder = ostrel.FpsRecorder(1.0)
  self.recorder:Start()
  self.mover = Mover.new(engine.GameObject('Player'), engine.Vector3(1, 0, 0.5))
  log('spawned ' .. tostring(self.mover.object))
  self:StartAudio()
  self:OpenMainWindow()
  self:StartSdk()
  self.arena = Arena.new()
end

-- The publisher's SDK: initialise, log in, then load and watch a rewarded
-- video; the answers come a few frames later. A reward shows as a toast.
function Main:StartSdk()
  local login = gameplay.LoginSDK.GetInstance()
  login.callBackDelegate = function(name, payload)
    log('sdk ' .. name)
    if name == 'EventsOfSDKInitResult' then login:GameLogin() end
  end
  login:SDKInit()
  local ads = gameplay.AdvertisingSDK.GetInstance()
  ads.callBackDelegate = function(name, payload)
    log('ad ' .. name)
    if name == 'EventsOfRewardedVideoLoaded' then ads:ShowRewardedVideoAd() end
    if name == 'EventsOfRewardedVideoReceived' then ostrel.Platform.instance:PopMsg('Reward received') end
  end
  ads:LoadRewardedAd()
end

-- Background music and the click sound come from the audio table "AudioConfig".
function Main:StartAudio()
  gameplay.InitManager.instance:InitAudioManager()
  self.audio = ostrel.AudioSystem.instance
  if self.audio:PlayAudio(1) then log('music playing') end
end

-- The first window, over the loading screen: a template of the bundle
-- "ui/main" whose picture comes from the atlas bundle it names.
-- It opens as a window of the window manager (id 10 of "UIConfig"), with
-- the open clip of its UIAnimPlayer; the list screen shares its order, so
-- opening one closes the other.
function Main:OpenMainWindow()
  local canvas = engine.GameObject.Find('Canvas')
  local ui = gameplay.UISystem.instance
  ui:RegisterWindow(10)
  ui:Open(10)
  self.window = ui:GetWindowObject(10)
  if not self.window then
    log('the main window is missing')
    return
  end
  self.list = ListScreen.new(self.audio, function() ui:Open(10) end)
  local panel = self.window.transform:Find('Panel')
  local status = panel:Find('Status'):GetComponent('Text')
  status.text = 'Tap Start to begin'
  local taps = 0
  panel:Find('Button'):GetComponent('Button').onClick:Add(function()
    if not ui:CanClick(10) then return end
    taps = taps + 1
    status.text = string.format('Started (%d)', taps)
    log('start tapped ' .. taps .. ' times')
    ostrel.Platform.instance:Vibrate()
    self.audio:PlayAudio(2)
    self.list:Open()
  end)
  log('main window open')
  require('demo.WidgetScreen').AddEntry(self.window.transform, canvas)
end

function Main:Update()
  self.frames = self.frames + 1
  self.recorder:Tick()
  self.mover:Step(engine.Time.deltaTime)
  self.arena:Update()
  if self.frames % 60 == 0 then
    log(string.format('frame %d, player at %s, %.1f fps', self.frames, self.mover:Where(), self.recorder.fps))
  end
end

function Main:OnApplicationPause(paused) log('pause ' .. tostring(paused)) end
function Main:OnApplicationFocus(focused) log('focus ' .. tostring(focused)) end
function Main:OnApplicationQuit() log('quit after ' .. self.frames .. ' frames') end
function Main:OnEvent(ev) log('event ' .. ev) end
function Main:Release() end
