// The host's classes as scripts see them.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "host/boot/dynamic_config.h"
#include "host/boot/exception_handler.h"
#include "host/core/testing/clean_state.h"
#include "host/crypto/rsa_encrypt.h"
#include "lua/lua.h"

namespace {

// The application is a member, so it is built before SetUp and destroyed after TearDown, and
// exists throughout the test even though no test names it.
class HostClasses : public ostrel::testing::CleanState {
 protected:
  engine::Application app;
};

TEST_F(HostClasses, SwitchesAndExceptionsFromScripts) {
  // Both components must exist before the script runs, because it reaches them through their
  // instance fields.
  engine::GameObject* go = engine::GameObject::Create("Main");
  go->AddComponent<gameplay::DynamicConfig>();
  go->AddComponent<ostrel::ExceptionHandler>();
  ostrel::lua::LuaEnv env;
  // heard is a global because the later Eval calls are separate chunks, which cannot see this
  // one's locals. An unknown switch name must raise an error that mentions the name.
  env.DoString(R"(
    local dc = gameplay.DynamicConfig.instance
    assert(dc.isDebugMode == true)
    dc.isDebugMode = false
    dc:SetSwitch('versionUrl', 'http://127.0.0.1:1/v')
    assert(dc.gameObject.name == 'Main')
    local ok, err = pcall(dc.SetSwitch, dc, 'noSuchSwitch', '1')
    assert(not ok and err:find('noSuchSwitch'), err)

    heard = {}
    ostrel.ExceptionHandler.instance.onExceptionCollect:Add(function(text) heard[#heard + 1] = text end)
    engine.Debug.LogError('script failure')
  )");
  // Reading from C++ shows that the script changed the live component and not a copy. SetSwitch
  // finds the field by its name.
  EXPECT_FALSE(gameplay::DynamicConfig::instance()->isDebugMode);
  EXPECT_EQ(gameplay::DynamicConfig::instance()->versionUrl, "http://127.0.0.1:1/v");
  EXPECT_EQ(env.Eval<int>("return #heard"), 1);
  EXPECT_NE(env.Eval<std::string>("return heard[1]").find("script failure"), std::string::npos);
  // The one LogError both reached the listener and was counted once.
  EXPECT_EQ(env.Eval<int>("return ostrel.ExceptionHandler.instance.dealedCount"), 1);
}

TEST_F(HostClasses, EnvelopesAndFrameRatesFromScripts) {
  std::string pub, priv;
  ostrel::RSAEncrypt::NewRSAKey(1024, false, pub, priv);
  ostrel::lua::LuaEnv env;
  // The script builds its own cryptors from these texts: it seals with the public key and opens
  // with the private one. Text that was never sealed must raise an error instead of returning
  // something.
  env.SetGlobal("pub", pub);
  env.SetGlobal("priv", priv);
  env.DoString(R"(
    local sealed = ostrel.RSAWithAESCryptor(pub, true, true):Encode('secret message')
    assert(ostrel.RSAWithAESCryptor(priv, false, true):Decode(sealed) == 'secret message')
    local ok = pcall(function() ostrel.RSAWithAESCryptor(priv, false, true):Decode('bm9wZQ==') end)
    assert(not ok)

    local rec = ostrel.FpsRecorder(0.5)
    rec:Start()
    assert(rec.isRecording and rec.recordInterval == 0.5)
    rec.recordInterval = 1
    assert(rec.recordInterval == 1)
    assert(type(rec:ToString()) == 'string')
  )");
  // The test creates no InitManager itself, yet the script must still find an instance.
  EXPECT_TRUE(env.Eval<bool>("return gameplay.InitManager.instance ~= nil"));
}

}  // namespace

#include "host/localization/localization.h"
#include "host/resource/action_progress.h"
#include "host/resource/asset_bundle_progress.h"

namespace {

TEST_F(HostClasses, LoadHandlesBusesHoldsAndTablesFromScripts) {
  ostrel::lua::LuaEnv env;
  auto progress = std::make_shared<ostrel::ActionProgress>();
  // The cast yields a pointer to the interface that shares ownership with progress, so the
  // script's handle is the same object that is completed below.
  env.SetGlobal("handle", std::static_pointer_cast<ostrel::IActionProgress>(progress));
  env.SetGlobal("empty", std::static_pointer_cast<ostrel::IAssetLoadProgress>(std::make_shared<ostrel::EmptyLoadProgress>()));
  // Removing a listener needs the very function that was added, hence the named local. The delayed
  // unload setting must read back with mode 1 and delay 2, and the cooldown allows for a second
  // passing between its start and the check.
  env.DoString(R"(
    done = {}
    local function mine(h) done[#done + 1] = h.isDone end
    handle.completed:Add(mine)
    handle.completed:Add(function() done[#done + 1] = 'second' end)
    handle.completed:Remove(mine)
    assert(empty.allAssets == nil and empty.isDone)

    -- event buses by key
    got = {}
    local bus = ostrel.SEventSystem.Instance
    local r = bus:Subscribe('score', function(v) got[#got + 1] = v end)
    bus:Publish('score', 5)
    bus:Unsubscribe(r)
    bus:Publish('score', 6)
    local g = ostrel.GameEventor.Instance
    g:Subscribe('hit', function(key, e) got[#got + 1] = key .. e.value end)
    local e = ostrel.EventInt() e.value = 42
    g:Publish('hit', e)

    -- holds and unload policies
    local u = ostrel.ABUnloadManager.instance
    u:SetABUnloadMode('ui', ostrel.EnumABUnloadMode.UNLOAD_DELAY, 2)
    assert(u:GetABUnloadSetting('ui').delay == 2 and u:SettingFor('ui').unloadMode == 1)
    assert(u:GetABUnloadSetting('none') == nil and not u:IsUnloadPending('ui'))
    assert(#ostrel.ABRefManager.instance:GetAllABRefInfo() == 0 and ostrel.ABRefManager.instance:Find('ui') == nil)

    -- weight tables and config tables
    local w = ostrel.StringWeightTable.Parse('a:1|b:3', '|', ':')
    assert(w.count == 2 and w:GetKey(1) == 'b' and w:GetWeight(1) == 3)
    assert(not pcall(ostrel.IntWeightTable.Parse, '1:1', '||', ':'))
    local n = 0 for id, rec in pairs(gameplay.ConfigManager.ui_config:GetDatas()) do n = n + 1 end
    assert(n == 0)

    -- the world-clock cooldown
    local cd = ostrel.WorldSecondCD()
    cd:Start(os.time(), 60)
    cd:Tick()
    assert(not cd:IsComplete() and cd.intervalSec == 60 and cd.leftSeconds <= 60)
  )");
  // Completed only now, after the script has added two listeners and removed the first. Had the
  // removal failed, done would also hold a boolean, which tostring turns into readable text.
  progress->Done();
  EXPECT_EQ(env.Eval<std::string>("return tostring(done[1])"), "second");
  EXPECT_EQ(env.Eval<int>("return #done"), 1);
  // The first publish adds 5, the 6 comes after Unsubscribe and is lost, and the second bus adds
  // its key joined to the value, 'hit42'. The count of 2 confirms that the 6 never arrived.
  EXPECT_EQ(env.Eval<std::string>("return tostring(got[1]) .. ',' .. tostring(got[2]) .. ',' .. #got"), "5,hit42,2");
}

TEST_F(HostClasses, LanguagesAndTheirListenersFromScripts) {
  ostrel::lua::LuaEnv env;
  // Clearing first leaves no earlier languages in the way. Placeholder {0} takes the first entry
  // of the Lua table, which has index 1, giving 'Hello you'. The second RemoveObserver must return
  // false because the listener has already gone.
  env.DoString(R"(
    local loc = ostrel.Localization.instance
    loc:ClearLanguages()
    local en = loc:AddLanguage('en', 'English')
    en:AddText('HELLO', 'Hello {0}')
    heard = 0
    local function listen(code) heard = heard + 1 end
    loc:AddObserver(listen)
    loc:ChangeLanguage('en')
    assert(loc.activeLanguageId == 'en')
    assert(ostrel.LocalString.Format('HELLO', {'you'}) == 'Hello you')
    assert(loc:RemoveObserver(listen) and not loc:RemoveObserver(listen))
    loc:ChangeLanguage('en')
    local a = loc:GetABAsset('NO_SUCH_KEY')
    assert(a == nil or a:IsEmpty())
  )");
  EXPECT_GE(env.Eval<int>("return heard"), 1);
  // The count so far serves as the baseline, since only a minimum is required of it. Clearing the
  // languages must then leave it unchanged, as the listener was removed in the script.
  const int heard = env.Eval<int>("return heard");
  env.DoString("ostrel.Localization.instance:ClearLanguages()");
  EXPECT_EQ(env.Eval<int>("return heard"), heard);
}

}  // namespace
