/*
 * Loads a bundle with its dependencies and serves asset requests that may come before the load has
 * ended. LoadABTask counts one unit per bundle; finished handles raise the count, and
 * CheckComplete turns a full count into the done state and fires the listeners. An asset request
 * on a finished task goes straight to the bundle; otherwise a BundleAssetTask waits for the load,
 * runs one engine request and keeps its result in Finish. Tasks need a shared_ptr owner before
 * they start, since they call shared_from_this.
 */
#include "host/resource/load_ab_task.h"

#include <algorithm>

#include "host/core/log_system.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/asset_bundle_progress.h"
#include "host/resource/sprite_atlas_cache.h"

namespace ostrel {

// ---- LoadABTask ----

LoadABTask::LoadABTask(std::string abName, AssetBundleManager* manager)
    : ab_name_(std::move(abName)), manager_(manager) {}

std::vector<std::string> LoadABTask::Dependencies() const {
  if (AssetBundleManager* m = manager_.get()) return m->GetAllDependencies(ab_name_);
  return {};
}

std::string LoadABTask::Problem() const {
  if (AssetBundleManager* m = manager_.get()) return m->DependencyProblem(ab_name_);
  return {};
}

// Finished bundles count 1 each and pending ones add their own fraction. With one bundle done and
// two others at 0.5 and 0.3, this gives (1 + 0.5 + 0.3) / 3 = 0.6.
float LoadABTask::progress() const {
  if (is_done_) return 1.0f;
  if (total_task_ <= 0) return 0.0f;
  float sum = float(complete_task_);
  for (const auto& h : loading_abs_) sum += h->isDone() ? 1.0f : h->progress();
  return sum / float(total_task_);
}

std::shared_ptr<LoadABTask> LoadABTask::LoadAsync() {
  auto self = shared_from_this();
  if (is_done_ || is_loading_) return self;
  if (std::string problem = Problem(); !problem.empty()) {
    LogSystem::Error(problem);
    total_task_ = 1;
    complete_task_ = 1;
    CheckComplete();
    return self;
  }
  is_loading_ = true;
  std::vector<std::string> deps = Dependencies();
  // The total is fixed before the first handle is requested, so a completion during the loop
  // cannot match it early.
  total_task_ = static_cast<int>(deps.size()) + 1;
  deps.push_back(ab_name_);
  for (std::size_t i = 0; i < deps.size(); ++i) {
    auto handle = ABLoader::LoadAsync(deps[i]);
    if (i + 1 == deps.size()) cur_ab_progress_ = handle;
    if (handle->isDone()) {
      complete_task_ += 1;
    } else {
      loading_abs_.push_back(handle);
      // The handle must already be in loading_abs_, because OnHandleCompleted counts only handles
      // it finds there. The captured self keeps the task alive while it waits.
      handle->AddCompleted(CompletedHandler::Keyed(this, [self](IActionProgress* h) { self->OnHandleCompleted(h); }));
    }
  }
  CheckComplete();
  return self;
}

void LoadABTask::OnHandleCompleted(IActionProgress* handle) {
  auto it = std::find_if(loading_abs_.begin(), loading_abs_.end(),
                         [handle](const std::shared_ptr<LoadABProgress>& h) { return h.get() == handle; });
  if (it == loading_abs_.end()) return;  // a synchronous load completed the task meanwhile
  loading_abs_.erase(it);
  complete_task_ += 1;
  CheckComplete();
}

// Does nothing until the count is full, and is_done_ keeps a later call from firing again. The
// state is settled before Fire, so a listener can read assetBundle() right away.
void LoadABTask::CheckComplete() {
  if (is_done_ || complete_task_ != total_task_) return;
  is_loading_ = false;
  is_done_ = true;
  if (cur_ab_progress_) {
    asset_bundle_ = cur_ab_progress_->assetBundle();
    cur_ab_progress_.reset();
  }
  // A listener or ForgetTask may drop the last outside reference; self keeps the task alive until
  // the method ends.
  auto self = shared_from_this();
  completed_.Fire(this);
  // A task without its bundle does not answer later requests from the
  // cache: the next request tries again.
  if (!asset_bundle_)
    if (AssetBundleManager* m = manager_.get()) m->ForgetTask(ab_name_, this);
}

std::shared_ptr<engine::AssetBundle> LoadABTask::Load() {
  if (is_done_) return asset_bundle_;
  if (std::string problem = Problem(); !problem.empty()) {
    LogSystem::Error(problem);
    loading_abs_.clear();
    cur_ab_progress_.reset();
    total_task_ = complete_task_ = 1;
    CheckComplete();
    return nullptr;
  }
  std::vector<std::string> deps = Dependencies();
  total_task_ = static_cast<int>(deps.size()) + 1;
  for (const auto& d : deps) ABLoader::Load(d);
  asset_bundle_ = ABLoader::Load(ab_name_);
  // An asynchronous load still running is overtaken: its handles no longer count.
  loading_abs_.clear();
  cur_ab_progress_.reset();
  complete_task_ = total_task_;
  // Listeners run inside CheckComplete and may call Unload, which clears asset_bundle_; the local
  // copy still returns what was loaded.
  auto bundle = asset_bundle_;
  CheckComplete();
  return bundle;
}

void LoadABTask::Unload() {
  ABLoader::Unload(ab_name_);
  is_loading_ = false;
  is_done_ = false;
  // With two dependencies, a leftover 3 would match the new total of 3, and the next LoadAsync
  // would be done while its handles were still pending.
  complete_task_ = 0;
  asset_bundle_.reset();
}

std::shared_ptr<IAssetLoadProgress> LoadABTask::LoadAssetAsync(const std::string& assetName,
                                                               const engine::AssetType& type) {
  if (is_done_) {
    if (!asset_bundle_) {
      LogSystem::Error("load asset async failed, asset bundle is null.");
      return nullptr;
    }
    return std::make_shared<AssetBundleProgress>(asset_bundle_->LoadAssetAsync(assetName, type));
  }
  auto task = std::make_shared<LoadAssetTask>(shared_from_this(), assetName, type);
  task->Start();
  return task;
}

std::shared_ptr<IAssetLoadProgress> LoadABTask::LoadAllAssetAsync() {
  if (is_done_) {
    if (!asset_bundle_) {
      LogSystem::Error("load all asset async failed, asset bundle is null.");
      return nullptr;
    }
    return std::make_shared<AssetBundleProgress>(asset_bundle_->LoadAllAssetsAsync());
  }
  auto task = std::make_shared<LoadAllAssetTask>(shared_from_this());
  task->Start();
  return task;
}

std::shared_ptr<engine::Object> LoadABTask::LoadAsset(const std::string& assetName, const engine::AssetType& type) {
  if (!is_done_) Load();
  if (!asset_bundle_) {
    LogSystem::Error("load asset failed, asset bundle is null.");
    return nullptr;
  }
  return asset_bundle_->LoadAsset(assetName, type);
}

// ---- BundleAssetTask ----

BundleAssetTask::BundleAssetTask(std::shared_ptr<LoadABTask> abTask, engine::AssetType type)
    : ab_load_task_(std::move(abTask)), t_(std::move(type)) {}

// Kept out of the constructor because it needs shared_from_this and the virtual AfterBundle. The
// total is read after LoadAsync has set it: two dependencies give 3, and the asset request makes
// 4.
void BundleAssetTask::Start() {
  if (is_done_) return;
  ab_load_task_->LoadAsync();
  total_task_ = ab_load_task_->totalTask() + 1;
  // LoadAsync may finish the bundle task before it returns; completion has then already been
  // fired, so the next step is called directly.
  if (ab_load_task_->isDone()) {
    AfterBundle();
    return;
  }
  auto self = shared_from_this();
  ab_load_task_->AddCompleted(CompletedHandler::Keyed(this, [self](IActionProgress*) { self->AfterBundle(); }));
}

std::shared_ptr<engine::AssetBundle> BundleAssetTask::BundleOr(const char* error) const {
  auto bundle = ab_load_task_->assetBundle();
  if (bundle && !bundle->isUnloaded()) return bundle;
  LogSystem::Error(error);
  return nullptr;
}

void BundleAssetTask::Run(std::shared_ptr<engine::AssetBundleRequest> request) {
  asset_request_ = std::move(request);
  // This task owns the request, so a strong reference in the request's handler would make the two
  // hold each other while it is pending.
  std::weak_ptr<BundleAssetTask> weak = weak_from_this();
  asset_request_->completed.Add(engine::AsyncOperation::Handler::Keyed(this, [weak](engine::AsyncOperation&) {
                                  if (auto self = weak.lock()) self->Finish();
                                }).TiedTo(life_));
}

void BundleAssetTask::Finish() {
  if (is_done_) return;
  // The result is taken over before the request is dropped and before done is set, since asset()
  // reads the kept copy from then on. Without a bundle the request is null.
  Keep(asset_request_.get());
  asset_request_.reset();
  is_done_ = true;
  auto self = shared_from_this();
  completed_.Fire(this);
}

int BundleAssetTask::completeTask() const { return is_done_ ? total_task_ : ab_load_task_->completeTask(); }

// The bundle load and the asset request each have their own run up to 1, so the value falls back
// to 0 in between and stays there while atlases load.
float BundleAssetTask::progress() const {
  if (is_done_) return 1.0f;
  if (!ab_load_task_->isDone()) return ab_load_task_->progress();
  return asset_request_ ? asset_request_->progress() : 0.0f;
}

// ---- LoadAssetTask ----

LoadAssetTask::LoadAssetTask(std::shared_ptr<LoadABTask> abTask, std::string assetName, engine::AssetType type)
    : BundleAssetTask(std::move(abTask), std::move(type)), asset_name_(std::move(assetName)) {}

void LoadAssetTask::AfterBundle() {
  auto handle = SpriteAtlasCache::instance().LoadDependAtlasAsync(ab_load_task_->abName());
  if (!handle || handle->isDone()) {
    AfterAtlases();
    return;
  }
  auto self = std::static_pointer_cast<LoadAssetTask>(shared_from_this());
  handle->AddCompleted(CompletedHandler::Keyed(this, [self, handle](IActionProgress*) { self->AfterAtlases(); }));
}

void LoadAssetTask::AfterAtlases() {
  // The bundle is fetched only now, so one that was unloaded during the wait for the atlases is
  // noticed.
  auto bundle = BundleOr("load asset async failed, asset bundle is null.");
  if (!bundle) return Finish();
  Run(bundle->LoadAssetAsync(asset_name_, t_));
}

void LoadAssetTask::Keep(engine::AssetBundleRequest* request) { asset_ = request ? request->asset() : nullptr; }

std::shared_ptr<engine::Object> LoadAssetTask::asset() const {
  if (isDone()) return asset_;
  return asset_request_ && asset_request_->isDone() ? asset_request_->asset() : nullptr;
}

// ---- LoadAllAssetTask ----

LoadAllAssetTask::LoadAllAssetTask(std::shared_ptr<LoadABTask> abTask, engine::AssetType type)
    : BundleAssetTask(std::move(abTask), std::move(type)) {}

void LoadAllAssetTask::AfterBundle() {
  auto bundle = BundleOr("load all asset async failed, asset bundle is null.");
  if (!bundle) return Finish();
  Run(bundle->LoadAllAssetsAsync(t_));
}

void LoadAllAssetTask::Keep(engine::AssetBundleRequest* request) {
  if (!request) return;
  asset_ = request->asset();
  all_assets_ = request->allAssets();
}

// Before done, the pointer leads into the request, which Finish drops, so it must not be kept.
// After a failure it leads to all_assets_, which Keep left untouched.
const IAssetLoadProgress::Assets* LoadAllAssetTask::allAssets() const {
  if (isDone()) return &all_assets_;
  return asset_request_ && asset_request_->isDone() ? &asset_request_->allAssets() : nullptr;
}

}  // namespace ostrel
