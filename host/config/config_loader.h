#pragma once
// Loads one table synchronously: from a text asset of the configuration
// bundle (decrypted when the switch is on) or from a loose file. Never
// throws: a failure is logged as "parse <asset> failed! \n<cause>" and the
// parser keeps what it parsed before it. Main thread.
#include <optional>
#include <string>

#include "host/config/config_parser.h"
#include "host/config/table_text.h"

namespace ostrel {

class ConfigLoader {
 public:
  // File mode: "<path>/<asset>.txt", read as plain text, the parser not
  // cleared first (a second load into it continues its line count).
  static void SetLoadFromFile(const std::string& path);
  // Bundle mode: text assets named after the table in bundle `assetpath`.
  static void SetLoadFromAsset(const std::string& assetpath);
  // Only a switch to true replaces the key and IV.
  static void SetEncrypt(bool isEncrypt, const std::string& key, const std::string& iv);

  static void LoadConfig(IConfigParser& parser, const std::string& asset);
  // A table asset's plain text, decrypted when the switch is on (for loaders
  // that fetch tables themselves: the language tables, scripts' tables); a
  // table packed plain (tables/plain/) is taken as it is. Throws
  // engine::FormatError naming the table.
  static std::string OpenText(std::string text, const std::string& table);

  static bool IS_CONFIG_USE_FILE();
  static const std::string& CONFIG_PATH();
  static const std::string& CONFIG_AB_NAME();
  static bool isEncrypt();

 protected:
  // The asset's text, its hold released; null after logging when missing.
  static std::optional<std::string> LoadTextAsset(const std::string& asset);
};

}  // namespace ostrel
