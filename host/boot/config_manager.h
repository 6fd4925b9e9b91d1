#pragma once
// The three game-wide tables (global switches, windows, audio), loaded
// together on the table workers during start-up.
#include <memory>
#include <string>

#include "host/boot/global_config.h"
#include "host/config/audio_config.h"
#include "host/config/config_parser.h"
#include "host/config/ui_config.h"
#include "host/config/vertical_config_parser.h"

namespace gameplay {

class ConfigManager {
 public:
  // Bundle names are lower case; the language tables share this bundle.
  static constexpr const char* kConfigABName = "config";

  // Both loaders to the bundle "config", with the runtime switch
  // isConfigEncrypt and the table key material of the crypto settings.
  static void Init();
  // Init, then "GlobalConfig", "UIConfig" and "AudioConfig" on three workers
  // beside the calling thread. A table that fails is logged and the others
  // still load; then engine::Error names every table that failed, so
  // start-up stops instead of running without a game-wide table.
  static void ParseConfig();

  // Null until ParseConfig ran.
  static const std::shared_ptr<ostrel::VerticalConfigParser<GlobalConfig>>& global_config();
  static ostrel::ConfigParser<ostrel::UIConfig>& ui_config();
  static ostrel::ConfigParser<ostrel::AudioConfig>& audio_config();
};

// Plugs ConfigManager into start-up (the table-loader seam of BootServices).
void InstallConfigTables();

}  // namespace gameplay
