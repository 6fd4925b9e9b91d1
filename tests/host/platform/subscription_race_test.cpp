// Subscribing to the bridge's events from other threads while the main
// thread delivers notifications (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/runtime/platform_messages.h"
#include "host/platform/kestrune.h"
#include "tests/host/platform/platform_fixture.h"

namespace ostrel {
namespace {

class Subscriptions : public testing::PlatformTest {};

TEST_F(Subscriptions, FourThreadsSubscribeWhileTheMainThreadDelivers) {
  KestruneAndroid::Initialize();
  using Handler = KestruneManager::SdkEvent::Handler;
  auto& event = KestruneManager::RewardVideoADEvent();
  const auto mainThread = std::this_thread::get_id();
  std::atomic<int> offMain{0};
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
  auto handler = [&](const std::string&) {
    if (std::this_thread::get_id() != mainThread) offMain++;
    calls++;
  };
  // Each thread keeps one handler of its own at the end.
  int keys[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i) {
        const Handler h = Handler::Keyed(&keys[t], handler);
        event.Add(h);
        event.Remove(h);
      }
      event.Add(Handler::Keyed(&keys[t], handler));
    });
  std::thread sender([&] {
    // Messages may come from any thread.
    for (int i = 0; i < 1000; ++i) engine::PlatformMessages::SendMessage(app->deliveryQueue(), "Kestrune", "NotifyRewardVideoAD", "{}");
    done = true;
  });
  while (!done || app->delivery().pending() > 0) app->Step(1.0f / 60.0f);
  for (auto& t : threads) t.join();
  sender.join();
  EXPECT_EQ(event.size(), 4u);
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(event.Contains(Handler::Keyed(&keys[t], handler)));
  EXPECT_EQ(offMain.load(), 0);
  const int before = calls.load();
  engine::PlatformMessages::SendMessage("Kestrune", "NotifyRewardVideoAD", "{}");
  Frames(1);
  EXPECT_EQ(calls.load(), before + 4);
}

}  // namespace
}  // namespace ostrel
