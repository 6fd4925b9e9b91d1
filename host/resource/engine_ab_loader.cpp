/*
 * Turns a bundle name into a path under the streaming assets folder and opens the file there, at
 * once or through a request; both ways pass the bare name along with the path.
 */
#include <filesystem>

#include "engine/io/data_paths.h"
#include "host/resource/i_ab_loader.h"

namespace ostrel {

std::string EngineABLoader::PathOf(const std::string& abName) {
  return (std::filesystem::path(engine::DataPaths::streamingAssetsPath()) / abName).string();
}

std::shared_ptr<engine::AssetBundle> EngineABLoader::Load(const std::string& abName) {
  return engine::AssetBundle::LoadFromFile(PathOf(abName), abName);
}

std::shared_ptr<engine::AssetBundleCreateRequest> EngineABLoader::LoadAsync(const std::string& abName) {
  return engine::AssetBundle::LoadFromFileAsync(PathOf(abName), abName);
}

}  // namespace ostrel
