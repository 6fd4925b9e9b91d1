#pragma once
// The one door through which the host and the scripts load assets. Every
// load takes a hold (ABRefManager) on the caller's behalf and forwards to the
// current resource loader: bundles (AssetBundleManager, through
// ResourceLoaderWrapper) or built-in resources addressed the same way
// (ABResourceDirectLoader). Whoever took a hold gives it back; only
// InstantiateAsync and Instantiate give it back themselves on failure.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/assets/asset_reference.h"
#include "engine/assets/asset_types.h"
#include "engine/assets/text_asset.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/runtime/timers.h"
#include "host/resource/ab_asset.h"
#include "host/resource/ab_ref_manager.h"
#include "host/resource/i_ab_loader.h"
#include "host/resource/i_resource_loader.h"
#include "host/resource/version_info.h"

namespace ostrel {

class ResourceManager {
 public:
  static ResourceManager& instance();
  ResourceManager();
  ~ResourceManager();

  // The content version record: content version 1, client versions "1.0.0".
  VersionInfo versions;

  // The current loader, never null; setting a different one releases the old
  // one first, and a null loader is refused with an error.
  const std::shared_ptr<IResourceLoader>& loader() const { return resource_loader_; }
  void set_loader(std::shared_ptr<IResourceLoader> loader);
  void SetABLoader(std::shared_ptr<IABLoader> loader);
  ABRefManager& GetRefManager() { return ABRefManager::instance(); }

  // ---- asynchronous ----
  std::shared_ptr<IActionProgress> LoadABAsync(const std::string& ab);
  // Never null: a load that cannot start answers a handle that is done with
  // no asset.
  std::shared_ptr<IAssetLoadProgress> LoadAssetAsync(const std::string& ab, const std::string& prefab,
                                                     const engine::AssetType& type = engine::AssetType::Any());
  // The callback gets the asset, or null (missing: "load {0} {1} failed!";
  // another type: "load {0} {1} can't convert to {2}!"). The hold stays.
  template <class T>
  void LoadAssetAsync(const std::string& ab, const std::string& res, std::function<void(std::shared_ptr<T>)> callback) {
    LoadTypedAsync(ab, res, engine::AssetType::Of<T>(), [callback](std::shared_ptr<engine::Object> o) {
      if (callback) callback(std::static_pointer_cast<T>(std::move(o)));
    });
  }
  void LoadObjectAsync(const std::string& ab, const std::string& res, std::function<void(std::shared_ptr<engine::Object>)> cb);
  void LoadSpriteAsync(const std::string& ab, const std::string& res, std::function<void(std::shared_ptr<engine::Sprite>)> cb);
  void LoadTextAsync(const std::string& ab, const std::string& res, std::function<void(std::shared_ptr<engine::TextAsset>)> cb);
  void LoadMaterialAsync(const std::string& ab, const std::string& res, std::function<void(std::shared_ptr<engine::Material>)> cb);
  void LoadAudioClipAsync(const std::string& ab, const std::string& res, std::function<void(std::shared_ptr<engine::AudioClip>)> cb);
  void LoadAnimationClipAsync(const std::string& ab, const std::string& res,
                              std::function<void(std::shared_ptr<engine::AnimationClip>)> cb);
  void LoadFontAsync(const std::string& ab, const std::string& res, std::function<void(std::shared_ptr<engine::Font>)> cb);
  // Holds (ab, spriteName); loads the atlas `res` from `ab` and passes its
  // sprite `spriteName` (or null) to the callback.
  void LoadAtlasSpriteAsync(const std::string& ab, const std::string& res, const std::string& spriteName,
                            std::function<void(std::shared_ptr<engine::Sprite>)> cb);
  // The callback gets the new instance (valid during the call) or null; on
  // failure the hold is given back.
  void InstantiateAsync(const std::string& ab, const std::string& res, engine::Transform* parent,
                        std::function<void(engine::GameObject*)> callback);

  // ---- synchronous ----
  std::shared_ptr<engine::Object> LoadAsset(const std::string& ab, const std::string& prefab);
  std::shared_ptr<engine::Object> LoadAsset(const ABAsset& address);
  std::shared_ptr<engine::Object> LoadAsset(const std::string& ab, const std::string& prefab, const engine::AssetType& type);
  template <class T>
  std::shared_ptr<T> LoadAsset(const std::string& abname, const std::string& asset) {
    return std::dynamic_pointer_cast<T>(LoadAsset(abname, asset, engine::AssetType::Of<T>()));
  }
  std::shared_ptr<engine::TextAsset> LoadTextAsset(const std::string& abname, const std::string& asset);
  // Reads a text asset and gives its hold back at once; null when missing.
  std::optional<std::string> ReadText(const std::string& abname, const std::string& asset);
  // As ReadText without the copy: the bytes stay in the asset, which the
  // result keeps alive (and a mapped entry mapped) after the hold is given
  // back. Drop the result on the main thread: it may hold the asset's last
  // reference.
  std::optional<engine::SharedBytes> ReadBytes(const std::string& abname, const std::string& asset);
  std::shared_ptr<engine::Sprite> LoadSprite(const std::string& ab, const std::string& atlasName, const std::string& spriteName);
  std::shared_ptr<engine::Sprite> LoadSprite(const std::string& ab, const std::string& spriteName);
  std::shared_ptr<engine::Sprite> LoadSprite(ABAsset address);
  engine::GameObject* Instantiate(const std::string& abname, const std::string& prefab, engine::Transform* parent = nullptr);
  engine::GameObject* Instantiate(const ABAsset& address, engine::Transform* parent = nullptr);
  std::shared_ptr<engine::AudioClip> GetAudioClip(const std::string& abname, const std::string& prefab);
  std::shared_ptr<engine::AnimationClip> GetAnimationClip(const std::string& abname, const std::string& prefab);

  // ---- housekeeping ----
  // Closes the bundle through the loader; no hold is touched.
  void UnloadAB(const std::string& abName);
  void UnloadUnusedAsset();
  bool isAutoUnloadUnused() const { return is_auto_unload_; }
  void set_isAutoUnloadUnused(bool on);
  int autoUnloadUnusedSec() const { return auto_unload_sec_; }
  void set_autoUnloadUnusedSec(int seconds);
  static void Identify(engine::GameObject* go);

 private:
  void LoadTypedAsync(const std::string& ab, const std::string& res, const engine::AssetType& type,
                      std::function<void(std::shared_ptr<engine::Object>)> done);
  // Runs `then` now when the handle is done, else on its completion.
  static void WhenDone(const std::shared_ptr<IAssetLoadProgress>& handle, std::function<void(IAssetLoadProgress*)> then);
  void UnloadUnusedAssetImpl();
  // Answers asset references of scene and template data (asset_reference.h).
  engine::AssetReferences::Resolved ResolveReference(const std::string& ab, const std::string& asset,
                                                     const engine::AssetType& type, std::string_view fromBundle,
                                                     std::string& error);
  void ResetUnloadTimer();
  engine::GameObject* Spawn(const std::shared_ptr<engine::Object>& asset, const std::string& ab, const std::string& res,
                            engine::Transform* parent);

  int last_unload_unused_frame_ = -1;
  bool is_auto_unload_ = true;
  int auto_unload_sec_ = 10;
  engine::TimerHandle unload_timer_;
  std::shared_ptr<IResourceLoader> resource_loader_;
  // Expires with the manager, so holds given back later go nowhere.
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

// Forwards every load to bundles (after initialising the AssetBundleManager
// with the manifest "Android" and the atlas prefix "atlas/") or to the
// built-in resources.
class ResourceLoaderWrapper : public IResourceLoader {
 public:
  explicit ResourceLoaderWrapper(bool isABLoader);
  bool isABLoader() const { return is_ab_loader_; }

  void Release() override;
  std::shared_ptr<engine::Object> LoadAsset(const std::string& abname, const std::string& asset,
                                            const engine::AssetType& type) override;
  std::shared_ptr<IActionProgress> LoadABAsync(const std::string& ab) override;
  void UnloadAB(const std::string& ab) override;
  std::shared_ptr<IAssetLoadProgress> LoadAssetAsync(const std::string& ab, const std::string& asset,
                                                     const engine::AssetType& type) override;
  std::shared_ptr<IAssetLoadProgress> LoadAllAssetAsync(const std::string& ab) override;
  void UnloadUnusedAsset() override;

 private:
  IResourceLoader* inner() const;

  bool is_ab_loader_;
  std::shared_ptr<IResourceLoader> loader_;  // the direct loader
  engine::Ref<engine::Component> manager_;   // the AssetBundleManager
};

}  // namespace ostrel
