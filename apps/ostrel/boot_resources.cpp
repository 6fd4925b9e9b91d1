/*
 * Supplies the resource service for start-up and stores it in BootServices, where it stays idle
 * until Configure is called with the game's settings. Configure then sets the loader and the
 * unload rules on shared singletons, so a second call overwrites the first.
 */
#include "apps/ostrel/boot_resources.h"

#include <memory>

#include "host/boot/boot_services.h"
#include "host/core/log_system.h"
#include "host/resource/ab_ref_manager.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/resource_manager.h"
#include "host/resource/resource_types.h"

namespace ostrel::cli {

namespace {

class BootResources : public gameplay::IBootResources {
 public:
  void Configure(const ABSettings& settings) override {
    auto& rm = ResourceManager::instance();
    rm.set_loader(std::make_shared<ResourceLoaderWrapper>(settings.IS_USE_AB));
    auto& unload = ABUnloadManager::instance();
    unload.set_defaultUnloadMode(EnumABUnloadMode::UNLOAD_DELAY);
    unload.set_defaultDelay(5);
    unload.SetABUnloadMode(settings.LuaABName, EnumABUnloadMode::UNLOAD_IMMEDIATELY, 0);
    rm.set_isAutoUnloadUnused(false);
    // In bundle mode both the manager and its manifest are checked for null before the count is
    // read; if either is absent, nothing is logged.
    if (!settings.IS_USE_AB) {
      LogSystem::Info("resources: from the built-in resources");
    } else if (AssetBundleManager* m = AssetBundleManager::instance(); m && m->manifest()) {
      LogSystem::Info("resources: bundles, {0} in the manifest", static_cast<int>(m->manifest()->GetAllAssetBundles().size()));
    }
  }
};

}  // namespace

void InstallBootResources() {
  RegisterResourceTypes();
  gameplay::BootServices::instance().resources = std::make_shared<BootResources>();
}

}  // namespace ostrel::cli
