/*
 * Runs the start-up steps that install the pool and audio services, then starts a sound from a
 * script. The service registry first lists both as missing and no longer does once they are
 * installed; only then are the managers initialised. Audio reads its table from a temporary
 * folder, so no bundle is needed for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/transform.h"
#include "engine/runtime/application.h"
#include "host/audio/audio_system.h"
#include "host/boot/boot_services.h"
#include "host/boot/init_manager.h"
#include "host/config/config_loader.h"
#include "host/core/testing/clean_state.h"
#include "host/resource/scene_object_pool.h"
#include "lua/lua.h"

namespace gameplay {
namespace {

class PoolsAudioSeams : public ostrel::testing::CleanState {};

TEST_F(PoolsAudioSeams, StartUpReachesPoolsAndScriptsStartAudio) {
  engine::Application app;
  auto& services = BootServices::instance();
  auto missing = services.Missing();
  // Both must be absent at first, otherwise the same check after the install calls would prove
  // nothing.
  EXPECT_NE(std::find(missing.begin(), missing.end(), "pools"), missing.end());
  EXPECT_NE(std::find(missing.begin(), missing.end(), "audio"), missing.end());
  InstallPools();
  InstallAudio();
  missing = services.Missing();
  EXPECT_EQ(std::find(missing.begin(), missing.end(), "pools"), missing.end());
  EXPECT_EQ(std::find(missing.begin(), missing.end(), "audio"), missing.end());

  InitManager::instance().InitPoolManager();
  // Stops the test on null, because the next line dereferences the root.
  ASSERT_NE(ostrel::PoolManager::pool_root(), nullptr);
  EXPECT_EQ(ostrel::PoolManager::pool_root()->gameObject(), InitManager::instance().poolRoot());

  const char* base = std::getenv("OSTREL_TEST_TMP");
  // A variable that is unset or set to empty text falls back to /tmp.
  std::filesystem::path dir = std::filesystem::path(base && *base ? base : "/tmp") / "seams-tables";
  std::filesystem::create_directories(dir);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is read.
  std::ofstream(dir / "AudioConfig.txt")
      << "ID\tKeyName\tABName\tPrefabs\tIsLoop\tCacheSec\n"
         "int\tstring\tstring\tweights&ParseFunc=ParseStringWeightTable\tbool\tint\n"
         "1\tBGM\taudio/music\tbgm\t1\t-1\n";
  // Has to come before the script, whose PlayAudio(1) refers to the row with ID 1 in this folder.
  ostrel::ConfigLoader::SetLoadFromFile(dir.string());
  ostrel::lua::LuaEnv env;
  env.DoString(R"(
    gameplay.InitManager.instance:InitAudioManager()
    local a = ostrel.AudioSystem.instance
    played = a:PlayAudio(1) ~= nil
    groups = a.audioGroupCount
  )");
  EXPECT_TRUE(ostrel::AudioSystem::instance().isInited());
  EXPECT_TRUE(env.Eval<bool>("return played")) << "a clip that is missing still starts a source";
  EXPECT_EQ(env.Eval<int>("return groups"), 1);
  EXPECT_NE(engine::GameObject::Find("GlobalAudioSource"), nullptr);
  // The checks since the folder was made are EXPECTs, which do not leave the test, so a failed one
  // still reaches this clean-up.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gameplay
