/*
 * Serves bundle, asset and sprite loads through one replaceable loader and keeps the hold counts
 * in the reference manager in step with them. A load counts its hold first and then asks the
 * loader, so the hold exists even when the result is null. The Read methods and failed
 * instantiations give it back here, a spawned object carries its own, and otherwise that is left
 * to the caller. Asynchronous follow-ups run through WhenDone. A repeating timer has the loader
 * drop unused assets. ResourceLoaderWrapper puts the built-in loader or the scene's bundle manager
 * behind the same interface.
 */
#include "host/resource/resource_manager.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/assets/asset_bundle.h"
#include "engine/core/instantiate.h"
#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/resource/ab_resource_direct_loader.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/asset_bundle_progress.h"

namespace ostrel {

ResourceManager& ResourceManager::instance() { return InstanceSlot<ResourceManager>::Get(); }

// Starts on the built-in loader, so loads work before set_loader is called. The resolver captures
// this, which is why the destructor has to clear it.
ResourceManager::ResourceManager() : resource_loader_(std::make_shared<ABResourceDirectLoader>("atlas/")) {
  ResetUnloadTimer();
  engine::AssetReferences::SetResolver(
      [this](const std::string& ab, const std::string& asset, const engine::AssetType& type, std::string_view from,
             std::string& error) { return ResolveReference(ab, asset, type, from, error); });
}

ResourceManager::~ResourceManager() {
  // The resolver goes first, since it would otherwise call into a destroyed manager. The timer
  // callback captures this too and is cancelled for the same reason, if the application still
  // exists.
  engine::AssetReferences::SetResolver({});
  if (unload_timer_)
    if (auto* app = engine::Application::current()) app->timers().Cancel(unload_timer_);
}

// Finds the asset that an object from fromBundle refers to, and decides whether the reference
// needs a hold of its own. Example: an object in "ui/main" referring to its dependency "ui/common"
// takes no hold while that bundle is open, but a reference to an unrelated bundle does.
engine::AssetReferences::Resolved ResourceManager::ResolveReference(const std::string& ab, const std::string& asset,
                                                                    const engine::AssetType& type,
                                                                    std::string_view fromBundle, std::string& error) {
  // Built-in resources need no hold. A bundle's own assets and those of its
  // dependencies are kept by the holds on that bundle, which already reach
  // its dependencies.
  bool covered = ab.empty() || ab == fromBundle;
  // Dependencies are known only through the bundle manager. Without one, or with an empty
  // fromBundle, a named bundle other than fromBundle counts as not covered and gets its own hold.
  if (!covered && !fromBundle.empty())
    if (AssetBundleManager* m = AssetBundleManager::instance())
      for (const std::string& dep : m->GetAllDependencies(std::string(fromBundle))) covered = covered || dep == ab;
  // A covered bundle that is not open yet falls through to the code below, because LoadAsset can
  // ask the loader for it.
  if (covered && (ab.empty() || engine::AssetBundle::GetLoaded(ab)))
    return engine::AssetReferences::DefaultResolve(ab, asset, type, error);
  // Anything else holds the asset while the object referring to it lives,
  // and each copy of that object holds again.
  class Hold : public engine::AssetHold {
   public:
    // Takes no count itself: it adopts one that was already added, by LoadAsset or by Again.
    // Creating a Hold without such a count would make the destructor give back one too many.
    Hold(std::weak_ptr<char> alive, std::string ab, std::string asset)
        : alive_(std::move(alive)), ab_(std::move(ab)), asset_(std::move(asset)) {}
    ~Hold() override {
      // The token expires with the manager. After that the count is left alone, so objects that
      // outlive the manager can still be destroyed.
      if (!alive_.expired()) ABRefManager::instance().DecAssetRef(ab_, asset_);
    }
    // Adds a count before building the new Hold, so each Hold pairs one add with one decrement.
    // With the manager gone there is nothing to count and the copy gets no hold.
    std::unique_ptr<engine::AssetHold> Again() const override {
      if (alive_.expired()) return nullptr;
      ABRefManager::instance().AddABAssetRef(ab_, asset_);
      return std::make_unique<Hold>(alive_, ab_, asset_);
    }

   private:
    std::weak_ptr<char> alive_;
    std::string ab_, asset_;
  };
  engine::AssetReferences::Resolved r;
  r.asset = LoadAsset(ab, asset, type);
  // Built before the result is checked, because LoadAsset has counted the hold even when it
  // returns null.
  r.hold = std::make_unique<Hold>(life_, ab, asset);
  if (!r.asset) {
    error = "no " + type.name() + " \"" + asset + "\" in the bundle \"" + ab + "\"";
    r = {};  // gives the hold back
  }
  return r;
}

// Swaps the loader for later loads. Counts already taken are not touched.
void ResourceManager::set_loader(std::shared_ptr<IResourceLoader> loader) {
  if (!loader) {
    // Every load goes through the loader; keep serving from the current one.
    LogSystem::Error("can't set resource loader to null");
    return;
  }
  // Without this check, setting the current loader again would release it from engine events and
  // then go on using it.
  if (loader == resource_loader_) return;
  if (resource_loader_) resource_loader_->Release();
  resource_loader_ = std::move(loader);
}

// Changes how bundle files are opened; resource_loader_ stays as it is.
void ResourceManager::SetABLoader(std::shared_ptr<IABLoader> loader) { ABLoader::SetABLoader(std::move(loader)); }

// ---- asynchronous ----

std::shared_ptr<IActionProgress> ResourceManager::LoadABAsync(const std::string& ab) {
  GetRefManager().AddABRef(ab);
  auto handle = resource_loader_->LoadABAsync(ab);
  // A loader may answer null when it has nothing to start. The empty handle lets callers attach
  // listeners without a null check.
  if (!handle) handle = std::make_shared<EmptyLoadProgress>();
  return handle;
}

// Counts the hold under (ab, prefab) and returns a handle that is not null, even when the loader
// throws. The hold stays counted after a failure, so the caller gives it back in either case.
std::shared_ptr<IAssetLoadProgress> ResourceManager::LoadAssetAsync(const std::string& ab, const std::string& prefab,
                                                                    const engine::AssetType& type) {
  GetRefManager().AddABAssetRef(ab, prefab);
  std::shared_ptr<IAssetLoadProgress> handle;
  try {
    handle = resource_loader_->LoadAssetAsync(ab, prefab, type);
  } catch (...) {
    LogSystem::Error(DescribeError(std::current_exception()));
  }
  if (!handle) handle = std::make_shared<EmptyLoadProgress>();
  return handle;
}

// Runs then exactly once per completion: inside this call when the handle is already done,
// otherwise from the completion event. Callers must therefore be ready for the callback before
// WhenDone returns. The handle must not be null.
void ResourceManager::WhenDone(const std::shared_ptr<IAssetLoadProgress>& handle,
                               std::function<void(IAssetLoadProgress*)> then) {
  if (handle->isDone()) {
    then(handle.get());
    return;
  }
  // The listener keeps the handle alive until it completes.
  handle->AddCompleted(IActionProgress::CompletedHandler::Keyed(
      handle.get(), [handle, then = std::move(then)](IActionProgress*) { then(handle.get()); }));
}

// Passes done the asset, or null when it is missing or of another type. The hold remains in all
// these cases and is not given back here. Example: asking for a Sprite where a TextAsset is stored
// logs "can't convert" and passes null.
void ResourceManager::LoadTypedAsync(const std::string& ab, const std::string& res, const engine::AssetType& type,
                                     std::function<void(std::shared_ptr<engine::Object>)> done) {
  // Asked for any type, so that an asset of another type is told apart from
  // a missing one.
  auto handle = LoadAssetAsync(ab, res, engine::AssetType::Any());
  WhenDone(handle, [ab, res, type, done = std::move(done)](IAssetLoadProgress* h) {
    std::shared_ptr<engine::Object> asset = h->asset();
    if (!asset) LogSystem::Error("load {0} {1} failed!", ab, res);
    if (!done) return;
    if (!type.Is(asset.get())) {
      // A missing asset was logged above, so only a wrong type is logged here.
      if (asset) LogSystem::Error("load {0} {1} can't convert to {2}!", ab, res, type.name());
      asset = nullptr;
    }
    done(std::move(asset));
  });
}

void ResourceManager::LoadObjectAsync(const std::string& ab, const std::string& res,
                                      std::function<void(std::shared_ptr<engine::Object>)> cb) {
  LoadAssetAsync<engine::Object>(ab, res, std::move(cb));
}
void ResourceManager::LoadSpriteAsync(const std::string& ab, const std::string& res,
                                      std::function<void(std::shared_ptr<engine::Sprite>)> cb) {
  LoadAssetAsync<engine::Sprite>(ab, res, std::move(cb));
}
void ResourceManager::LoadTextAsync(const std::string& ab, const std::string& res,
                                    std::function<void(std::shared_ptr<engine::TextAsset>)> cb) {
  LoadAssetAsync<engine::TextAsset>(ab, res, std::move(cb));
}
void ResourceManager::LoadMaterialAsync(const std::string& ab, const std::string& res,
                                        std::function<void(std::shared_ptr<engine::Material>)> cb) {
  LoadAssetAsync<engine::Material>(ab, res, std::move(cb));
}
void ResourceManager::LoadAudioClipAsync(const std::string& ab, const std::string& res,
                                         std::function<void(std::shared_ptr<engine::AudioClip>)> cb) {
  LoadAssetAsync<engine::AudioClip>(ab, res, std::move(cb));
}
void ResourceManager::LoadAnimationClipAsync(const std::string& ab, const std::string& res,
                                             std::function<void(std::shared_ptr<engine::AnimationClip>)> cb) {
  LoadAssetAsync<engine::AnimationClip>(ab, res, std::move(cb));
}
void ResourceManager::LoadFontAsync(const std::string& ab, const std::string& res,
                                    std::function<void(std::shared_ptr<engine::Font>)> cb) {
  LoadAssetAsync<engine::Font>(ab, res, std::move(cb));
}

void ResourceManager::LoadAtlasSpriteAsync(const std::string& ab, const std::string& res, const std::string& spriteName,
                                           std::function<void(std::shared_ptr<engine::Sprite>)> cb) {
  // The hold is counted under the sprite name, not the atlas name, so it must be given back as
  // (ab, spriteName). Going through this class's LoadAssetAsync instead would add a second count
  // under the atlas name.
  GetRefManager().AddABAssetRef(ab, spriteName);
  std::shared_ptr<IAssetLoadProgress> handle;
  try {
    handle = resource_loader_->LoadAssetAsync(ab, res, engine::AssetType::Any());
  } catch (...) {
    LogSystem::Error(DescribeError(std::current_exception()));
  }
  if (!handle) handle = std::make_shared<EmptyLoadProgress>();
  WhenDone(handle, [ab, res, spriteName, cb = std::move(cb)](IAssetLoadProgress* h) {
    std::shared_ptr<engine::Object> asset = h->asset();
    if (!asset) LogSystem::Error("load {0} {1} failed!", ab, res);
    if (!cb) return;
    auto atlas = std::dynamic_pointer_cast<engine::SpriteAtlas>(asset);
    if (asset && !atlas) LogSystem::Error("load {0} {1} can't convert to {2}!", ab, res, "SpriteAtlas");
    // A missing or wrongly typed atlas ends up here as a null sprite, so the callback still runs
    // and receives null.
    std::shared_ptr<engine::Sprite> sprite = atlas ? atlas->GetSprite(spriteName) : nullptr;
    if (!sprite) LogSystem::Error("not find sprite {0} in atlas {1}/{2}", spriteName, ab, res);
    cb(std::move(sprite));
  });
}

// Makes a scene object from a loaded template and settles the hold the caller has taken. On
// success the new object carries the hold, or it is given back here. On null the hold is untouched
// and the caller must give it back.
engine::GameObject* ResourceManager::Spawn(const std::shared_ptr<engine::Object>& asset, const std::string& ab,
                                           const std::string& res, engine::Transform* parent) {
  auto* tmpl = dynamic_cast<engine::GameObject*>(asset.get());
  // The shared pointer keeps the C++ object, but the engine object behind it may already be
  // destroyed, so being alive is checked separately.
  if (!tmpl || !tmpl->IsAlive()) return nullptr;
  engine::GameObject* go = engine::Instantiate(*tmpl, parent);
  if (!go) return nullptr;
  if (!GetRefManager().AddSceneObjectRefer(go, ab, res)) {
    // Nothing will give this hold back: the object carries another holder.
    GetRefManager().DecAssetRef(ab, res);
  }
  // Position, rotation and scale saved in the template are replaced, so the new object sits at its
  // parent's origin.
  Identify(go);
  return go;
}

void ResourceManager::InstantiateAsync(const std::string& ab, const std::string& res, engine::Transform* parent,
                                       std::function<void(engine::GameObject*)> callback) {
  auto handle = LoadAssetAsync(ab, res, engine::AssetType::Of<engine::GameObject>());
  engine::Ref<engine::Transform> parentRef(parent);
  // Tells "no parent was asked for" from "the parent was destroyed during the load", since
  // parentRef is empty in both cases. The first still spawns, without a parent; the second fails.
  const bool hadParent = parent != nullptr;
  WhenDone(handle, [this, ab, res, parentRef, hadParent, callback = std::move(callback)](IAssetLoadProgress* h) {
    std::shared_ptr<engine::Object> asset = h->asset();
    engine::GameObject* go = nullptr;
    if (!asset || (hadParent && !parentRef)) {
      if (!asset) LogSystem::Error("InstantiateAsync failed, not find asset {0}-{1}", ab, res);
      else LogSystem::Error("InstantiateAsync failed, the parent of {0}-{1} was destroyed", ab, res);
      // Each failure path gives the hold back once: here when Spawn was not reached, below when
      // Spawn returned null. The callback then runs with null.
      GetRefManager().DecAssetRef(ab, res);
    } else {
      go = Spawn(asset, ab, res, parentRef.get());
      if (!go) GetRefManager().DecAssetRef(ab, res);
    }
    if (callback) callback(go);
  });
}

// ---- synchronous ----

std::shared_ptr<engine::Object> ResourceManager::LoadAsset(const std::string& ab, const std::string& prefab,
                                                           const engine::AssetType& type) {
  // Counted before the load and kept when the loader returns null or throws. Whoever calls this
  // owes one DecAssetRef with the same two names, whatever the result.
  GetRefManager().AddABAssetRef(ab, prefab);
  try {
    return resource_loader_->LoadAsset(ab, prefab, type);
  } catch (...) {
    LogSystem::Error(DescribeError(std::current_exception()));
    return nullptr;
  }
}

std::shared_ptr<engine::Object> ResourceManager::LoadAsset(const std::string& ab, const std::string& prefab) {
  return LoadAsset(ab, prefab, engine::AssetType::Any());
}

std::shared_ptr<engine::Object> ResourceManager::LoadAsset(const ABAsset& address) {
  return LoadAsset(address.ab, address.prefab);
}

std::shared_ptr<engine::TextAsset> ResourceManager::LoadTextAsset(const std::string& abname, const std::string& asset) {
  return LoadAsset<engine::TextAsset>(abname, asset);
}

std::optional<std::string> ResourceManager::ReadText(const std::string& abname, const std::string& asset) {
  auto text = LoadTextAsset(abname, asset);
  std::optional<std::string> out;
  // Copies the text before the hold is dropped. A missing asset gives nullopt, while an empty one
  // gives an empty string.
  if (text) out = std::string(text->bytes());
  // Runs for a missing asset too, because the failed load has also counted a hold.
  GetRefManager().DecAssetRef(abname, asset);
  return out;
}

std::optional<engine::SharedBytes> ResourceManager::ReadBytes(const std::string& abname, const std::string& asset) {
  auto text = LoadTextAsset(abname, asset);
  std::optional<engine::SharedBytes> out;
  // Hands over the text asset as owner of the bytes instead of copying them, so they stay valid
  // after the hold is given back below.
  if (text) out.emplace(std::shared_ptr<const void>(text), text->bytes());
  GetRefManager().DecAssetRef(abname, asset);
  return out;
}

std::shared_ptr<engine::Sprite> ResourceManager::LoadSprite(const std::string& ab, const std::string& atlasName,
                                                            const std::string& spriteName) {
  // Held as (ab, spriteName), as in LoadAtlasSpriteAsync. The hold stays when the atlas or the
  // sprite is not found.
  GetRefManager().AddABAssetRef(ab, spriteName);
  std::shared_ptr<engine::SpriteAtlas> atlas;
  try {
    atlas = resource_loader_->LoadAsset<engine::SpriteAtlas>(ab, atlasName);
  } catch (...) {
    LogSystem::Error(DescribeError(std::current_exception()));
  }
  if (!atlas) {
    LogSystem::Error("not find atlas abname={0} prefab_name={1}", ab, atlasName);
    return nullptr;
  }
  return atlas->GetSprite(spriteName);
}

// Splits the address at its last slash: "ui/icons/items" means atlas "items" in bundle "ui/icons".
// Without a slash, "items" names both bundle and atlas. A slash only at the very start does not
// split either, as the bundle name would be empty.
std::shared_ptr<engine::Sprite> ResourceManager::LoadSprite(const std::string& ab, const std::string& spriteName) {
  std::size_t slash = ab.rfind('/');
  if (slash != std::string::npos && slash > 0) return LoadSprite(ab.substr(0, slash), ab.substr(slash + 1), spriteName);
  return LoadSprite(ab, ab, spriteName);
}

// Takes the address by value because it is rewritten into its atlas form before its fields are
// read.
std::shared_ptr<engine::Sprite> ResourceManager::LoadSprite(ABAsset address) {
  address.ChangeToAtlasSpriteAsset();
  return LoadSprite(address.ab, address.atlasName, address.prefab);
}

engine::GameObject* ResourceManager::Instantiate(const std::string& abname, const std::string& prefab,
                                                 engine::Transform* parent) {
  // The hold is taken before the load and given back on failure, so a bundle
  // opened for nothing still reaches its unload policy.
  auto asset = LoadAsset(abname, prefab, engine::AssetType::Of<engine::GameObject>());
  if (!asset) {
    LogSystem::Error("not find asset abname={0} prefab_name={1}", abname, prefab);
    GetRefManager().DecAssetRef(abname, prefab);
    return nullptr;
  }
  engine::GameObject* go = Spawn(asset, abname, prefab, parent);
  // Spawn leaves the hold alone when it returns null, so it is given back here. After a success it
  // is already settled, and a decrement here would be one too many.
  if (!go) GetRefManager().DecAssetRef(abname, prefab);
  return go;
}

engine::GameObject* ResourceManager::Instantiate(const ABAsset& address, engine::Transform* parent) {
  return Instantiate(address.ab, address.prefab, parent);
}

// The hold stays with the caller even when null is returned; GetAnimationClip below follows the
// same rule.
std::shared_ptr<engine::AudioClip> ResourceManager::GetAudioClip(const std::string& abname, const std::string& prefab) {
  auto clip = LoadAsset<engine::AudioClip>(abname, prefab);
  if (!clip) LogSystem::Error("load audio clip failed by name " + prefab);
  return clip;
}

std::shared_ptr<engine::AnimationClip> ResourceManager::GetAnimationClip(const std::string& abname,
                                                                         const std::string& prefab) {
  auto clip = LoadAsset<engine::AnimationClip>(abname, prefab);
  if (!clip) LogSystem::Error("load animation clip failed by name " + prefab);
  return clip;
}

// ---- housekeeping ----

void ResourceManager::UnloadAB(const std::string& abName) { resource_loader_->UnloadAB(abName); }

void ResourceManager::UnloadUnusedAssetImpl() {
  int frame = engine::Time::frameCount();
  // The timer and a direct call can fall in the same frame; only the first of them reaches the
  // loader.
  if (frame == last_unload_unused_frame_) return;
  last_unload_unused_frame_ = frame;
  resource_loader_->UnloadUnusedAsset();
}

void ResourceManager::UnloadUnusedAsset() {
  UnloadUnusedAssetImpl();
  // Restarts the interval, even when the frame check skipped the unload. With 60 seconds set and a
  // call 50 seconds in, the next automatic unload comes 60 seconds after that call, not 10.
  ResetUnloadTimer();
}

void ResourceManager::set_isAutoUnloadUnused(bool on) {
  if (on == is_auto_unload_) return;
  is_auto_unload_ = on;
  ResetUnloadTimer();
}

void ResourceManager::set_autoUnloadUnusedSec(int seconds) {
  // An unchanged value returns early, so setting it repeatedly does not keep pushing the next
  // unload back.
  if (seconds == auto_unload_sec_) return;
  auto_unload_sec_ = seconds;
  ResetUnloadTimer();
}

// Cancels the old timer before starting another, so at most one runs. Without an application no
// timer starts until a later call gets here again.
void ResourceManager::ResetUnloadTimer() {
  auto* app = engine::Application::current();
  if (unload_timer_ && app) app->timers().Cancel(unload_timer_);
  unload_timer_ = {};
  if (!is_auto_unload_ || !app) return;
  // A negative interval is stored as given and becomes 0 only here.
  unload_timer_ = app->timers().Every(std::max(0, auto_unload_sec_), [this] { UnloadUnusedAssetImpl(); });
}

void ResourceManager::Identify(engine::GameObject* go) {
  if (!go) return;
  engine::Transform* t = go->transform();
  t->SetLocalPosition(glm::vec3(0.0f));
  // The GLM constructor takes w first, so this is the identity rotation.
  t->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  t->SetLocalScale(glm::vec3(1.0f));
}

// ---- ResourceLoaderWrapper ----

ResourceLoaderWrapper::ResourceLoaderWrapper(bool isABLoader) : is_ab_loader_(isABLoader) {
  // The built-in loader is owned here through loader_. The bundle manager is a scene component
  // that belongs to its game object, so it is only referred to.
  if (!isABLoader) {
    loader_ = std::make_shared<ABResourceDirectLoader>("atlas/");
    return;
  }
  AssetBundleManager* m = AssetBundleManager::instance();
  if (!m) {
    LogSystem::Warn("the first scene has no AssetBundleManager; one is created");
    engine::GameObject* go = engine::GameObject::Create("AssetBundleManager");
    // Keeps the created manager across scene changes; otherwise inner would turn null with the
    // next scene.
    engine::Object::DontDestroyOnLoad(go);
    m = go->AddComponent<AssetBundleManager>();
  }
  manager_ = engine::Ref<engine::Component>(m);
  // Runs for a manager found in the scene as well as for one just created.
  m->Init("Android", "atlas/");
}

// Looked up on each call, since the manager component can be destroyed while the wrapper lives.
// The result is then null, and the methods below do nothing or return null.
IResourceLoader* ResourceLoaderWrapper::inner() const {
  if (!is_ab_loader_) return loader_.get();
  return dynamic_cast<AssetBundleManager*>(manager_.get());
}

void ResourceLoaderWrapper::Release() {
  if (auto* l = inner()) l->Release();
}
std::shared_ptr<engine::Object> ResourceLoaderWrapper::LoadAsset(const std::string& abname, const std::string& asset,
                                                                 const engine::AssetType& type) {
  auto* l = inner();
  return l ? l->LoadAsset(abname, asset, type) : nullptr;
}
std::shared_ptr<IActionProgress> ResourceLoaderWrapper::LoadABAsync(const std::string& ab) {
  auto* l = inner();
  // ResourceManager replaces a null handle with an empty one, so its callers do not see this null.
  return l ? l->LoadABAsync(ab) : nullptr;
}
void ResourceLoaderWrapper::UnloadAB(const std::string& ab) {
  if (auto* l = inner()) l->UnloadAB(ab);
}
std::shared_ptr<IAssetLoadProgress> ResourceLoaderWrapper::LoadAssetAsync(const std::string& ab,
                                                                          const std::string& asset,
                                                                          const engine::AssetType& type) {
  auto* l = inner();
  return l ? l->LoadAssetAsync(ab, asset, type) : nullptr;
}
std::shared_ptr<IAssetLoadProgress> ResourceLoaderWrapper::LoadAllAssetAsync(const std::string& ab) {
  auto* l = inner();
  return l ? l->LoadAllAssetAsync(ab) : nullptr;
}
void ResourceLoaderWrapper::UnloadUnusedAsset() {
  if (auto* l = inner()) l->UnloadUnusedAsset();
}

}  // namespace ostrel
