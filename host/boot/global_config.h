#pragma once
// The record of the vertical table "GlobalConfig": game-wide switches. Its
// line functions convert the table's own column types.
#include <string>
#include <string_view>
#include <vector>

#include "engine/reflect/reflect.h"
#include "host/resource/ab_asset.h"

namespace ostrel {
class ParseFuncRegistry;
}

namespace gameplay {

struct GlobalConfig {
  static bool IS_DEBUG_MODE;
  static bool IS_DELETE_ARCHIVE;

  // "bundle*asset".
  static ostrel::ABAsset ParseABAsset(std::string_view str);
  // Addresses split at "&", empty items kept (each then logs and is empty).
  static std::vector<ostrel::ABAsset> ParseABAssetList(std::string_view str);
  // Items split at "*".
  static std::vector<int> ParseIntList(std::string_view data);
  // Items split at "*", empty items kept.
  static std::vector<std::string> ParseStringList(std::string_view data);

  // Adds the line functions above to the registry (once).
  static void Register(ostrel::ParseFuncRegistry& registry);
};
BOOST_DESCRIBE_STRUCT(GlobalConfig, (), (IS_DEBUG_MODE, IS_DELETE_ARCHIVE))

}  // namespace gameplay
