#pragma once
// A game folder in a fresh temp folder with bundles written by BundleWriter
// and their manifest "Android", an application to step, the bundle loader
// on a scene object, and an opener that counts opens and closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_bundle_manifest.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/component_registry.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/resource/ab_loader.h"
#include "host/resource/ab_ref_manager.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/resource_manager.h"

namespace ostrel::testing {

// Counts opens of every bundle; closes are counted from the records' notice.
class CountingOpener : public IABLoader {
 public:
  std::shared_ptr<engine::AssetBundle> Load(const std::string& abName) override {
    ++opens[abName];
    return inner.Load(abName);
  }
  std::shared_ptr<engine::AssetBundleCreateRequest> LoadAsync(const std::string& abName) override {
    ++opens[abName];
    return inner.LoadAsync(abName);
  }
  std::map<std::string, int> opens;
  EngineABLoader inner;
};

class Marker : public engine::Component {
 public:
  int value = 1;
  BOOST_DESCRIBE_CLASS(Marker, (), (value), (), ())
};

class BundleFixture : public CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    engine::SpriteAtlasManager::Reset();
    engine::ComponentRegistry::Register<Marker>("Marker");
    const char* base = std::getenv("OSTREL_TEST_TMP");
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "bundles-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    engine::DataPaths::SetDataPath(dir_.string());
    log_ = CaptureLog();
    app_ = std::make_unique<engine::Application>();
  }
  void TearDown() override {
    ResetProcessState();
    app_.reset();
    engine::SpriteAtlasManager::Reset();
    engine::DataPaths::Reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    CleanState::TearDown();
  }

  std::filesystem::path streaming() const { return dir_ / "StreamingAssets"; }

  // A bundle of text assets "A" (and any others given) with its dependencies.
  void Bundle(const std::string& name, std::vector<std::string> deps = {},
              std::vector<std::pair<std::string, std::string>> assets = {{"A", "TextAsset"}}) {
    engine::BundleWriter w(name);
    for (const auto& [asset, type] : assets) {
      std::string bytes = "text of " + asset;
      if (type == "GameObject") bytes = R"({"name": ")" + asset + R"(", "components": [{"type": "Marker"}], "children": [{"name": "Child"}]})";
      if (type == "SpriteAtlas") bytes = R"({"sprites": ["icon", "bg"]})";
      if (type == "AnimationClip") bytes = R"({"length": 2})";
      w.Add(asset, type, bytes);
    }
    w.Write(streaming() / name);
    manifest_.push_back({name, std::move(deps)});
  }
  // Writes the manifest, puts the loader on a scene object, installs the
  // counting opener and the bundle loader in the resource manager.
  void Start(bool countingOpener = true) {
    engine::AssetBundleManifest m;
    m.SetBundles(manifest_);
    engine::BundleWriter::Manifest("Android", m).Write(streaming() / "Android");
    auto* go = engine::GameObject::Create("AssetBundleManager");
    go->AddComponent<AssetBundleManager>();
    if (countingOpener) {
      opener_ = std::make_shared<CountingOpener>();
      ResourceManager::instance().SetABLoader(opener_);
    }
    ResourceManager::instance().set_loader(std::make_shared<ResourceLoaderWrapper>(true));
    ResourceManager::instance().set_isAutoUnloadUnused(false);
    ABLoader::onABUnloaded().Add(engine::Delegate<void(const std::string&)>::Keyed(
        this, [this](const std::string& n) { ++closes_[n]; }));
  }
  void Policy(EnumABUnloadMode mode, float delay = 5) {
    ABUnloadManager::instance().set_defaultUnloadMode(mode);
    ABUnloadManager::instance().set_defaultDelay(delay);
  }

  // Steps frames of dt until `done` holds (worker reads take real time).
  template <class F>
  void StepUntil(F done, float dt = 0.016f) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      app_->Step(dt);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done());
  }
  // Steps whole seconds of game time.
  void StepSeconds(float seconds) {
    for (float t = 0; t < seconds - 1e-4f; t += 0.25f) app_->Step(0.25f);
  }
  bool Open(const std::string& name) const {
    auto r = ABLoader::Get(name);
    return r && r->loadState() == EnumLoadState::LOADED;
  }
  int Total(const std::string& name) const {
    const ABRefInfo* info = ABRefManager::instance().Find(name);
    return info ? info->totalRefCount : -1;
  }
  // Loads through the resource manager and waits for the asset.
  std::shared_ptr<engine::Object> LoadAndWait(const std::string& ab, const std::string& asset) {
    auto handle = ResourceManager::instance().LoadAssetAsync(ab, asset);
    StepUntil([&] { return handle->isDone(); });
    return handle->asset();
  }

  std::filesystem::path dir_;
  std::unique_ptr<engine::Application> app_;
  std::shared_ptr<CapturingLogger> log_;
  std::shared_ptr<CountingOpener> opener_;
  std::vector<engine::AssetBundleManifest::Bundle> manifest_;
  std::map<std::string, int> closes_;
};

}  // namespace ostrel::testing
