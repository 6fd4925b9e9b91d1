/*
 * Hands the build settings to the services that are plugged in, creates the pool root and starts
 * the SDKs last. Init stores the settings first and every later step reads them from there. The
 * audio system is not part of Init; it has its own call, which scripts reach through the class
 * registered at the end.
 */
#include "host/boot/init_manager.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/transform.h"
#include "host/boot/boot_services.h"
#include "host/boot/dynamic_config.h"
#include "host/core/instances.h"
#include "lua/lua.h"

namespace gameplay {

InitManager& InitManager::instance() { return ostrel::InstanceSlot<InitManager>::Get(); }

void InitManager::Init(std::shared_ptr<ostrel::ABSettings> abSettings) {
  // Thrown before anything is stored, so a failed call leaves the earlier settings in place.
  if (!abSettings) throw engine::ArgumentError("InitManager.Init needs the build settings");
  settings_ = std::move(abSettings);
  auto& services = BootServices::instance();
  if (services.resources) services.resources->Configure(*settings_);
  if (services.scriptHost) services.scriptHost->SetConfig(*settings_);
  if (services.configTables) {
    const DynamicConfig* dc = DynamicConfig::instance();
    // Without a DynamicConfig component the tables are read as unencrypted.
    services.configTables->Configure(settings_->ConfigABName, dc ? dc->isConfigEncrypt : false,
                                     settings_->LuaEncryptKey, settings_->LuaEncryptIV);
  }
  InitPoolManager();
  engine::Log::Info("AAAAA initManager   sdk init");
  if (services.sdk) services.sdk->Init();
}

void InitManager::InitPoolManager() {
  auto* root = engine::GameObject::Create("PoolRoot");
  engine::Transform* t = root->transform();
  t->SetLocalPosition(glm::vec3(0.0f));
  // The quaternion constructor takes w first, so this is the identity rotation.
  t->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  t->SetLocalScale(glm::vec3(1.0f));
  pool_root_ = engine::Ref<engine::GameObject>(root);
  if (auto& pools = BootServices::instance().pools) pools->SetPoolRoot(t);
}

// An absent audio system is logged as an error, whereas Init passes over absent services silently.
void InitManager::InitAudioManager() {
  if (auto& audio = BootServices::instance().audio) audio->InitAudioManager();
  else engine::Log::Error("InitAudioManager: the audio system is not available in this program");
}

}  // namespace gameplay

OSTREL_SCRIPT_CLASSES(init_manager) {
  using gameplay::InitManager;
  ostrel::lua::Class<InitManager>("gameplay", "InitManager")
      .StaticProperty("instance", [] { return &InitManager::instance(); })
      .Method("Init", &InitManager::Init)
      .Method("InitPoolManager", &InitManager::InitPoolManager)
      .Method("InitAudioManager", &InitManager::InitAudioManager)
      .Property("settings", &InitManager::settings)
      .Property("poolRoot", &InitManager::poolRoot);
}
