// The TCP client against the test game server, beside a plain blocking
// socket client talking to the same server (the limit): round trips of
// 1 KiB frames with the main thread ticking as fast as it can, and the
// one-way throughput of 64 KiB frames from the server.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/runtime/application.h"
#include "host/core/log_system.h"
#include "host/core/tick_manager.h"
#include "host/net/socket_client.h"
#include "tests/host/net/test_game_server.h"

namespace {

using ostrel::SocketClient;
using ostrel::testing::Bytes;
using ostrel::testing::GameFrame;
using ostrel::testing::GamePeer;
using ostrel::testing::Pattern;
using ostrel::testing::TestGameServer;
using Clock = std::chrono::steady_clock;

// SendMessage logs every message at info level; the benchmark measures the
// transport, not the console.
class QuietLogger : public ostrel::ILogger {
 public:
  void Log(std::string_view) override {}
  void Log(ostrel::LogLvl, std::string_view) override {}
};



// The client's events reach the main thread through the application's
// delivery step; the main thread steps frames as fast as it goes.
engine::Application& App() {
  static engine::Application app;
  return app;
}

void Frame() {
  App().Step(0);
  ostrel::TickManager::instance().Tick();
}

// Before a client is made: it finds its delivery queue through the running
// application.
void Quiet() {
  ostrel::LogSystem::SetLogger(std::make_shared<QuietLogger>());
  App();
}

void ReportLatency(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Streams 64 KiB frames until the client goes away.
void Stream(GamePeer& p) {
  const Bytes frame = GameFrame(7, Pattern(65532));
  while (p.Write(frame)) {
  }
}

void ConnectClient(SocketClient& client, int port) {
  bool connected = false;
  client.onConnected.Add([&connected] { connected = true; });
  client.ConnectServer("127.0.0.1", port);
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!connected && Clock::now() < end) Frame();
  if (!connected) throw std::runtime_error("no connection to the test server");
}

// A plain blocking client on its own socket.
int Dial(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  return fd;
}

class PlainClient {
 public:
  explicit PlainClient(int port) : fd_(Dial(port)), peer_(fd_) {}
  ~PlainClient() { ::close(fd_); }
  GamePeer& peer() { return peer_; }

 private:
  int fd_;
  GamePeer peer_;
};

void BM_SocketClientRoundTrip1K(benchmark::State& state) {
  Quiet();
  TestGameServer server([](GamePeer& p) { p.Echo(); });
  SocketClient client;
  std::size_t received = 0;
  client.onReceiveMsg.Add([&received](std::uint16_t, const Bytes&) { ++received; });
  ConnectClient(client, server.port());
  const Bytes content = Pattern(1024);
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::size_t want = received + 1;
    client.SendMessage(1, content);
    while (received < want) Frame();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
  ReportLatency(state, us);
  client.Close();
  Frame();
}
BENCHMARK(BM_SocketClientRoundTrip1K)->UseRealTime()->MinTime(2.0);

void BM_PlainBlockingRoundTrip1K(benchmark::State& state) {
  TestGameServer server([](GamePeer& p) { p.Echo(); });
  PlainClient plain(server.port());
  const Bytes frame = GameFrame(1, Pattern(1024));
  std::vector<double> us;
  us.reserve(1 << 20);
  std::uint16_t id = 0;
  Bytes content;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!plain.peer().Write(frame) || !plain.peer().ReadFrame(id, content)) {
      state.SkipWithError("echo failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
  ReportLatency(state, us);
}
BENCHMARK(BM_PlainBlockingRoundTrip1K)->UseRealTime()->MinTime(2.0);

void BM_SocketClientReceive64K(benchmark::State& state) {
  Quiet();
  TestGameServer server(Stream);
  SocketClient client;
  std::size_t frames = 0;
  client.onReceiveMsg.Add([&frames](std::uint16_t, const Bytes&) { ++frames; });
  ConnectClient(client, server.port());
  for (auto _ : state) {
    const std::size_t want = frames + 1;
    while (frames < want) Frame();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
  client.Close();
  Frame();
}
BENCHMARK(BM_SocketClientReceive64K)->UseRealTime()->MinTime(2.0);

void BM_PlainBlockingReceive64K(benchmark::State& state) {
  TestGameServer server(Stream);
  PlainClient plain(server.port());
  std::uint16_t id = 0;
  Bytes content;
  for (auto _ : state) {
    if (!plain.peer().ReadFrame(id, content)) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
  ::shutdown(plain.peer().fd(), SHUT_RDWR);
}
BENCHMARK(BM_PlainBlockingReceive64K)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
