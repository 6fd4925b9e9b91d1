/*
 * Resolves a bundle name through the locator on each call, treating an empty path as not found.
 */
#include "host/update/uab_loader.h"

namespace ostrel {

std::shared_ptr<engine::AssetBundle> UABLoader::Load(const std::string& abName) {
  std::string path = locator_.GetABPath(abName);
  if (path.empty()) return nullptr;
  return engine::AssetBundle::LoadFromFile(path, abName);
}

std::shared_ptr<engine::AssetBundleCreateRequest> UABLoader::LoadAsync(const std::string& abName) {
  std::string path = locator_.GetABPath(abName);
  if (path.empty()) {
    // A request already marked done stands in for null, so code polling for completion does not
    // wait forever.
    auto failed = std::make_shared<engine::AssetBundleCreateRequest>();
    failed->MarkDone();
    return failed;
  }
  return engine::AssetBundle::LoadFromFileAsync(path, abName);
}

bool UABLoader::IsDownloaded(const std::string& abName) const {
  const std::string path = locator_.GetABPath(abName);
  // Downloaded means located somewhere other than the path EngineABLoader gives for the name.
  return !path.empty() && path != EngineABLoader::PathOf(abName);
}

}  // namespace ostrel
