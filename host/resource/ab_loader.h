#pragma once
// Bundle records: at most one per bundle name, so a bundle is opened once
// however many requests ask for it and closed once. A record holds at most
// once: the hold is taken when an open actually starts, and one release
// closes the bundle (or, while it is still opening, closes it when the open
// completes). Reference counting for unloading lives in ABRefManager.
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/assets/asset_bundle.h"
#include "engine/base/delegate.h"
#include "engine/base/life.h"
#include "engine/core/component.h"
#include "host/resource/action_progress.h"
#include "host/resource/i_ab_loader.h"

namespace ostrel {

enum class EnumLoadState { NOT_LOAD = 0, LOADING = 1, LOADED = 2 };
const char* LoadStateName(EnumLoadState state);

// The completion handle of one bundle record.
class LoadABProgress : public IActionProgress, public std::enable_shared_from_this<LoadABProgress> {
 public:
  bool isDone() const override { return complete_task_ == 1; }
  int totalTask() const override { return 1; }
  int completeTask() const override { return complete_task_; }
  float progress() const override;
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }

  void Start(std::shared_ptr<engine::AssetBundleCreateRequest> request);
  void CompleteWithBundle(std::shared_ptr<engine::AssetBundle> bundle);
  // The stored bundle once complete, else the request's, else null.
  std::shared_ptr<engine::AssetBundle> assetBundle() const;
  const std::shared_ptr<engine::AssetBundleCreateRequest>& request() const { return request_; }

 private:
  void OnRequestCompleted();

  int complete_task_ = 0;
  std::shared_ptr<engine::AssetBundleCreateRequest> request_;
  std::shared_ptr<engine::AssetBundle> asset_bundle_;
  CompletedListeners completed_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

class ABLoaderView;

class ABLoader : public std::enable_shared_from_this<ABLoader> {
 public:
  explicit ABLoader(std::string abName);

  const std::string& name() const { return ab_name_; }
  EnumLoadState loadState() const { return load_state_; }
  int refCount() const { return ref_count_; }
  const std::shared_ptr<LoadABProgress>& loadProgress() const { return load_progress_; }

  // The registered record, or null.
  static std::shared_ptr<ABLoader> Get(const std::string& abName);
  static std::shared_ptr<LoadABProgress> LoadAsync(const std::string& abName);
  static std::shared_ptr<engine::AssetBundle> Load(const std::string& abName);
  static void Unload(const std::string& abName);
  // A null opener is refused ("can't set ab loader to null").
  static void SetABLoader(std::shared_ptr<IABLoader> loader);
  static std::shared_ptr<IABLoader> loader();
  static void RegisterView(ABLoaderView* view);
  // Raised with the name just before a bundle is closed.
  static engine::Event<const std::string&>& onABUnloaded();
  // The registered records by name.
  static const std::map<std::string, std::shared_ptr<ABLoader>>& records();

 private:
  std::shared_ptr<LoadABProgress> LoadAsyncImpl();
  std::shared_ptr<engine::AssetBundle> LoadImpl();
  void OnLoadCompleted();
  void Close();

  EnumLoadState load_state_ = EnumLoadState::NOT_LOAD;
  std::string ab_name_;
  int ref_count_ = 0;
  std::shared_ptr<LoadABProgress> load_progress_;
};

struct ABLoaderInfo {
  std::string name;
  std::string state;
  int refCount = 0;
  float progress = 0;
};

// Debug listing of the registered records, refreshed every frame.
class ABLoaderView : public engine::Component {
 public:
  const std::vector<ABLoaderInfo>& rows() const { return rows_; }
  void Add(const std::string& name);
  void Remove(const std::string& name);
  void Update() override;

  BOOST_DESCRIBE_CLASS(ABLoaderView, (), (), (), ())

 private:
  std::vector<ABLoaderInfo> rows_;
};

}  // namespace ostrel
