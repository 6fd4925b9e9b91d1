#pragma once
// What the resource manager loads through: bundles (AssetBundleManager) or
// built-in resources addressed the same way (ABResourceDirectLoader).
#include <memory>
#include <string>

#include "engine/assets/asset_types.h"
#include "host/resource/action_progress.h"

namespace ostrel {

class IResourceLoader {
 public:
  virtual ~IResourceLoader() = default;
  // Detaches from engine events.
  virtual void Release() = 0;
  // Synchronous; null when missing or not of that type.
  virtual std::shared_ptr<engine::Object> LoadAsset(const std::string& abname, const std::string& asset,
                                                    const engine::AssetType& type) = 0;
  virtual std::shared_ptr<IActionProgress> LoadABAsync(const std::string& ab) = 0;
  virtual void UnloadAB(const std::string& ab) = 0;
  // May answer null when the load cannot start.
  virtual std::shared_ptr<IAssetLoadProgress> LoadAssetAsync(const std::string& ab, const std::string& asset,
                                                             const engine::AssetType& type) = 0;
  virtual std::shared_ptr<IAssetLoadProgress> LoadAllAssetAsync(const std::string& ab) = 0;
  virtual void UnloadUnusedAsset() = 0;

  template <class T>
  std::shared_ptr<T> LoadAsset(const std::string& abname, const std::string& asset) {
    return std::dynamic_pointer_cast<T>(LoadAsset(abname, asset, engine::AssetType::Of<T>()));
  }
};

}  // namespace ostrel
