#pragma once
// The build settings the bundle builder and the runtime share: folders,
// bundle names and script options. Shipped as the built-in settings asset
// "ABSettings" (JSON of these fields).
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/assets/settings_asset.h"

namespace ostrel {

class ABSettings : public engine::SettingsAsset {
 public:
  ABSettings() = default;
  ABSettings(const ABSettings&) = default;

  static constexpr const char* kAssetName = "ABSettings";

  std::string ABPrefabFolderRoot = "Assets/Resources/ABPrefabs/";
  std::string ABFolder = "Assets/StreamingAssets/";
  std::string LuaFolder = "Assets/Lua/";
  bool isExcludeFolder = false;
  std::vector<std::string> excludeLuaFolders;
  std::string LuaTmpFolder = "Assets/LuaScriptTmp/";
  std::string LuaABName = "luaab";
  std::string LuaResName = "LuaRes";
  // Base64 of 16 bytes each. No built-in value: the shipped settings asset
  // carries the game's key material.
  std::string LuaEncryptKey;
  std::string LuaEncryptIV;
  std::string LuaExt = ".bytes";
  bool IS_LUA_USE_FILE = true;
  bool IS_ENCODE_LUA = true;
  bool IS_USE_AB = false;
  bool IsUseAAB = false;
  bool IsSkipTestAB = true;
  std::string ConfigFolder = "Assets/Config/";
  std::string ConfigABName = "ConfigAB";
  bool IS_CONFIG_USE_FILE = true;
  // Ed25519 public key (PEM) of the content signer. Set: the content update
  // accepts only signed indices and bundles. Empty: unsigned content.
  std::string ContentPublicKey;
  // Seconds one call from the host into the scripts may run before the
  // watchdog ends it with an error; 0 turns the watchdog off.
  double LuaCallTimeLimit = 5.0;

  std::string FullABPrefabFolderRoot() const { return GetAssetFullPath(ABPrefabFolderRoot); }
  std::string FullABPath() const { return GetAssetFullPath(ABFolder); }
  std::string FullLuaPath() const { return GetAssetFullPath(LuaFolder); }
  std::string FullLuaTmpPath() const { return GetAssetFullPath(LuaTmpFolder); }
  std::string FullConfigPath() const { return GetAssetFullPath(ConfigFolder); }

  // The project root (the application's data path without its last folder
  // "Assets") joined with path.
  static std::string GetAssetFullPath(std::string_view path);
  // The same from a given data path.
  static std::string GetAssetFullPath(std::string_view dataPath, std::string_view path);
};

BOOST_DESCRIBE_STRUCT(ABSettings, (),
                      (ABPrefabFolderRoot, ABFolder, LuaFolder, isExcludeFolder, excludeLuaFolders, LuaTmpFolder,
                       LuaABName, LuaResName, LuaEncryptKey, LuaEncryptIV, LuaExt, IS_LUA_USE_FILE, IS_ENCODE_LUA,
                       IS_USE_AB, IsUseAAB, IsSkipTestAB, ConfigFolder, ConfigABName, IS_CONFIG_USE_FILE, ContentPublicKey,
                       LuaCallTimeLimit))

}  // namespace ostrel
