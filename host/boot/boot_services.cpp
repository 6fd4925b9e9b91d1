/*
 * Gives access to the shared set of start-up services and names the ones whose slot is empty.
 * Subsystems fill the slots through instance(), so a report made before they are plugged in lists
 * them as absent.
 */
#include "host/boot/boot_services.h"

#include "host/core/instances.h"

namespace gameplay {

BootServices& BootServices::instance() { return ostrel::InstanceSlot<BootServices>::Get(); }

// Every slot is tested by hand: with only audio and sdk empty the result is "audio", "SDK".
std::vector<std::string> BootServices::Missing() const {
  std::vector<std::string> out;
  if (!contentUpdate) out.emplace_back("update driver");
  if (!loadingScreen) out.emplace_back("loading screen");
  if (!localization) out.emplace_back("localization");
  if (!fpsOverlay) out.emplace_back("frame-rate overlay");
  if (!savedData) out.emplace_back("saved data");
  if (!resources) out.emplace_back("resource manager");
  if (!scriptHost) out.emplace_back("script host");
  if (!configTables) out.emplace_back("table loader");
  if (!pools) out.emplace_back("pools");
  if (!audio) out.emplace_back("audio");
  if (!sdk) out.emplace_back("SDK");
  if (!effectsTick) out.emplace_back("effect manager");
  return out;
}

}  // namespace gameplay
