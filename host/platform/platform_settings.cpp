/*
 * Holds the one settings object in use, loaded on first need, and builds store addresses from it.
 * An address comes out only when both the package id and the link pass their checks; otherwise the
 * reason is logged and the result is empty.
 */
#include "host/platform/platform_settings.h"

#include "engine/assets/resources.h"
#include "engine/base/log.h"
#include "host/core/instances.h"
#include "host/platform/log_text.h"

namespace ostrel {

namespace {

struct SettingsSlot {
  std::shared_ptr<const PlatformSettings> settings;
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A failed load is logged and the defaults take the slot, so it isn't tried again. Don't keep the
// reference across a Set, which gives up the slot's share of the old object.
const PlatformSettings& PlatformSettings::Current() {
  auto& slot = InstanceSlot<SettingsSlot>::Get();
  if (!slot.settings) {
    std::shared_ptr<const PlatformSettings> loaded;
    try {
      loaded = engine::Resources::Load<PlatformSettings>(kAssetName);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("PlatformSettings: ") + e.what());
    }
    slot.settings = loaded ? loaded : std::make_shared<PlatformSettings>();
  }
  return *slot.settings;
}

// A null pointer empties the slot, so the next Current loads the asset again.
void PlatformSettings::Set(std::shared_ptr<const PlatformSettings> settings) {
  InstanceSlot<SettingsSlot>::Get().settings = std::move(settings);
}

// start is true while a name's first character is due. "com.example.game" ends with three names
// and passes; "com..game" fails at the second dot, "com." ends with start still true, and "game"
// has only one name.
bool IsValidPackageId(const std::string& id) {
  if (id.empty() || id.size() > 255) return false;
  int names = 0;
  bool start = true;
  for (char c : id) {
    if (c == '.') {
      if (start) return false;
      start = true;
      continue;
    }
    if (start) {
      if (!IsLetter(c)) return false;
      start = false;
      ++names;
    } else if (!IsLetter(c) && !IsDigit(c) && c != '_') {
      return false;
    }
  }
  return !start && names >= 2;
}

std::string StoreAddress(const std::string& link, const std::string& packageId) {
  if (!IsValidPackageId(packageId)) {
    engine::Log::Error("store page: the package id \"" + LogText(packageId) + "\" is not a package id");
    return "";
  }
  const bool scheme = link.rfind("https://", 0) == 0 || link.rfind("market://", 0) == 0 ||
                      link.rfind("itms-apps://", 0) == 0;
  const auto at = link.find("{0}");
  if (!scheme || at == std::string::npos) {
    engine::Log::Error("store page: the link \"" + LogText(link) + "\" is not an https or store address with {0}");
    return "";
  }
  std::string out = link;
  out.replace(at, 3, packageId);
  return out;
}

}  // namespace ostrel
