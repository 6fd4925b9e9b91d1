#pragma once
// Bundle file openers: turn a bundle name into an open bundle.
#include <memory>
#include <string>

#include "engine/assets/asset_bundle.h"

namespace ostrel {

class IABLoader {
 public:
  virtual ~IABLoader() = default;
  // Opens synchronously; null when the bundle cannot be opened (may throw).
  virtual std::shared_ptr<engine::AssetBundle> Load(const std::string& abName) = 0;
  virtual std::shared_ptr<engine::AssetBundleCreateRequest> LoadAsync(const std::string& abName) = 0;
  // True when the bundle opens from content downloaded to the device rather
  // than from the packaged data folder.
  virtual bool IsDownloaded(const std::string& /*abName*/) const { return false; }
};

// Opens bundles from the packaged data folder joined with the bundle name.
class EngineABLoader : public IABLoader {
 public:
  std::shared_ptr<engine::AssetBundle> Load(const std::string& abName) override;
  std::shared_ptr<engine::AssetBundleCreateRequest> LoadAsync(const std::string& abName) override;
  static std::string PathOf(const std::string& abName);
};

}  // namespace ostrel
