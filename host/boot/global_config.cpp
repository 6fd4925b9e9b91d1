/*
 * Turns the delimited cell texts of a table into lists and asset addresses, and registers those
 * converters by name. The separators nest: '&' splits a list into addresses and '*' splits inside
 * one, so "a*b&c*d" gives two addresses.
 */
#include "host/boot/global_config.h"

#include "host/config/config_utils.h"
#include "host/config/parse_func_registry.h"

namespace gameplay {

bool GlobalConfig::IS_DEBUG_MODE = false;
bool GlobalConfig::IS_DELETE_ARCHIVE = false;

ostrel::ABAsset GlobalConfig::ParseABAsset(std::string_view str) { return ostrel::ABAsset::ParseFromStr(str, '*'); }

std::vector<ostrel::ABAsset> GlobalConfig::ParseABAssetList(std::string_view str) {
  std::vector<ostrel::ABAsset> out;
  // An empty cell ends here as an empty list, so it doesn't reach ParseABAsset as a blank address.
  if (str.empty()) return out;
  ostrel::ConfigUtils::ForEachPiece(str, '&', [&](std::string_view item) { out.push_back(ParseABAsset(item)); });
  return out;
}

std::vector<int> GlobalConfig::ParseIntList(std::string_view data) { return ostrel::ConfigUtils::ParseIntList(data, '*'); }

std::vector<std::string> GlobalConfig::ParseStringList(std::string_view data) {
  return ostrel::ConfigUtils::ParseStringList(data, '*', false);
}

// The quoted names are the registry's keys, independent of the C++ names beside them.
void GlobalConfig::Register(ostrel::ParseFuncRegistry& r) {
  r.AddLineFunc<GlobalConfig>("ParseABAsset", &GlobalConfig::ParseABAsset);
  r.AddLineFunc<GlobalConfig>("ParseABAssetList", &GlobalConfig::ParseABAssetList);
  r.AddLineFunc<GlobalConfig>("ParseIntList", &GlobalConfig::ParseIntList);
  r.AddLineFunc<GlobalConfig>("ParseStringList", &GlobalConfig::ParseStringList);
}

}  // namespace gameplay
