// The resource layer beside its limits and peers:
//
//   BM_LoadAssetChain/0 (cold)  an asset whose bundle has a chain of 10 dependencies: 11 opens on
//                               workers, the asset load, the release closing all 11 again
//   BM_LoadAssetChain/1 (warm)  the same with the bundles held open: the done task answers
//   BM_HoldRelease              100,000 asset hold/release pairs over 1,000 assets of one bundle
//   BM_MapIncrementPeer         the same count of ++/-- on an unordered_map<string, int>
//   BM_InstantiateTemplates     1,000 instances of a 20-object template through the resource manager
//                               (holds and instance holders), then destroyed
//   BM_InstantiatePeer          the same with engine::Instantiate alone
//   BM_OpenAndRead50MiB         asynchronous open and full read of a 50 MiB bundle
//   BM_Cat50MiBPeer             `cat` of the same file to /dev/null (aim: the open at most 1.5x)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <unordered_map>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_bundle_manifest.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/component_registry.h"
#include "engine/assets/text_asset.h"
#include "engine/core/instantiate.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/resource_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

class Quiet : public ILogger {
 public:
  void Log(std::string_view) override {}
  void Log(LogLvl, std::string_view) override {}
};

class Marker : public engine::Component {};

// A game folder of bundles in a temp folder, the application and the loader.
struct World {
  fs::path dir;
  std::unique_ptr<engine::Application> app;

  World() {
    const char* base = std::getenv("OSTREL_TEST_TMP");
    fs::path root = base && *base ? base : fs::temp_directory_path();
    std::string pattern = (root / "bench-resource-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    engine::DataPaths::SetDataPath(dir.string());
    LogSystem::SetLogger(std::make_shared<Quiet>());
    engine::ComponentRegistry::Register<Marker>("Marker");

    std::vector<engine::AssetBundleManifest::Bundle> list;
    for (int i = 0; i <= 10; ++i) {
      engine::BundleWriter w("chain/b" + std::to_string(i));
      w.Add("A", "TextAsset", "asset of bundle " + std::to_string(i));
      w.Write(Streaming() / ("chain/b" + std::to_string(i)));
      list.push_back({"chain/b" + std::to_string(i), i ? std::vector<std::string>{"chain/b" + std::to_string(i - 1)}
                                                        : std::vector<std::string>{}});
    }
    std::string tmpl = R"({"name": "T", "components": [{"type": "Marker"}], "children": [)";
    for (int i = 0; i < 19; ++i) tmpl += std::string(i ? "," : "") + R"({"name": "c", "components": [{"type": "Marker"}]})";
    tmpl += "]}";
    engine::BundleWriter t("ui");
    t.Add("T", "GameObject", tmpl);
    t.Write(Streaming() / "ui");
    list.push_back({"ui", {}});
    engine::AssetBundleManifest m;
    m.SetBundles(list);
    engine::BundleWriter::Manifest("Android", m).Write(Streaming() / "Android");

    app = std::make_unique<engine::Application>();
    engine::GameObject::Create("AssetBundleManager")->AddComponent<AssetBundleManager>()->enableABLoaderView = false;
    ResourceManager::instance().set_loader(std::make_shared<ResourceLoaderWrapper>(true));
    ResourceManager::instance().set_isAutoUnloadUnused(false);
    ABUnloadManager::instance().set_defaultUnloadMode(EnumABUnloadMode::UNLOAD_IMMEDIATELY);
  }
  ~World() {
    Instances::ResetAll();
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path Streaming() const { return dir / "StreamingAssets"; }

  template <class F>
  void StepUntil(F done) {
    while (!done()) {
      app->Step(0.016f);
      if (!done()) std::this_thread::yield();
    }
  }
};

void BM_LoadAssetChain(benchmark::State& state) {
  World w;
  const bool warm = state.range(0) == 1;
  auto& rm = ResourceManager::instance();
  auto& refs = ABRefManager::instance();
  if (warm) {
    auto h = rm.LoadABAsync("chain/b10");
    w.StepUntil([&] { return h->isDone(); });
  }
  for (auto _ : state) {
    auto h = rm.LoadAssetAsync("chain/b10", "A");
    w.StepUntil([&] { return h->isDone(); });
    if (!h->asset()) state.SkipWithError("no asset");
    refs.DecAssetRef("chain/b10", "A");
  }
  state.SetLabel(warm ? "warm" : "cold");
}
BENCHMARK(BM_LoadAssetChain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_HoldRelease(benchmark::State& state) {
  World w;
  auto& refs = ABRefManager::instance();
  refs.AddABRef("ui");  // the bundle stays held: only the counting is measured
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("asset_" + std::to_string(i));
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      const std::string& n = names[static_cast<std::size_t>(i % 1000)];
      refs.AddABAssetRef("ui", n);
      refs.DecAssetRef("ui", n);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HoldRelease)->Unit(benchmark::kMillisecond);

void BM_MapIncrementPeer(benchmark::State& state) {
  std::unordered_map<std::string, int> counts;
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("asset_" + std::to_string(i));
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      const std::string& n = names[static_cast<std::size_t>(i % 1000)];
      ++counts[n];
      if (--counts[n] == 0) counts.erase(n);
    }
    benchmark::DoNotOptimize(counts.size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MapIncrementPeer)->Unit(benchmark::kMillisecond);

void BM_InstantiateTemplates(benchmark::State& state) {
  World w;
  auto& rm = ResourceManager::instance();
  const bool peer = state.range(0) == 1;
  auto tmpl = rm.LoadAsset<engine::GameObject>("ui", "T");  // keeps the bundle open
  std::vector<engine::GameObject*> made(1000);
  for (auto _ : state) {
    for (auto& go : made) go = peer ? engine::Instantiate(*tmpl) : rm.Instantiate("ui", "T");
    state.PauseTiming();
    for (auto* go : made) engine::Object::Destroy(go);
    w.app->Step(0.016f);
    state.ResumeTiming();
  }
  state.SetLabel(peer ? "engine::Instantiate alone" : "through the resource manager");
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_InstantiateTemplates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

fs::path BigBundle(World& w) {
  fs::path file = w.Streaming() / "big";
  if (fs::exists(file)) return file;
  std::string bytes(50u << 20, '\0');
  std::mt19937_64 rng(42);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t v = rng();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  engine::BundleWriter b("big");
  b.Add("Blob", "TextAsset", std::move(bytes), "assets/blob.bytes", false);
  b.Write(file);
  return file;
}

void BM_OpenAndRead50MiB(benchmark::State& state) {
  World w;
  fs::path file = BigBundle(w);
  for (auto _ : state) {
    auto open = engine::AssetBundle::LoadFromFileAsync(file, "big");
    w.StepUntil([&] { return open->isDone(); });
    auto bundle = open->assetBundle();
    auto all = bundle->LoadAllAssetsAsync();
    w.StepUntil([&] { return all->isDone(); });
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(all->asset());
    if (!text || text->size() != (50u << 20)) state.SkipWithError("not read");
    bundle->Unload(true);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_OpenAndRead50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cat50MiBPeer(benchmark::State& state) {
  World w;
  fs::path file = BigBundle(w);
  const std::string cmd = "cat '" + file.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_Cat50MiBPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
