/*
 * Plugs the SDK start-up into the boot services. InstallSdk registers the types, prepares the
 * simulated platform and stores the service; the SDK calls themselves wait until the service's
 * Init runs.
 */
#include "host/platform/sdk_boot.h"

#include <memory>

#include "engine/base/log.h"
#include "engine/base/errors.h"
#include "engine/assets/component_registry.h"
#include "engine/assets/settings_asset.h"
#include "host/boot/boot_services.h"
#include "host/platform/platform_settings.h"
#include "host/platform/analyse_sdk.h"
#include "host/platform/kestrune.h"
#include "host/platform/sdk_wrappers.h"
#include "host/platform/simulated_platform.h"

namespace gameplay {

namespace {

class SdkService : public IBootSdk {
 public:
  void Init() override {
    try {
      KestruneAndroid::Initialize();
      KestruneAndroid::WithLogDebug(true);
    } catch (const std::exception& e) {
      // The game runs on without the publisher SDK.
      engine::Log::Error(std::string("the publisher SDK bridge is not available: ") + e.what());
    }
    // Outside the try block, so this and the steps below run even when the publisher bridge
    // failed, but an exception from them reaches the caller. Analytics is initialised before its
    // first event is sent.
    ostrel::SimulatedPlatform::instance().sdk().Attach();
    AnalyseSDK::Init();
    AnalyseSDK::EventForKey("sdk_init_complete");
    AdvertisingSDK::GetInstance().Init();
    LoginSDK::GetInstance().Init();
    ArchiveSDK::GetInstance();
  }
  void ReportException(const std::string& text) override { AnalyseSDK::EventException(text); }
};

}  // namespace

void RegisterPlatformTypes() {
  engine::ComponentRegistry::Register<KestruneManager>("KestruneManager");
  // Registered under the same name that PlatformSettings::Current loads by.
  engine::SettingsRegistry::Register<ostrel::PlatformSettings>(ostrel::PlatformSettings::kAssetName);
}

void InstallSdk(const SdkBootOptions& options) {
  RegisterPlatformTypes();
  auto& platform = ostrel::SimulatedPlatform::instance();
  // Loaded before the service is stored, so an unreadable scenario leaves BootServices with the
  // sdk it had.
  if (!options.scenarioFile.empty()) platform.sdk().SetScenario(ostrel::SdkScenario::Load(options.scenarioFile));
  platform.device().SetEchoToLog(options.deviceToLog);
  BootServices::instance().sdk = std::make_shared<SdkService>();
}

}  // namespace gameplay
