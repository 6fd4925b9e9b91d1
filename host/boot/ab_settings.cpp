/*
 * Builds full paths by joining a project-relative path to the data path without its final "Assets"
 * folder, and registers the path getters for scripts.
 */
#include "host/boot/ab_settings.h"

#include "engine/io/data_paths.h"
#include "lua/lua.h"

namespace ostrel {

std::string ABSettings::GetAssetFullPath(std::string_view path) {
  return GetAssetFullPath(engine::DataPaths::dataPath(), path);
}

std::string ABSettings::GetAssetFullPath(std::string_view dataPath, std::string_view path) {
  // Only a last path segment "Assets" goes: "/x/Assets/game/Assets" keeps its inner "Assets".
  std::string root(dataPath);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  constexpr std::string_view kAssets = "Assets";
  // "Assets" must be a whole segment: "/x/MyAssets" does not match and just gets a slash.
  if (root.size() >= kAssets.size() && root.compare(root.size() - kAssets.size(), kAssets.size(), kAssets) == 0 &&
      (root.size() == kAssets.size() || root[root.size() - kAssets.size() - 1] == '/')) {
    // The slash before the segment stays, so "/x/Assets" becomes "/x/". A bare "Assets" leaves an
    // empty root, and the result is then path itself.
    root.resize(root.size() - kAssets.size());
  } else if (!root.empty() && root.back() != '/') {
    root.push_back('/');
  }
  root.append(path);
  return root;
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(ab_settings) {
  using ostrel::ABSettings;
  ostrel::lua::Class<ABSettings>("ostrel", "ABSettings")
      .Method("FullLuaPath", &ABSettings::FullLuaPath)
      .Method("FullABPath", &ABSettings::FullABPath)
      .Method("FullConfigPath", &ABSettings::FullConfigPath);
}
