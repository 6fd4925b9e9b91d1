// The TCP client against the test game server, beside a plain blocking
// socket client talking to the same server (the limit): round trips of
// 1 KiB frames with the main thread ticking as fast as it can, and the
// one-way throughput of 64 KiB frames, of empty frames and of a flood of
// small frames from the server.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "bench/counting_new.h"
#include "engine/runtime/application.h"
#include "host/core/log_system.h"
#include "host/core/tick_manager.h"
#include "host/net/frame_codec.h"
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
  // Both overloads drop the text, so a log call costs only what its caller spends before reaching
  // here.
  void Log(std::string_view) override {}
  void Log(ostrel::LogLvl, std::string_view) override {}
};

// The client hands its notices to the running application's delivery step.
engine::Application& App() {
  static engine::Application app;
  return app;
}

void Quiet() {
  App();
  ostrel::LogSystem::SetLogger(std::make_shared<QuietLogger>());
}

// A frame as the game runs it, as fast as the main thread goes.
void Frame() {
  App().Step(1.0f / 60.0f);
  ostrel::TickManager::instance().Tick();
}

// Sorts the samples in place and picks by index: 1,000 samples give us[500] and us[990], a single
// one gives us[0] for both. The early return keeps an empty vector from being indexed.
void ReportLatency(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Streams 64 KiB frames until the client goes away.
void Stream(GamePeer& p) {
  // The receive benchmarks count 65536 bytes a frame: this content plus 4 bytes around it. It is
  // built once, so the server only writes inside the loop.
  const Bytes frame = GameFrame(7, Pattern(65532));
  while (p.Write(frame)) {
  }
}

// Returns only once the connection is up. The flag is set by the callback, so the wait has to keep
// ticking; after five seconds without a connection it throws.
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
  // TCP_NODELAY turns off Nagle's algorithm, which could hold back a small segment until earlier
  // data is acknowledged and so distort the round trips.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Address and port both go into the structure in network byte order.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  return fd;
}

// Owns the socket and closes it on destruction. It wraps the socket in the GamePeer type the
// server's handlers use, so both ends read and write frames with the same code.
class PlainClient {
 public:
  explicit PlainClient(int port) : fd_(Dial(port)), peer_(fd_) {}
  ~PlainClient() { ::close(fd_); }
  GamePeer& peer() { return peer_; }

 private:
  // Must stay declared before peer_, which is built from it: members are initialized in
  // declaration order.
  int fd_;
  GamePeer peer_;
};

void BM_SocketClientRoundTrip1K(benchmark::State& state) {
  Quiet();
  TestGameServer server([](GamePeer& p) { p.Echo(); });
  SocketClient client;
  std::size_t received = 0;
  // Only counts arrivals; the loop below compares the count and does not check the content.
  client.onReceiveMsg.Add([&received](std::uint16_t, const Bytes&) { ++received; });
  ConnectClient(client, server.port());
  const Bytes content = Pattern(1024);
  std::vector<double> us;
  // Room for 1,048,576 samples, so up to that many the vector does not reallocate during the run.
  us.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Keeps one message in flight: with 41 received, the loop sends one and ticks until the count
    // is 42.
    const std::size_t want = received + 1;
    client.SendMessage(1, content);
    while (received < want) Frame();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
  ReportLatency(state, us);
  client.Close();
  // This last tick runs while the client and the counter its handler refers to still exist.
  Frame();
}
// Wall-clock time is used because a round trip also includes the server's work and the socket,
// which this thread's CPU time would leave out.
BENCHMARK(BM_SocketClientRoundTrip1K)->UseRealTime()->MinTime(2.0);

void BM_PlainBlockingRoundTrip1K(benchmark::State& state) {
  TestGameServer server([](GamePeer& p) { p.Echo(); });
  // Declared after the server, so it is destroyed first and its socket closes before the server
  // goes.
  PlainClient plain(server.port());
  const Bytes frame = GameFrame(1, Pattern(1024));
  std::vector<double> us;
  us.reserve(1 << 20);
  std::uint16_t id = 0;
  Bytes content;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // A failed write skips the read, which would otherwise wait for an echo of a frame that was
    // not sent.
    if (!plain.peer().Write(frame) || !plain.peer().ReadFrame(id, content)) {
      state.SkipWithError("echo failed");
      // SkipWithError only marks the run as failed; leaving the loop is up to the code.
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
  bool lost = false;
  client.onReceiveMsg.Add([&frames](std::uint16_t, const Bytes&) { ++frames; });
  client.onDisconnected.Add([&lost](std::int32_t, const std::string&) { lost = true; });
  // The transport's throughput: room for what a frame's pause lets pile up,
  // and no cap on the messages a frame delivers.
  client.set_receiveBufferLimit(std::size_t(256) << 20);
  client.set_maxReceivePerFrame(std::size_t(1) << 20);
  ConnectClient(client, server.port());
  for (auto _ : state) {
    const std::size_t want = frames + 1;
    while (frames < want && !lost) Frame();
    if (lost) {
      // The server outran the game past the receive limit.
      state.SkipWithError("disconnected: the receive limit was reached");
      break;
    }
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
    // Blocks until a frame has been read, so no ticking is needed here.
    if (!plain.peer().ReadFrame(id, content)) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
  ::shutdown(plain.peer().fd(), SHUT_RDWR);
}
BENCHMARK(BM_PlainBlockingReceive64K)->UseRealTime()->MinTime(2.0);

// Answers every frame with 1024 empty frames in one write: the cost per
// frame of the receive path (cutting, hand-off, delivery), paced by the
// client so no backlog builds up.
constexpr int kBurst = 1024;
void AnswerWithEmptyFrames(GamePeer& p) {
  Bytes burst;
  for (int i = 0; i < kBurst; ++i) {
    const Bytes f = GameFrame(static_cast<std::uint16_t>(i), {});
    burst.insert(burst.end(), f.begin(), f.end());
  }
  std::uint16_t id = 0;
  Bytes content;
  while (p.ReadFrame(id, content) && p.Write(burst)) {
  }
}

void BM_SocketClientReceiveEmptyFrames(benchmark::State& state) {
  Quiet();
  TestGameServer server(AnswerWithEmptyFrames);
  SocketClient client;
  std::size_t frames = 0;
  client.onReceiveMsg.Add([&frames](std::uint16_t, const Bytes&) { ++frames; });
  client.set_maxReceivePerFrame(kBurst);
  ConnectClient(client, server.port());
  for (auto _ : state) {
    const std::size_t want = frames + kBurst;
    client.SendMessage(1, Bytes{});
    while (frames < want) Frame();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBurst);
  client.Close();
  Frame();
}
BENCHMARK(BM_SocketClientReceiveEmptyFrames)->UseRealTime()->MinTime(2.0);

void BM_PlainBlockingReceiveEmptyFrames(benchmark::State& state) {
  TestGameServer server(AnswerWithEmptyFrames);
  PlainClient plain(server.port());
  std::uint16_t id = 0;
  Bytes content;
  const Bytes request = GameFrame(1, {});
  for (auto _ : state) {
    if (!plain.peer().Write(request)) {
      state.SkipWithError("write failed");
      break;
    }
    for (int i = 0; i < kBurst; ++i)
      if (!plain.peer().ReadFrame(id, content)) {
        state.SkipWithError("read failed");
        break;
      }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBurst);
  ::shutdown(plain.peer().fd(), SHUT_RDWR);
}
BENCHMARK(BM_PlainBlockingReceiveEmptyFrames)->UseRealTime()->MinTime(2.0);

// 100,000 small frames (8 bytes of content) in one go, answering each
// request: the receive path as a flood of chat or state messages sees it,
// with the main loop stepping flat out and the default per-frame limit.
constexpr int kSmallFrames = 100000;
constexpr std::size_t kSmallContent = 8;
void AnswerWithSmallFrames(GamePeer& p) {
  Bytes flood;
  flood.reserve(kSmallFrames * (4 + kSmallContent));
  for (int i = 0; i < kSmallFrames; ++i) {
    const Bytes f = GameFrame(static_cast<std::uint16_t>(i), Pattern(kSmallContent, i));
    flood.insert(flood.end(), f.begin(), f.end());
  }
  std::uint16_t id = 0;
  Bytes content;
  while (p.ReadFrame(id, content) && p.Write(flood)) {
  }
}

void BM_SocketClientReceive100kSmallFrames(benchmark::State& state) {
  Quiet();
  TestGameServer server(AnswerWithSmallFrames);
  SocketClient client;
  std::size_t frames = 0;
  std::size_t bytes = 0;
  client.onReceiveMsg.Add([&](std::uint16_t, const Bytes& b) {
    ++frames;
    bytes += b.size();
  });
  ConnectClient(client, server.port());
  for (auto _ : state) {
    const std::size_t want = frames + kSmallFrames;
    client.SendMessage(1, Bytes{});
    while (frames < want) Frame();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSmallFrames);
  client.Close();
  Frame();
}
BENCHMARK(BM_SocketClientReceive100kSmallFrames)->UseRealTime()->MinTime(1.0);

// The limit: a blocking client that reads 8 KiB at a time and cuts frames
// in place.
class PlainFloodReader {
 public:
  explicit PlainFloodReader(int port) : plain_(port) {}
  GamePeer& peer() { return plain_.peer(); }
  // Asks for one flood and reads it whole; false (the state told) on a failure.
  bool ReadFlood(benchmark::State& state) {
    if (!plain_.peer().Write(request_)) {
      state.SkipWithError("write failed");
      return false;
    }
    int got = 0;
    while (got < kSmallFrames) {
      const ssize_t r = ::recv(plain_.peer().fd(), buf_, sizeof buf_, 0);
      if (r <= 0) {
        state.SkipWithError("read failed");
        return false;
      }
      reader_.Feed(buf_, static_cast<std::size_t>(r), true, [&](std::uint16_t, std::span<const std::uint8_t> c) {
        ++got;
        bytes_ += c.size();
      });
    }
    return true;
  }
  std::size_t bytes() const { return bytes_; }

 private:
  PlainClient plain_;
  const Bytes request_ = GameFrame(1, {});
  ostrel::FrameReader reader_;
  std::uint8_t buf_[SocketClient::MAX_READ];
  std::size_t bytes_ = 0;
};

void BM_PlainBlockingReceive100kSmallFrames(benchmark::State& state) {
  TestGameServer server(AnswerWithSmallFrames);
  PlainFloodReader plain(server.port());
  for (auto _ : state)
    if (!plain.ReadFlood(state)) break;
  benchmark::DoNotOptimize(plain.bytes());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSmallFrames);
  ::shutdown(plain.peer().fd(), SHUT_RDWR);
}
BENCHMARK(BM_PlainBlockingReceive100kSmallFrames)->UseRealTime()->MinTime(1.0);

// Both sides in one run: each iteration times one flood through the client
// and one through the plain client, one after the other, on the same server,
// so a busy machine weighs on both alike. The ratio is of the totals.
void BM_Receive100kSmallFramesInterleaved(benchmark::State& state) {
  Quiet();
  TestGameServer server(AnswerWithSmallFrames);
  SocketClient client;
  std::size_t frames = 0;
  std::size_t bytes = 0;
  client.onReceiveMsg.Add([&](std::uint16_t, const Bytes& b) {
    ++frames;
    bytes += b.size();
  });
  ConnectClient(client, server.port());
  PlainFloodReader plain(server.port());
  double project_ns = 0, reference_ns = 0;
  long allocations = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const long before = benchsupport::g_allocations.load(std::memory_order_relaxed);
    const std::size_t want = frames + kSmallFrames;
    client.SendMessage(1, Bytes{});
    while (frames < want) Frame();
    allocations += benchsupport::g_allocations.load(std::memory_order_relaxed) - before;
    const auto t1 = Clock::now();
    if (!plain.ReadFlood(state)) break;
    const auto t2 = Clock::now();
    project_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    reference_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(bytes);
  benchmark::DoNotOptimize(plain.bytes());
  const double n = static_cast<double>(state.iterations());
  state.counters["project_ns"] = project_ns / n;
  state.counters["reference_ns"] = reference_ns / n;
  state.counters["ratio"] = project_ns / reference_ns;
  // Of the whole process while the client receives (the server's thread
  // too): a few a batch, none a frame.
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / (n * kSmallFrames);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSmallFrames);
  ::shutdown(plain.peer().fd(), SHUT_RDWR);
  client.Close();
  Frame();
}
BENCHMARK(BM_Receive100kSmallFramesInterleaved)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
