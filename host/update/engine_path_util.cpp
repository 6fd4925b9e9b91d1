/*
 * Builds the data folder paths as plain strings by comparing the platform name with "android" and
 * "ios"; no folder is created or checked here.
 */
#include "host/update/engine_path_util.h"

#include <algorithm>

#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"

namespace ostrel {

std::string EnginePathUtil::GenerateABPath() { return engine::DataPaths::streamingAssetsPath(); }

std::string EnginePathUtil::PersistentDataPath() {
  const std::string platform = engine::ApplicationInfo::platform();
  const std::string base = engine::DataPaths::persistentDataPath();
  if (platform == "android") return base + "/" + engine::ApplicationInfo::productName();
  if (platform == "ios") {
    std::string name = engine::ApplicationInfo::productName();
    // remove shifts the other characters forward and erase cuts the leftover tail: "My Game"
    // becomes "MyGame".
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return base + "/" + name;
  }
  return base;
}

std::string EnginePathUtil::AppContentPath() {
  const std::string platform = engine::ApplicationInfo::platform();
  if (platform == "ios") return engine::DataPaths::dataPath() + "/Raw";
  // This is a URL into the package archive, not a path that ordinary file calls can open.
  if (platform == "android") return "jar:file://" + engine::DataPaths::dataPath() + "!/assets";
  return engine::DataPaths::streamingAssetsPath();
}

}  // namespace ostrel
