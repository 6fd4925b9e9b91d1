// A language switch with 1,000 localized labels on screen, beside setting
// the same 1,000 labels directly, and the switch's two halves apart: the
// text table load and the labels' refresh.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/assets/resources.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/ui/text.h"
#include "host/localization/local_components.h"
#include "host/localization/localization.h"

namespace {

// Measures how long localized labels take to follow a language switch, against writing the same
// number of texts straight into the labels. The benchmarks share one static scene, built on first
// use, which writes two language tables to a temporary folder, loads them and creates the labels.
// Each benchmark asks for the scene before its timed loop, so that setup is not counted. They all
// change the same labels, so one benchmark starts with the texts the one before it left.
constexpr int kTexts = 1000;

std::string Key(int i) { return "KEY_" + std::to_string(i); }
// The placeholder stays in the table text for the label's argument to fill: Text("A", 3) gives "A
// text number 3 {0}".
std::string Text(const std::string& lang, int i) { return lang + " text number " + std::to_string(i) + " {0}"; }

struct Scene {
  Scene() {
    dir = std::filesystem::temp_directory_path() / ("ostrel-l10n-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "InitConfig");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before LoadLanguages reads it.
    std::ofstream(dir / "InitConfig" / "LanguageConfig.txt")
        << "ID\tKey\tName\tIndex\tTextPath\tTextFile\tFontPath\tFontFile\tForSystemLanguages\n"
           "id\tkey\tname\tindex\tpath\tfile\tfpath\tfont\tlangs&ParseFunc=ParseIntList-*\n"
           "1\tA\tA\t0\tInitConfig\tText_A\t\t\t\n2\tB\tB\t1\tInitConfig\tText_B\t\t\t\n";
    for (const char* lang : {"A", "B"}) {
      std::ofstream t(dir / "InitConfig" / (std::string("Text_") + lang + ".txt"));
      t << "ID\tKeyName\tText\nid\tkey\ttext\n";
      // Row ids start at 1 and keys at 0, so i = 0 writes id 1 with KEY_0.
      for (int i = 0; i < kTexts; ++i) t << i + 1 << "\t" << Key(i) << "\t" << Text(lang, i) << "\n";
    }
    // LoadLanguages is given only the folder name InitConfig, so the root has to point at dir
    // first.
    engine::Resources::SetRoot(dir);
    engine::Log::SetMinimum(engine::LogType::Error);
    auto& loc = ostrel::Localization::instance();
    loc.isAutoSave = false;
    loc.set_saver(nullptr);
    loc.LoadLanguages("InitConfig", "LanguageConfig", std::make_shared<ostrel::ResourcesLocalWrap>());
    for (int i = 0; i < kTexts; ++i) {
      engine::GameObject* go = engine::GameObject::Create("Label");
      labels.push_back(go->AddComponent<engine::Text>());
      auto* lt = go->AddComponent<ostrel::LocalText>();
      lt->Format(Key(i), {std::int64_t{i}});
    }
    // One frame passes here, so what the new components do in it stays out of the timed loops.
    app.Step(0.016f);
    // The language letter picks the array: 'A' - 'A' is 0 and 'B' - 'A' is 1.
    for (const char* lang : {"A", "B"})
      for (int i = 0; i < kTexts; ++i) direct[lang[0] - 'A'].push_back(Text(lang, i));
  }
  ~Scene() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Declared first, so it exists before the constructor body creates game objects.
  engine::Application app;
  std::filesystem::path dir;
  std::vector<engine::Text*> labels;
  std::vector<std::string> direct[2];
};

Scene& TheScene() {
  static Scene s;
  return s;
}

// Table load, then every label reformatted and set.
void BM_LanguageSwitch1000Texts(benchmark::State& state) {
  Scene& s = TheScene();
  auto& loc = ostrel::Localization::instance();
  bool b = true;
  for (auto _ : state) {
    // Goes to B, then A, then B again, so no two passes in a row ask for the same language.
    loc.ChangeLanguage(b ? "B" : "A");
    b = !b;
  }
  benchmark::DoNotOptimize(s.labels.front()->text);
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_LanguageSwitch1000Texts)->Unit(benchmark::kMicrosecond);

// The refresh half: the labels told of a change without a table load.
void BM_Refresh1000Texts(benchmark::State& state) {
  // The loop uses only loc, but this call is needed: it builds the labels if no earlier benchmark
  // did.
  Scene& s = TheScene();
  auto& loc = ostrel::Localization::instance();
  for (auto _ : state) loc.Notify(0);
  benchmark::DoNotOptimize(s.labels.front()->text);
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_Refresh1000Texts)->Unit(benchmark::kMicrosecond);

// The peer: the same 1,000 labels set directly from texts already at hand.
void BM_Set1000TextsDirectly(benchmark::State& state) {
  Scene& s = TheScene();
  int which = 0;
  for (auto _ : state) {
    // A reference, so copying 1,000 strings is not part of the timing.
    const auto& texts = s.direct[which];
    for (int i = 0; i < kTexts; ++i) s.labels[i]->SetText(texts[i]);
    which ^= 1;
  }
  benchmark::DoNotOptimize(s.labels.front()->text);
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_Set1000TextsDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
