/*
 * Loads assets through the engine's Resources, with the bundle name used as a folder path, so no
 * bundle is opened. Folder loads share a cached handle per name until UnloadAB; single assets are
 * requested anew on each call. From construction until Release it also answers the engine's
 * requests for sprite atlases.
 */
#include "host/resource/ab_resource_direct_loader.h"
#include "engine/reflect/reflect.h"

#include "engine/assets/resources.h"
#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "host/resource/resource_action_progress.h"

namespace ostrel {

namespace {

using AtlasHandler = engine::Delegate<void(const std::string&, const engine::SpriteAtlasManager::AtlasCallback&)>;

}  // namespace

ABResourceDirectLoader::ABResourceDirectLoader(std::string atlasFolder) : atlas_prefix_(std::move(atlasFolder)) {
  engine::SpriteAtlasManager::atlasRequested().Add(
      AtlasHandler::Keyed(this, [this](const std::string& n, const engine::SpriteAtlasManager::AtlasCallback& cb) {
        OnAtlasRequested(n, cb);
      }).TiedTo(life_));
  subscribed_ = true;
}

ABResourceDirectLoader::~ABResourceDirectLoader() { Release(); }

void ABResourceDirectLoader::Release() {
  // The destructor calls this too, so a second call must do nothing.
  if (!subscribed_) return;
  subscribed_ = false;
  // The handler is matched by its key, this object, so an empty body is enough to remove the real
  // one.
  engine::SpriteAtlasManager::atlasRequested().Remove(
      AtlasHandler::Keyed(this, [](const std::string&, const engine::SpriteAtlasManager::AtlasCallback&) {}));
}

std::shared_ptr<engine::Object> ABResourceDirectLoader::LoadAsset(const std::string& abname, const std::string& asset,
                                                                  const engine::AssetType& type) {
  const std::string path = abname + "/" + asset;
  auto found = engine::Resources::Load(path, type.name());
  if (!found) throw engine::NotFoundError("load asset failed, not find asset " + path);
  // A missing asset throws, but one of the wrong type gives null, so callers must handle both.
  return type.Is(found.get()) ? found : nullptr;
}

std::shared_ptr<IActionProgress> ABResourceDirectLoader::LoadABAsync(const std::string& ab) {
  // The shared handle may still be loading or already be complete.
  if (auto it = loaded_ab_.find(ab); it != loaded_ab_.end()) return it->second;
  auto request = engine::Resources::LoadAsync(ab, "Object");
  // The throw comes before the handle is stored, so a failed name can be tried again.
  if (!request) throw engine::NotFoundError(engine::Format("load ab failed, ab {0} not found or empty!", ab));
  auto handle = std::make_shared<ResourceActionProgress>(std::move(request));
  loaded_ab_[ab] = handle;
  return handle;
}

// Only the cached handle is dropped here; the next LoadABAsync for this name makes a new request.
void ABResourceDirectLoader::UnloadAB(const std::string& ab) { loaded_ab_.erase(ab); }

std::shared_ptr<IAssetLoadProgress> ABResourceDirectLoader::LoadAssetAsync(const std::string& ab,
                                                                           const std::string& asset,
                                                                           const engine::AssetType& type) {
  const std::string path = ab + "/" + asset;
  auto request = engine::Resources::LoadAsync(path, type.name());
  // Only a request that has already ended without an asset throws here. One that comes up empty
  // later still yields a handle, so its result must be checked.
  if (request->isDone() && !request->asset())
    throw engine::NotFoundError("load asset failed, not find asset " + path);
  return std::make_shared<ResourceActionProgress>(std::move(request));
}

std::shared_ptr<IAssetLoadProgress> ABResourceDirectLoader::LoadAllAssetAsync(const std::string& ab) {
  return std::make_shared<ResourceActionProgress>(engine::Resources::LoadAsync(ab, "Object"));
}

void ABResourceDirectLoader::UnloadUnusedAsset() { engine::Resources::UnloadUnusedAssets(); }

void ABResourceDirectLoader::OnAtlasRequested(const std::string& atlasName,
                                              const engine::SpriteAtlasManager::AtlasCallback& cb) {
  // The folder is in lower case while the file keeps its case: prefix "Atlas/" and name "Common"
  // give "Atlas/common/Common". The prefix must bring its own trailing slash.
  auto atlas = engine::Resources::Load<engine::SpriteAtlas>(atlas_prefix_ + engine::ToLowerAscii(atlasName) + "/" + atlasName);
  if (cb) cb(atlas);
}

}  // namespace ostrel
