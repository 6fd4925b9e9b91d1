#pragma once
// A bundle together with every bundle it depends on, opened in parallel;
// asset requests wait on it. One task per bundle name, kept by the
// AssetBundleManager. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/core/ref.h"
#include "host/resource/ab_loader.h"
#include "host/resource/action_progress.h"

namespace ostrel {

class AssetBundleManager;

class LoadABTask : public IActionProgress, public std::enable_shared_from_this<LoadABTask> {
 public:
  LoadABTask(std::string abName, AssetBundleManager* manager);

  bool isDone() const override { return is_done_; }
  int totalTask() const override { return total_task_; }
  int completeTask() const override { return complete_task_; }
  float progress() const override;
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }

  const std::string& abName() const { return ab_name_; }
  // The main bundle once done, else null.
  std::shared_ptr<engine::AssetBundle> assetBundle() const { return is_done_ ? asset_bundle_ : nullptr; }
  bool isLoading() const { return is_loading_; }

  std::shared_ptr<LoadABTask> LoadAsync();
  std::shared_ptr<engine::AssetBundle> Load();
  void Unload();
  // Null when the task is done without a bundle.
  std::shared_ptr<IAssetLoadProgress> LoadAssetAsync(const std::string& assetName, const engine::AssetType& type);
  std::shared_ptr<IAssetLoadProgress> LoadAllAssetAsync();
  std::shared_ptr<engine::Object> LoadAsset(const std::string& assetName, const engine::AssetType& type);

 private:
  std::vector<std::string> Dependencies() const;
  // The manifest's problem with this bundle (a cycle, a missing bundle).
  std::string Problem() const;
  void OnHandleCompleted(IActionProgress* handle);
  void CheckComplete();

  bool is_done_ = false;
  int total_task_ = 1;
  int complete_task_ = 0;
  CompletedListeners completed_;
  bool is_loading_ = false;
  std::string ab_name_;
  std::shared_ptr<engine::AssetBundle> asset_bundle_;
  engine::Ref<AssetBundleManager> manager_;
  std::shared_ptr<LoadABProgress> cur_ab_progress_;
  std::vector<std::shared_ptr<LoadABProgress>> loading_abs_;
};

// What the asset requests on a bundle task that is still loading share:
// they wait for the task, then run one engine request on its bundle.
class BundleAssetTask : public IAssetLoadProgress, public std::enable_shared_from_this<BundleAssetTask> {
 public:
  BundleAssetTask(std::shared_ptr<LoadABTask> abTask, engine::AssetType type);
  void Start();

  bool isDone() const override { return is_done_; }
  int totalTask() const override { return total_task_; }
  int completeTask() const override;
  float progress() const override;
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }

 protected:
  // The bundle task is done.
  virtual void AfterBundle() = 0;
  // Keeps what the finished request found (or nothing, request null).
  virtual void Keep(engine::AssetBundleRequest* request) = 0;
  // The bundle, or null with `error` logged.
  std::shared_ptr<engine::AssetBundle> BundleOr(const char* error) const;
  void Run(std::shared_ptr<engine::AssetBundleRequest> request);
  void Finish();

  std::shared_ptr<LoadABTask> ab_load_task_;
  std::shared_ptr<engine::AssetBundleRequest> asset_request_;
  engine::AssetType t_;

 private:
  bool is_done_ = false;
  int total_task_ = 1;
  CompletedListeners completed_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

// One asset from a bundle whose task is still loading; the bundle's sprite
// atlases are waited for first.
class LoadAssetTask : public BundleAssetTask {
 public:
  LoadAssetTask(std::shared_ptr<LoadABTask> abTask, std::string assetName, engine::AssetType type);
  std::shared_ptr<engine::Object> asset() const override;
  const Assets* allAssets() const override { return nullptr; }

 protected:
  void AfterBundle() override;
  void Keep(engine::AssetBundleRequest* request) override;

 private:
  void AfterAtlases();

  std::string asset_name_;
  std::shared_ptr<engine::Object> asset_;
};

// Every asset (optionally of one type) of a bundle whose task is loading.
class LoadAllAssetTask : public BundleAssetTask {
 public:
  explicit LoadAllAssetTask(std::shared_ptr<LoadABTask> abTask, engine::AssetType type = engine::AssetType::Any());
  std::shared_ptr<engine::Object> asset() const override { return isDone() ? asset_ : nullptr; }
  const Assets* allAssets() const override;

 protected:
  void AfterBundle() override;
  void Keep(engine::AssetBundleRequest* request) override;

 private:
  std::shared_ptr<engine::Object> asset_;
  Assets all_assets_;
};

}  // namespace ostrel
