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

class HostClasses : public ostrel::testing::CleanState {
 protected:
  engine::Application app;
};

TEST_F(HostClasses, SwitchesAndExceptionsFromScripts) {
  engine::GameObject* go = engine::GameObject::Create("Main");
  // Scripts reach these components through their static instance, so both have to exist before the
  // chunk below runs.
  go->AddComponent<gameplay::DynamicConfig>();
  go->AddComponent<ostrel::ExceptionHandler>();
  ostrel::lua::LuaEnv env;
  // pcall needs the function itself, so dc is passed once more as its self argument. An unknown
  // switch must raise an error that names it, not be ignored.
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
  // Reads the switches from C++ to show that the script changed the component itself and not a
  // copy on the Lua side.
  EXPECT_FALSE(gameplay::DynamicConfig::instance()->isDebugMode);
  EXPECT_EQ(gameplay::DynamicConfig::instance()->versionUrl, "http://127.0.0.1:1/v");
  // One logged error reaches the script's handler once and is counted once. The text is searched,
  // not compared, so the handler may receive more than the message.
  EXPECT_EQ(env.Eval<int>("return #heard"), 1);
  EXPECT_NE(env.Eval<std::string>("return heard[1]").find("script failure"), std::string::npos);
  EXPECT_EQ(env.Eval<int>("return ostrel.ExceptionHandler.instance.dealedCount"), 1);
}

TEST_F(HostClasses, EnvelopesAndFrameRatesFromScripts) {
  std::string pub, priv;
  ostrel::RSAEncrypt::NewRSAKey(1024, false, pub, priv);
  ostrel::lua::LuaEnv env;
  // Hands the generated key pair to the script as globals, since the keys differ from run to run.
  env.SetGlobal("pub", pub);
  env.SetGlobal("priv", priv);
  // The public key seals and the private key opens; the second constructor argument is true for
  // the former and false for the latter. Text that Encode did not make must raise a script error.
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
  // Nothing in this test creates an InitManager, so the script's access alone has to yield one.
  EXPECT_TRUE(env.Eval<bool>("return gameplay.InitManager.instance ~= nil"));
}

}  // namespace
