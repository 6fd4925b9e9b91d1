/*
 * Brings in the sprite atlases a bundle depends on and tracks when the engine has registered them.
 * LoadDependAtlasAsync makes one SpriteAtlasLoaderManager per bundle, which starts a
 * SpriteAtlasLoader for each atlas still unregistered and finishes when all of them have
 * completed, failed ones included. The loaders store atlases in the cache and listen to its
 * registration event, which the cache raises when the engine reports an atlas. Init must run
 * first, since it connects the cache to the engine's events and to bundle unloading. Unloading a
 * bundle clears what is remembered about it.
 */
#include "host/resource/sprite_atlas_cache.h"
#include "engine/reflect/reflect.h"

#include "engine/assets/sprite_atlas_manager.h"
#include "engine/runtime/application.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/resource/ab_loader.h"
#include "host/resource/asset_bundle_manager.h"

namespace ostrel {

// ---- SpriteAtlasLoader ----

SpriteAtlasLoader::SpriteAtlasLoader(std::string abName, std::string atlasName)
    : ab_name_(std::move(abName)), atlas_name_(std::move(atlasName)) {
  // The loader listens from construction, before the load starts, so a registration that arrives
  // during loading is not missed.
  auto& cache = SpriteAtlasCache::instance();
  is_registered_ = cache.IsRegistered(atlas_name_);
  if (!is_registered_) {
    // The handler holds a raw this because weak_from_this gives nothing inside a constructor.
    // TiedTo(life_) is what ends the subscription along with the loader.
    cache.onAtlasRegistered().Add(engine::Delegate<void(const std::string&)>::Keyed(
                                      this, [this](const std::string& name) { OnRegistered(name); })
                                      .TiedTo(life_));
    listening_ = true;
  }
}

SpriteAtlasLoader::~SpriteAtlasLoader() {
  // Peek can give null when the cache is already gone, and then there is nothing to unsubscribe
  // from. The empty lambda is a placeholder, as the delegate to remove is matched by its key,
  // this.
  if (listening_)
    if (auto* cache = InstanceSlot<SpriteAtlasCache>::Peek())
      cache->onAtlasRegistered().Remove(engine::Delegate<void(const std::string&)>::Keyed(this, [](const std::string&) {}));
  if (register_time_out_timer_)
    if (auto* app = engine::Application::current()) app->timers().Cancel(register_time_out_timer_);
}

// The bundle must already be open, since nothing here opens it. Each failure still ends in
// Complete, because the manager counts completions and would otherwise wait for ever.
void SpriteAtlasLoader::Start() {
  auto record = ABLoader::Get(ab_name_);
  if (!record) {
    LogSystem::Error("not find ab loader by name '{0}', atlas:'{1}'", ab_name_, atlas_name_);
    Complete();
    return;
  }
  auto bundle = record->loadProgress() ? record->loadProgress()->assetBundle() : nullptr;
  if (!bundle || bundle->isUnloaded()) {
    LogSystem::Error("ab loader '{0}' assetbundle is null, atlas:'{1}'", ab_name_, atlas_name_);
    Complete();
    return;
  }
  request_ = bundle->LoadAssetAsync(atlas_name_, engine::AssetType::Of<engine::SpriteAtlas>());
  // The handler holds a weak pointer, so a pending request does not keep the loader alive.
  std::weak_ptr<SpriteAtlasLoader> weak = weak_from_this();
  request_->completed.Add(engine::AsyncOperation::Handler::Keyed(this, [weak](engine::AsyncOperation&) {
                            if (auto self = weak.lock()) self->OnLoaded();
                          }).TiedTo(life_));
}

// Completion needs both the load and the registration, and whichever comes last triggers it: this
// method when the atlas is registered already, OnRegistered otherwise. The timer bounds the wait
// between the two.
void SpriteAtlasLoader::OnLoaded() {
  auto atlas = request_ ? std::dynamic_pointer_cast<engine::SpriteAtlas>(request_->asset()) : nullptr;
  request_.reset();
  if (!atlas) {
    LogSystem::Error("load sprite atlas failed by name '{0}/{1}'", ab_name_, atlas_name_);
    Complete();
    return;
  }
  SpriteAtlasCache::instance().AddLoadedAtlas(atlas);
  is_loaded_ = true;
  if (is_registered_ || SpriteAtlasCache::instance().IsRegistered(atlas_name_)) {
    Complete();
    return;
  }
  auto* app = engine::Application::current();
  // One second applies only when there is no AssetBundleManager to supply its own limit.
  float timeout = 1.0f;
  if (AssetBundleManager* m = AssetBundleManager::instance()) timeout = m->atlasRegisterTimeOut;
  // Without an application there are no timers, so the wait is given up at once instead of lasting
  // for ever.
  if (!app) {
    OnTimeOut();
    return;
  }
  std::weak_ptr<SpriteAtlasLoader> weak = weak_from_this();
  register_time_out_timer_ = app->timers().After(timeout, [weak] {
    if (auto self = weak.lock()) self->OnTimeOut();
  });
}

void SpriteAtlasLoader::OnRegistered(const std::string& atlasName) {
  // The event is raised for all atlases, so names other than this loader's are dropped here.
  if (isDone() || engine::ToLowerAscii(atlasName) != engine::ToLowerAscii(atlas_name_)) return;
  if (register_time_out_timer_)
    if (auto* app = engine::Application::current()) app->timers().Cancel(register_time_out_timer_);
  register_time_out_timer_ = {};
  is_registered_ = true;
  // When registration comes before the load has finished, only the flag is set, and OnLoaded
  // completes later.
  if (is_loaded_) Complete();
}

// A time-out is logged but still completes the loader, so an atlas that is never registered delays
// the waiting assets without blocking them.
void SpriteAtlasLoader::OnTimeOut() {
  register_time_out_timer_ = {};
  if (isDone()) return;
  LogSystem::Error("wait sprite atlas register time out '{0}/{1}'.", ab_name_, atlas_name_);
  Complete();
}

// Runs its body once, whichever of load, failure, registration or time-out gets here first. It
// drops the subscription and the timer before telling listeners, so neither can call back
// afterwards.
void SpriteAtlasLoader::Complete() {
  if (isDone()) return;
  if (listening_) {
    listening_ = false;
    SpriteAtlasCache::instance().onAtlasRegistered().Remove(
        engine::Delegate<void(const std::string&)>::Keyed(this, [](const std::string&) {}));
  }
  if (register_time_out_timer_)
    if (auto* app = engine::Application::current()) app->timers().Cancel(register_time_out_timer_);
  register_time_out_timer_ = {};
  // Set before firing, so that listeners already see isDone as true.
  complete_task_ = 1;
  // A listener may drop the last outside reference, as the manager does when it erases the loader
  // from its list. This one keeps the object alive until Fire returns.
  auto self = shared_from_this();
  completed_.Fire(this);
}

// ---- SpriteAtlasLoaderManager ----

SpriteAtlasLoaderManager::SpriteAtlasLoaderManager(std::string abName) : ab_name_(std::move(abName)) {}

float SpriteAtlasLoaderManager::progress() const {
  // The zero test also prevents a division by zero. With one of four loaders complete the result
  // is 0.25.
  if (is_done_ || total_task_ == 0) return 1.0f;
  return float(complete_task_) / float(total_task_);
}

void SpriteAtlasLoaderManager::LoadAsync() {
  total_task_ = 0;
  complete_task_ = 0;
  loaders_.clear();
  auto& cache = SpriteAtlasCache::instance();
  std::vector<std::string> deps;
  if (AssetBundleManager* m = AssetBundleManager::instance()) deps = m->GetAllDependencies(ab_name_);
  for (const auto& d : deps) {
    // With the prefix "atlas/", dependencies "atlas/a", "atlas/b" and "ui/x", and a registered
    // already, only b gets a loader and total_task_ is 1.
    if (!cache.IsAtlasBundle(d)) continue;
    std::string atlas = cache.AtlasNameOf(d);
    if (cache.IsRegistered(atlas)) continue;
    total_task_ += 1;
    loaders_.push_back(std::make_shared<SpriteAtlasLoader>(d, atlas));
  }
  if (total_task_ == 0) {
    // This fires before the caller has the manager in hand to subscribe, so callers must test
    // isDone before waiting for the event.
    Done();
    return;
  }
  // Subscribed before starting: a loader that completes inside its own start
  // is counted too.
  auto self = shared_from_this();
  // Iterates over a copy, because a loader that completes inside Start is erased from loaders_ by
  // OnLoaderCompleted.
  auto loaders = loaders_;
  for (const auto& l : loaders)
    l->AddCompleted(CompletedHandler::Keyed(this, [self](IActionProgress* p) { self->OnLoaderCompleted(p); }));
  for (const auto& l : loaders) l->Start();
}

void SpriteAtlasLoaderManager::OnLoaderCompleted(IActionProgress* loader) {
  for (auto it = loaders_.begin(); it != loaders_.end(); ++it)
    if (it->get() == loader) {
      loaders_.erase(it);
      break;
    }
  // Counts failures and time-outs like successes, since a loader reports only that it has ended.
  complete_task_ += 1;
  if (complete_task_ >= total_task_) Done();
}

void SpriteAtlasLoaderManager::Done() {
  if (is_done_) return;
  is_done_ = true;
  auto self = shared_from_this();
  completed_.Fire(this);
}

// ---- SpriteAtlasCache ----

SpriteAtlasCache& SpriteAtlasCache::instance() { return InstanceSlot<SpriteAtlasCache>::Get(); }

// The subscriptions are tied to life_, so they go dead with the cache.
SpriteAtlasCache::~SpriteAtlasCache() = default;

// A repeated call changes the prefix but does not subscribe again.
void SpriteAtlasCache::Init(const std::string& atlasPrefix) {
  atlas_prefix_ = atlasPrefix;
  if (is_inited_) return;
  is_inited_ = true;
  engine::SpriteAtlasManager::atlasRequested().Add(
      engine::Delegate<void(const std::string&, const engine::SpriteAtlasManager::AtlasCallback&)>::Keyed(
          this, [this](const std::string& n, const engine::SpriteAtlasManager::AtlasCallback& cb) { OnAtlasRequested(n, cb); })
          .TiedTo(life_));
  engine::SpriteAtlasManager::atlasRegistered().Add(
      engine::Delegate<void(engine::SpriteAtlas*)>::Keyed(this, [this](engine::SpriteAtlas* a) { OnAtlasRegistered(a); })
          .TiedTo(life_));
  ABLoader::onABUnloaded().Add(
      engine::Delegate<void(const std::string&)>::Keyed(this, [this](const std::string& n) { OnABUnloaded(n); })
          .TiedTo(life_));
}

// Only the subscriptions end here. The recorded names and loaded atlases stay, and a later Init
// subscribes again.
void SpriteAtlasCache::Release() {
  if (!is_inited_) return;
  is_inited_ = false;
  engine::SpriteAtlasManager::atlasRequested().Remove(
      engine::Delegate<void(const std::string&, const engine::SpriteAtlasManager::AtlasCallback&)>::Keyed(
          this, [](const std::string&, const engine::SpriteAtlasManager::AtlasCallback&) {}));
  engine::SpriteAtlasManager::atlasRegistered().Remove(
      engine::Delegate<void(engine::SpriteAtlas*)>::Keyed(this, [](engine::SpriteAtlas*) {}));
  ABLoader::onABUnloaded().Remove(engine::Delegate<void(const std::string&)>::Keyed(this, [](const std::string&) {}));
}

// A bundle is in one of three states: dealt with (null), loading (the same handle is shared by all
// callers) or new. Sharing the handle avoids loading the same atlases twice.
std::shared_ptr<IActionProgress> SpriteAtlasCache::LoadDependAtlasAsync(const std::string& name) {
  if (dealed_ab_.count(name)) return nullptr;
  if (auto it = ab_depends_loading_dict_.find(name); it != ab_depends_loading_dict_.end()) return it->second;
  auto manager = std::make_shared<SpriteAtlasLoaderManager>(name);
  manager->LoadAsync();
  // A manager that finished inside LoadAsync has already fired its event, so a handler added now
  // would not run and the bundle is marked here instead.
  if (manager->isDone()) {
    dealed_ab_.insert(name);
    return manager;
  }
  ab_depends_loading_dict_[name] = manager;
  manager->AddCompleted(IActionProgress::CompletedHandler::Keyed(this, [this, name](IActionProgress*) {
    ab_depends_loading_dict_.erase(name);
    dealed_ab_.insert(name);
  }).TiedTo(life_));
  return manager;
}

void SpriteAtlasCache::LoadDependAtlas(const std::string& name) {
  if (dealed_ab_.count(name)) return;
  // Marked before the loads, so a nested call for the same bundle returns at once.
  dealed_ab_.insert(name);
  AssetBundleManager* m = AssetBundleManager::instance();
  if (!m) return;
  for (const auto& d : m->GetAllDependencies(name)) {
    if (!IsAtlasBundle(d)) continue;
    std::string atlas = AtlasNameOf(d);
    // Tests for loaded atlases, where the asynchronous path tests for registered ones, because
    // nothing waits for registration here.
    if (loaded_atlas_dict_.count(engine::ToLowerAscii(atlas))) continue;
    auto loaded = m->LoadAsset<engine::SpriteAtlas>(d, atlas);
    if (!loaded) {
      LogSystem::Error("load atlas failed by name " + atlas);
      continue;
    }
    AddLoadedAtlas(loaded);
  }
}

bool SpriteAtlasCache::IsRegistered(const std::string& atlasName) const { return registed_atlas_.count(engine::ToLowerAscii(atlasName)) != 0; }

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
// Letter case counts here, unlike in atlas names.
bool SpriteAtlasCache::IsAtlasBundle(const std::string& abName) const { return abName.rfind(atlas_prefix_, 0) == 0; }

// "atlas/ui/Common" gives "Common", while "/Common" is returned whole because its only separator
// is at position 0.
std::string SpriteAtlasCache::AtlasNameOf(const std::string& abName) const {
  std::size_t cut = abName.find_last_of("/\\");
  if (cut == std::string::npos || cut == 0) return abName;
  return abName.substr(cut + 1);
}

void SpriteAtlasCache::AddLoadedAtlas(const std::shared_ptr<engine::SpriteAtlas>& atlas) {
  if (!atlas) return;
  // The key is the atlas's own name, and emplace keeps an existing entry. OnABUnloaded erases by
  // the last part of the bundle name, so the two names must agree for the entry to go.
  loaded_atlas_dict_.emplace(engine::ToLowerAscii(atlas->name()), atlas);
}

std::shared_ptr<engine::SpriteAtlas> SpriteAtlasCache::LoadedAtlas(const std::string& atlasName) const {
  auto it = loaded_atlas_dict_.find(engine::ToLowerAscii(atlasName));
  // The map's pointer can outlast the engine object behind it, so a dead atlas is reported as not
  // loaded.
  if (it == loaded_atlas_dict_.end() || !it->second->IsAlive()) return nullptr;
  return it->second;
}

// Answers from the loaded atlases when it can and otherwise loads the atlas from its bundle.
// Failures are answered with null, so the engine is not left without a reply.
void SpriteAtlasCache::OnAtlasRequested(const std::string& atlasName,
                                        const std::function<void(std::shared_ptr<engine::SpriteAtlas>)>& cb) {
  if (auto atlas = LoadedAtlas(atlasName)) {
    if (cb) cb(atlas);
    return;
  }
  AssetBundleManager* m = AssetBundleManager::instance();
  if (!m) {
    if (cb) cb(nullptr);
    return;
  }
  // With the prefix "atlas/", a request for "Icons" loads asset "Icons" from bundle "atlas/icons":
  // only the bundle name is lowered.
  auto handle = m->LoadAssetAsync(atlas_prefix_ + engine::ToLowerAscii(atlasName), atlasName, engine::AssetType::Of<engine::SpriteAtlas>());
  auto answer = [cb](IActionProgress* p) {
    auto* load = dynamic_cast<IAssetLoadProgress*>(p);
    auto atlas = load ? std::dynamic_pointer_cast<engine::SpriteAtlas>(load->asset()) : nullptr;
    if (cb) cb(atlas);
  };
  if (!handle) {
    if (cb) cb(nullptr);
  } else if (handle->isDone()) {
    answer(handle.get());
  } else {
    // Capturing the handle keeps the load referenced until its answer has been given.
    handle->AddCompleted(IActionProgress::CompletedHandler::Keyed(this, [handle, answer](IActionProgress* p) { answer(p); }));
  }
}

void SpriteAtlasCache::OnAtlasRegistered(engine::SpriteAtlas* atlas) {
  if (!atlas) return;
  // Recorded before the event is raised, so a listener that calls IsRegistered gets true.
  registed_atlas_.insert(engine::ToLowerAscii(atlas->name()));
  on_atlas_registered_.InvokeEach([](std::exception_ptr e) { LogSystem::Error("atlas listener failed: {0}", DescribeError(e)); },
                                  atlas->name());
}

void SpriteAtlasCache::OnABUnloaded(const std::string& abName) {
  // Dropping the mark makes the next load of this bundle check its atlases again.
  dealed_ab_.erase(abName);
  if (!IsAtlasBundle(abName)) return;
  std::string atlas = engine::ToLowerAscii(AtlasNameOf(abName));
  loaded_atlas_dict_.erase(atlas);
  registed_atlas_.erase(atlas);
}

}  // namespace ostrel
