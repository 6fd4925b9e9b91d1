#pragma once
// Serves bundle addresses from the built-in resources: asset A of bundle B is
// the built-in resource at "B/A". It also answers the engine's requests for
// sprite atlases from "<atlas folder><lower-case name>/<name>". A missing
// resource raises NotFoundError ("load asset failed, not find asset ...");
// the resource manager catches it and logs.
#include <map>
#include <memory>
#include <string>

#include "engine/assets/sprite_atlas_manager.h"
#include "engine/base/life.h"
#include "host/resource/i_resource_loader.h"

namespace ostrel {

class ABResourceDirectLoader : public IResourceLoader {
 public:
  explicit ABResourceDirectLoader(std::string atlasFolder);
  ~ABResourceDirectLoader() override;

  void Release() override;
  std::shared_ptr<engine::Object> LoadAsset(const std::string& abname, const std::string& asset,
                                            const engine::AssetType& type) override;
  using IResourceLoader::LoadAsset;
  std::shared_ptr<IActionProgress> LoadABAsync(const std::string& ab) override;
  void UnloadAB(const std::string& ab) override;
  std::shared_ptr<IAssetLoadProgress> LoadAssetAsync(const std::string& ab, const std::string& asset,
                                                     const engine::AssetType& type) override;
  std::shared_ptr<IAssetLoadProgress> LoadAllAssetAsync(const std::string& ab) override;
  void UnloadUnusedAsset() override;

  const std::string& atlasPrefix() const { return atlas_prefix_; }

 private:
  void OnAtlasRequested(const std::string& atlasName, const engine::SpriteAtlasManager::AtlasCallback& cb);

  std::map<std::string, std::shared_ptr<IActionProgress>> loaded_ab_;
  std::string atlas_prefix_;
  bool subscribed_ = false;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

}  // namespace ostrel
