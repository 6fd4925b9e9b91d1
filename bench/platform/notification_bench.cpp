// A rewarded-video notification from the platform's message queue to the
// script callback (JSON parse and dispatch included), beside a bare post
// through the same delivery queue.
#include <benchmark/benchmark.h>

#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/runtime/application.h"
#include "engine/runtime/platform_messages.h"
#include "host/platform/kestrune.h"
#include "host/platform/sdk_wrappers.h"

namespace {

// Each iteration of either benchmark queues 100 items and then drains them on the same thread, so
// the queue starts every iteration empty and the timing covers both posting and running. Items are
// counted per message, so the gap between the two rates is what the notification path adds to a
// bare callback.
constexpr int kBatch = 100;

void BM_DeliveryPost(benchmark::State& state) {
  engine::ProcessReset::ResetAll();
  engine::Application app;
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) app.delivery().Post([&n] { ++n; });
    app.delivery().Drain();
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DeliveryPost);

void BM_RewardedVideoNotification(benchmark::State& state) {
  engine::ProcessReset::ResetAll();
  // Discards log output, so writing it is not part of the measured time.
  engine::Log::SetSink([](engine::LogType, std::string_view, std::string_view) {});
  engine::Application app;
  KestruneAndroid::Initialize();
  auto& ads = gameplay::AdvertisingSDK::GetInstance();
  ads.Init();
  int n = 0;
  ads.callBackDelegate = [&n](std::string, std::string) { ++n; };
  // Built once outside the loop: the timed part parses this text but doesn't pay for composing it.
  const std::string text = R"({"eventType":"ad_video_reward","msg":"reward_video"})";
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) engine::PlatformMessages::SendMessage("Kestrune", "NotifyRewardVideoAD", text);
    app.delivery().Drain();
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * kBatch);
  engine::ProcessReset::ResetAll();
}
BENCHMARK(BM_RewardedVideoNotification);

}  // namespace
