#pragma once
// Makes assets from a bundle appear with their sprites in place: before an
// asset loads from bundle B, every sprite atlas B depends on is loaded and
// registered by the engine (or a time-out passes); the engine's requests for
// atlases are answered from the atlases loaded here, or by loading them.
// Atlas names are compared without regard to letter case. Main thread only.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_types.h"
#include "engine/base/delegate.h"
#include "engine/base/life.h"
#include "engine/runtime/timers.h"
#include "host/resource/action_progress.h"

namespace ostrel {

class SpriteAtlasCache;

// One atlas: loaded from its (open) bundle, then waited for until the engine
// registered it.
class SpriteAtlasLoader : public IActionProgress, public std::enable_shared_from_this<SpriteAtlasLoader> {
 public:
  SpriteAtlasLoader(std::string abName, std::string atlasName);
  ~SpriteAtlasLoader() override;
  void Start();

  bool isDone() const override { return complete_task_ == 1; }
  int totalTask() const override { return 1; }
  int completeTask() const override { return complete_task_; }
  float progress() const override { return isDone() ? 1.0f : 0.0f; }
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }

 private:
  void OnRegistered(const std::string& atlasName);
  void OnLoaded();
  void OnTimeOut();
  void Complete();

  int complete_task_ = 0;
  CompletedListeners completed_;
  std::string ab_name_;
  std::string atlas_name_;
  bool is_registered_ = false;
  bool is_loaded_ = false;
  bool listening_ = false;
  engine::TimerHandle register_time_out_timer_;
  std::shared_ptr<engine::AssetBundleRequest> request_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

// The atlas dependencies of one bundle.
class SpriteAtlasLoaderManager : public IActionProgress,
                                 public std::enable_shared_from_this<SpriteAtlasLoaderManager> {
 public:
  explicit SpriteAtlasLoaderManager(std::string abName);
  void LoadAsync();

  bool isDone() const override { return is_done_; }
  int totalTask() const override { return total_task_; }
  int completeTask() const override { return complete_task_; }
  float progress() const override;
  void AddCompleted(CompletedHandler h) override { completed_.Add(std::move(h)); }
  void RemoveCompleted(const CompletedHandler& h) override { completed_.Remove(h); }

 private:
  void OnLoaderCompleted(IActionProgress* loader);
  void Done();

  bool is_done_ = false;
  int total_task_ = 0;
  int complete_task_ = 0;
  CompletedListeners completed_;
  std::string ab_name_;
  std::vector<std::shared_ptr<SpriteAtlasLoader>> loaders_;
};

class SpriteAtlasCache {
 public:
  static SpriteAtlasCache& instance();
  ~SpriteAtlasCache();

  void Init(const std::string& atlasPrefix);
  void Release();
  bool isInited() const { return is_inited_; }

  // Null when the bundle's atlases are handled already; else the handle to
  // wait on (test isDone first).
  std::shared_ptr<IActionProgress> LoadDependAtlasAsync(const std::string& name);
  // Loads the missing atlases of the bundle's dependencies without waiting
  // for their registration.
  void LoadDependAtlas(const std::string& name);

  // Raised with the atlas name for every atlas the engine registers.
  engine::Event<const std::string&>& onAtlasRegistered() { return on_atlas_registered_; }

  bool IsRegistered(const std::string& atlasName) const;
  bool IsAtlasBundle(const std::string& abName) const;
  // The part after the last '/' or '\' of the bundle name (the whole name
  // when there is none, or it is the first character).
  std::string AtlasNameOf(const std::string& abName) const;
  void AddLoadedAtlas(const std::shared_ptr<engine::SpriteAtlas>& atlas);
  std::shared_ptr<engine::SpriteAtlas> LoadedAtlas(const std::string& atlasName) const;
  bool IsDealt(const std::string& abName) const { return dealed_ab_.count(abName) != 0; }
  std::size_t loadingCount() const { return ab_depends_loading_dict_.size(); }
  const std::string& atlasPrefix() const { return atlas_prefix_; }

 private:
  void OnAtlasRequested(const std::string& atlasName, const std::function<void(std::shared_ptr<engine::SpriteAtlas>)>& cb);
  void OnAtlasRegistered(engine::SpriteAtlas* atlas);
  void OnABUnloaded(const std::string& abName);

  engine::Event<const std::string&> on_atlas_registered_;
  std::set<std::string> registed_atlas_;                                        // lower-case names
  std::map<std::string, std::shared_ptr<engine::SpriteAtlas>> loaded_atlas_dict_;  // lower-case names
  std::set<std::string> dealed_ab_;
  std::map<std::string, std::shared_ptr<SpriteAtlasLoaderManager>> ab_depends_loading_dict_;
  std::string atlas_prefix_ = "atlas/";
  bool is_inited_ = false;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

}  // namespace ostrel
