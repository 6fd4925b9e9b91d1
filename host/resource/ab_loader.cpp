/*
 * Opens and closes bundles through a replaceable opener, with the live records kept by name in a
 * shared registry. An asynchronous request registers its record before the open starts, so later
 * requests find it and share its handle; a blocking request registers a new record only once it
 * has a bundle. The handle stores the result and fires its listeners, one of which moves the
 * record to LOADED. Unload gives back the hold and closes a loaded bundle at once, but leaves one
 * that is still opening to the completion step.
 */
#include "host/resource/ab_loader.h"

#include <chrono>
#include <thread>

#include "engine/base/errors.h"
#include "engine/core/ref.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"

namespace ostrel {

namespace {

// The class-level state of the records, in the instance registry so tests
// start clean.
struct Registry {
  std::map<std::string, std::shared_ptr<ABLoader>> map;
  std::shared_ptr<IABLoader> loader = std::make_shared<EngineABLoader>();
  engine::Event<const std::string&> onABUnloaded;
  engine::Ref<ABLoaderView> view;
};

Registry& R() { return InstanceSlot<Registry>::Get(); }

void Register(const std::shared_ptr<ABLoader>& record) {
  R().map[record->name()] = record;
  if (ABLoaderView* v = R().view.get()) v->Add(record->name());
}

void Unregister(const std::string& name, const ABLoader* record) {
  auto it = R().map.find(name);
  // The pointer must match as well as the name, so a record that finishes late cannot remove a
  // newer one registered under the same name.
  if (it == R().map.end() || it->second.get() != record) return;
  R().map.erase(it);
  if (ABLoaderView* v = R().view.get()) v->Remove(name);
}

}  // namespace

const char* LoadStateName(EnumLoadState state) {
  switch (state) {
    case EnumLoadState::NOT_LOAD: return "NOT_LOAD";
    case EnumLoadState::LOADING: return "LOADING";
    case EnumLoadState::LOADED: return "LOADED";
  }
  return "?";
}

// ---- LoadABProgress ----

float LoadABProgress::progress() const {
  if (isDone()) return 1.0f;
  return request_ ? request_->progress() : 0.0f;
}

void LoadABProgress::Start(std::shared_ptr<engine::AssetBundleCreateRequest> request) {
  request_ = std::move(request);
  if (!request_) return;
  // The handler holds only a weak pointer, so a running request does not keep an abandoned handle
  // alive.
  std::weak_ptr<LoadABProgress> weak = weak_from_this();
  request_->completed.Add(engine::AsyncOperation::Handler::Keyed(this, [weak](engine::AsyncOperation&) {
                            if (auto self = weak.lock()) self->OnRequestCompleted();
                          }).TiedTo(life_));
}

void LoadABProgress::OnRequestCompleted() {
  // A handle completes once: a later signal must not replace the stored bundle or fire the
  // listeners again.
  if (isDone()) return;
  // The bundle is read before the request is dropped, and the handle is marked done before Fire,
  // so listeners that call assetBundle() get the stored result.
  asset_bundle_ = request_ ? request_->assetBundle() : nullptr;
  request_.reset();
  complete_task_ = 1;
  completed_.Fire(this);
}

void LoadABProgress::CompleteWithBundle(std::shared_ptr<engine::AssetBundle> bundle) {
  complete_task_ = 1;
  request_.reset();
  asset_bundle_ = std::move(bundle);
  completed_.Fire(this);
}

std::shared_ptr<engine::AssetBundle> LoadABProgress::assetBundle() const {
  if (isDone()) return asset_bundle_;
  return request_ ? request_->assetBundle() : nullptr;
}

// ---- ABLoader ----

ABLoader::ABLoader(std::string abName) : ab_name_(std::move(abName)), load_progress_(std::make_shared<LoadABProgress>()) {}

std::shared_ptr<ABLoader> ABLoader::Get(const std::string& abName) {
  auto it = R().map.find(abName);
  return it == R().map.end() ? nullptr : it->second;
}

std::shared_ptr<LoadABProgress> ABLoader::LoadAsync(const std::string& abName) {
  auto record = Get(abName);
  if (!record) {
    record = std::make_shared<ABLoader>(abName);
    Register(record);
  }
  return record->LoadAsyncImpl();
}

std::shared_ptr<engine::AssetBundle> ABLoader::Load(const std::string& abName) {
  auto record = Get(abName);
  const bool fresh = !record;
  if (fresh) record = std::make_shared<ABLoader>(abName);
  auto bundle = record->LoadImpl();
  // A failed blocking open leaves nothing in the registry, so the next call tries again with a new
  // record.
  if (fresh && bundle) Register(record);
  return bundle;
}

std::shared_ptr<LoadABProgress> ABLoader::LoadAsyncImpl() {
  // A repeated request shares the handle and takes no further hold. Two LoadAsync calls for one
  // name leave ref_count_ at 1, and a single Unload brings it to 0.
  if (load_state_ != EnumLoadState::NOT_LOAD) return load_progress_;
  load_state_ = EnumLoadState::LOADING;
  ref_count_ += 1;
  std::shared_ptr<engine::AssetBundleCreateRequest> request;
  try {
    request = R().loader->LoadAsync(ab_name_);
  } catch (...) {
    LogSystem::Error(DescribeError(std::current_exception()));
  }
  // Close resets load_progress_, so the local copy keeps the handle valid for the steps below and
  // for the caller.
  auto progress = load_progress_;
  if (!request) {
    // Nothing will arrive: complete as a failed open does.
    request = std::make_shared<engine::AssetBundleCreateRequest>();
    request->MarkDone();
  }
  progress->Start(std::move(request));
  // The record owns the handle and the handle stores this handler; a strong pointer here would
  // form a cycle that keeps both alive.
  std::weak_ptr<ABLoader> weak = weak_from_this();
  progress->AddCompleted(IActionProgress::CompletedHandler::Keyed(this, [weak](IActionProgress*) {
    if (auto self = weak.lock()) self->OnLoadCompleted();
  }));
  return progress;
}

void ABLoader::OnLoadCompleted() {
  load_state_ = EnumLoadState::LOADED;
  // Unregister can drop the registry's pointer to this record, so one is held until the method
  // ends.
  auto keep = shared_from_this();
  auto bundle = load_progress_ ? load_progress_->assetBundle() : nullptr;
  if (!bundle) {
    LogSystem::Error("load ab failed, not find ab " + ab_name_);
    // With the failed record gone, the next request for this name starts a new open instead of
    // getting the finished, empty handle.
    Unregister(ab_name_, this);
  }
  // Unload ran while the bundle was opening and left the closing to this point. After a failed
  // open, Close finds no bundle and the second Unregister finds no matching record.
  if (ref_count_ == 0) {
    Close();
    Unregister(ab_name_, this);
  }
}

std::shared_ptr<engine::AssetBundle> ABLoader::LoadImpl() {
  switch (load_state_) {
    case EnumLoadState::LOADED:
      return load_progress_ ? load_progress_->assetBundle() : nullptr;
    case EnumLoadState::LOADING: {
      // This copy keeps the request alive during the wait, even if the handle lets go of its own
      // pointer.
      auto request = load_progress_ ? load_progress_->request() : nullptr;
      int waited = 0;
      while (request && !request->isDone()) {
        // Each round sleeps for at least 1 ms, so the calling thread is blocked for about a second
        // or more before the wait is given up. The record stays LOADING, and the result is
        // whatever the request can give at that moment.
        if (waited >= 1000) {
          LogSystem::Error("Load wait time out!");
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++waited;
      }
      return load_progress_ ? load_progress_->assetBundle() : nullptr;
    }
    case EnumLoadState::NOT_LOAD:
      break;
  }
  ref_count_ += 1;
  std::shared_ptr<engine::AssetBundle> bundle;
  try {
    bundle = R().loader->Load(ab_name_);
  } catch (...) {
    LogSystem::Error(DescribeError(std::current_exception()));
  }
  // The state changes before CompleteWithBundle fires the listeners, so they see a loaded record.
  // A null bundle completes the handle too, with progress 1.
  load_state_ = EnumLoadState::LOADED;
  load_progress_->CompleteWithBundle(bundle);
  return bundle;
}

void ABLoader::Unload(const std::string& abName) {
  auto record = Get(abName);
  if (!record) return;
  if (record->ref_count_ > 0) record->ref_count_ -= 1;
  if (record->ref_count_ > 0) return;
  switch (record->load_state_) {
    case EnumLoadState::LOADED:
      record->Close();
      Unregister(abName, record.get());
      break;
    case EnumLoadState::LOADING:
      // OnLoadCompleted sees the count at 0 and closes the bundle when it arrives.
      break;
    case EnumLoadState::NOT_LOAD:
      Unregister(abName, record.get());
      break;
  }
}

void ABLoader::Close() {
  load_state_ = EnumLoadState::NOT_LOAD;
  auto bundle = load_progress_ ? load_progress_->assetBundle() : nullptr;
  if (bundle) {
    // Listeners run one by one and an exception from one is logged, so it cannot keep the bundle
    // from being closed below.
    R().onABUnloaded.InvokeEach(
        [](std::exception_ptr e) { LogSystem::Error("ab unloaded listener failed: {0}", DescribeError(e)); }, ab_name_);
    bundle->Unload(true);
  }
  load_progress_.reset();
}

void ABLoader::SetABLoader(std::shared_ptr<IABLoader> loader) {
  if (!loader) {
    LogSystem::Error("can't set ab loader to null");
    return;
  }
  R().loader = std::move(loader);
}

std::shared_ptr<IABLoader> ABLoader::loader() { return R().loader; }

void ABLoader::RegisterView(ABLoaderView* view) {
  R().view = engine::Ref<ABLoaderView>(view);
  // Records made before the view was registered are added here; later ones arrive through
  // Register. A null view ends the listing.
  if (view)
    for (const auto& [name, _] : R().map) view->Add(name);
}

engine::Event<const std::string&>& ABLoader::onABUnloaded() { return R().onABUnloaded; }

const std::map<std::string, std::shared_ptr<ABLoader>>& ABLoader::records() { return R().map; }

// ---- ABLoaderView ----

void ABLoaderView::Add(const std::string& name) {
  // A name has one row at most, so registering the same view again does not double its rows.
  for (const auto& r : rows_)
    if (r.name == name) return;
  rows_.push_back(ABLoaderInfo{name, "NOT_LOAD", 0, 0});
}

void ABLoaderView::Remove(const std::string& name) {
  for (auto it = rows_.begin(); it != rows_.end(); ++it)
    if (it->name == name) {
      rows_.erase(it);
      return;
    }
}

void ABLoaderView::Update() {
  for (auto& row : rows_) {
    auto record = ABLoader::Get(row.name);
    // A row without a record keeps its last values.
    if (!record) continue;
    row.state = LoadStateName(record->loadState());
    row.refCount = record->refCount();
    row.progress = record->loadProgress() ? record->loadProgress()->progress() : 0.0f;
  }
}

}  // namespace ostrel
