// Per-frame and per-call costs of the framework's diagnostics: the action
// time recorder with a behaviour tree's worth of node names, and one
// formatted LogSystem line beside snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/application.h"
#include "host/core/action_time_recorder.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"

namespace {

std::vector<std::string> NodeNames(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("BTAction_Node_" + std::to_string(i));
  return names;
}

// One frame: the engine step alone, the limit the recorder is compared with.
void BM_FrameStepOnly(benchmark::State& state) {
  ostrel::Instances::ResetAll();
  engine::Application app;
  for (auto _ : state) app.Step(1.0f / 60.0f);
}
BENCHMARK(BM_FrameStepOnly);

// One frame with 50 named actions recorded (below the report threshold).
void BM_ActionTimeRecorderFrame(benchmark::State& state) {
  ostrel::Instances::ResetAll();
  engine::Application app;
  const auto names = NodeNames(static_cast<int>(state.range(0)));
  ostrel::ActionTimeRecorder recorder(1.0e9f);
  for (auto _ : state) {
    app.Step(1.0f / 60.0f);
    for (const auto& n : names) recorder.Add(n, 0.01f);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ActionTimeRecorderFrame)->Arg(50);

class NullLogger : public ostrel::ILogger {
 public:
  void Log(std::string_view m) override { benchmark::DoNotOptimize(m.data()); }
  void Log(ostrel::LogLvl, std::string_view m) override { benchmark::DoNotOptimize(m.data()); }
};

void BM_LogSystemInfoFormatted(benchmark::State& state) {
  ostrel::LogSystem::SetLogger(std::make_shared<NullLogger>());
  int i = 0;
  for (auto _ : state) {
    ostrel::LogSystem::Info("load {0} took {1:f0}ms ({2})", "config/Items", 12.5 + i, i);
    ++i;
  }
  ostrel::Instances::ResetAll();
}
BENCHMARK(BM_LogSystemInfoFormatted);

void BM_SnprintfLine(benchmark::State& state) {
  char buf[128];
  int i = 0;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "[Info]:load %s took %.0fms (%d)", "config/Items", 12.5 + i, i);
    ++i;
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_SnprintfLine);

}  // namespace
