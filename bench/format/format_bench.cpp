// The composite formatter on log-message shapes, beside the C library
// producing the same text: std::snprintf for "{0} {1} {2:f2}" and alignment,
// strftime + snprintf for a millisecond time stamp. Every run first checks
// that both sides print the same bytes, and counts our heap allocations per
// call (the result string should be the only one).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "engine/base/date_time.h"
#include "engine/base/format.h"

#include "bench/counting_new.h"

using benchsupport::g_allocations;

namespace {

const std::string kName = "bundle/ui/mainpanel";
constexpr int kLevel = 4217;
constexpr double kSeconds = 12.34567;

std::string OursLog() {
  return engine::Format("loaded {0} ({1} bytes) in {2:f2} ms", kName, kLevel, kSeconds);
}
std::string PeerLog() {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, "loaded %s (%d bytes) in %.2f ms", kName.c_str(), kLevel, kSeconds);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string OursAligned() { return engine::Format("{0,-20}|{1,8}|{2:f2}", kName, kLevel, kSeconds); }
std::string PeerAligned() {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, "%-20s|%8d|%.2f", kName.c_str(), kLevel, kSeconds);
  return std::string(buf, static_cast<std::size_t>(n));
}

// 2024-02-29 13:05:09.042 UTC, split once for both sides.
const engine::DateTime kStamp = engine::DateTime::FromFields(2024, 2, 29, 13, 5, 9, 42);
std::tm StampTm() {
  std::tm tm{};
  tm.tm_year = kStamp.year - 1900;
  tm.tm_mon = kStamp.month - 1;
  tm.tm_mday = kStamp.day;
  tm.tm_hour = kStamp.hour;
  tm.tm_min = kStamp.minute;
  tm.tm_sec = kStamp.second;
  tm.tm_wday = kStamp.dayOfWeek;
  tm.tm_yday = kStamp.dayOfYear - 1;
  return tm;
}
const std::tm kStampTm = StampTm();

std::string OursStamp() { return engine::FormatDateTime(kStamp, "yyyy-MM-dd HH:mm:ss.fff"); }
std::string PeerStamp() {
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &kStampTm);
  n += static_cast<std::size_t>(std::snprintf(buf + n, sizeof buf - n, ".%03d", kStamp.millisecond));
  return std::string(buf, n);
}

// Each iteration times a batch of ours and a batch of the peer's under the
// same conditions (the machine may be busy); the ratio is of the totals.
template <std::string (*Ours)(), std::string (*Peer)()>
void Pair(benchmark::State& state) {
  if (Ours() != Peer()) {
    state.SkipWithError(("texts differ: \"" + Ours() + "\" vs \"" + Peer() + "\"").c_str());
    return;
  }
  constexpr int kBatch = 64;
  using Clock = std::chrono::steady_clock;
  double ours_ns = 0, peer_ns = 0;
  long ours_allocs = 0;
  for (auto _ : state) {
    const long a0 = g_allocations.load(std::memory_order_relaxed);
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::string s = Ours();
      benchmark::DoNotOptimize(s.data());
    }
    const auto t1 = Clock::now();
    ours_allocs += g_allocations.load(std::memory_order_relaxed) - a0;
    for (int i = 0; i < kBatch; ++i) {
      std::string s = Peer();
      benchmark::DoNotOptimize(s.data());
    }
    const auto t2 = Clock::now();
    ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    peer_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double calls = double(state.iterations()) * kBatch;
  state.counters["ours_ns"] = ours_ns / calls;
  state.counters["peer_ns"] = peer_ns / calls;
  state.counters["ratio"] = ours_ns / peer_ns;
  state.counters["allocs/call"] = double(ours_allocs) / calls;
}

// "{0} {1} {2:f2}" beside "%s %d %.2f".
void BM_LogMessage(benchmark::State& state) { Pair<OursLog, PeerLog>(state); }
// "{0,-20}|{1,8}|{2:f2}" beside "%-20s|%8d|%.2f".
void BM_AlignedColumns(benchmark::State& state) { Pair<OursAligned, PeerAligned>(state); }
// FormatDateTime "yyyy-MM-dd HH:mm:ss.fff" beside strftime + snprintf.
void BM_TimeStamp(benchmark::State& state) { Pair<OursStamp, PeerStamp>(state); }

BENCHMARK(BM_LogMessage);
BENCHMARK(BM_AlignedColumns);
BENCHMARK(BM_TimeStamp);

}  // namespace

BENCHMARK_MAIN();
