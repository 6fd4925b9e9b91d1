#pragma once
// The bundle loader: a component of the first scene, one instance. It loads
// the dependency manifest, keeps one load task per bundle and answers the
// resource manager's loads from bundles. Main thread only.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/assets/asset_bundle_manifest.h"
#include "engine/core/component.h"
#include "host/resource/i_resource_loader.h"
#include "host/resource/load_ab_task.h"

namespace ostrel {

class AssetBundleManager : public engine::Component, public IResourceLoader {
 public:
  // Editor settings.
  bool enableABLoaderView = true;
  float atlasRegisterTimeOut = 1.0f;

  // The first created; null before that or once it was destroyed.
  static AssetBundleManager* instance();

  void Awake() override;
  void OnDestroy() override;

  // Loads the manifest bundle synchronously (its task stays) and the
  // "AssetBundleManifest" in it, then sets up the sprite-atlas cache.
  void Init(const std::string& manifestName, const std::string& atlasPrefix);
  const std::shared_ptr<engine::AssetBundleManifest>& manifest() const { return manifest_; }
  // The complete dependency list in the manifest's order; empty without one.
  std::vector<std::string> GetAllDependencies(const std::string& abName) const;
  std::string DependencyProblem(const std::string& abName) const;

  std::shared_ptr<engine::AssetBundle> LoadAB(const std::string& abName);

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

  // The task of that name, or null.
  std::shared_ptr<LoadABTask> GetTask(const std::string& abName) const;
  // Removes the task if it is still the one registered under the name.
  void ForgetTask(const std::string& abName, const LoadABTask* task);
  std::size_t taskCount() const { return ab_load_dict_.size(); }

  BOOST_DESCRIBE_CLASS(AssetBundleManager, (), (enableABLoaderView, atlasRegisterTimeOut), (), ())

 private:
  std::shared_ptr<LoadABTask> GetOrCreateTask(const std::string& abName);

  std::shared_ptr<engine::AssetBundleManifest> manifest_;
  std::unordered_map<std::string, std::shared_ptr<LoadABTask>> ab_load_dict_;
};

// The warning for a bundle name with capitals; the load goes on.
void CheckABName(const std::string& abName);

}  // namespace ostrel
