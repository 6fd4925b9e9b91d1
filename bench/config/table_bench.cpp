// Table parsing beside its limit and its peer.
//  - BM_ParseTable: a 100,000-row table of 20 typed columns into records.
//    Its limit is BM_SplitOnly, which only cuts the same bytes into lines and
//    cells (the least any parser must do); the ratio of their MB/s is the
//    parser's efficiency. BM_MemchrSeparators is the bare floor: memchr
//    finding the separators and keeping nothing.
//  - BM_ThreeTablesOneThread / BM_ThreeTablesWorkers: three such tables one
//    after another, and through MultiThreadConfigParser with three workers
//    beside the caller; the ratio of their times is the speed-up. Measure it
//    on idle cores (taskset -c with four cores nothing else runs on): on a
//    loaded machine the workers wait for their cores and the ratio says
//    more about the load than about the loader.
#include <benchmark/benchmark.h>
#include <malloc.h>
#ifdef OSTREL_MIMALLOC
#include <mimalloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "host/config/config_parser.h"
#include "host/config/multi_thread_config_parser.h"

namespace {

using namespace ostrel;

enum class Rarity { Common, Rare, Epic };
BOOST_DESCRIBE_ENUM(Rarity, Common, Rare, Epic)

struct BenchRow : Config {
  std::optional<std::string> Name;
  std::string KeyName;
  int Level = 0;
  int Cost = 0;
  int Power = 0;
  std::int64_t Exp = 0;
  std::uint32_t Flags = 0;
  float Speed = 0;
  float Range = 0;
  double Rate = 0;
  bool IsUnique = false;
  bool IsHidden = false;
  Rarity Quality = Rarity::Common;
  EInt32 Gold;
  std::string Icon;
  std::vector<int> Drops;
  std::vector<std::string> Tags;
  std::vector<float> Curve;
  WeightTable<int> Rewards;
};
BOOST_DESCRIBE_STRUCT(BenchRow, (Config),
                      (Name, KeyName, Level, Cost, Power, Exp, Flags, Speed, Range, Rate, IsUnique, IsHidden, Quality,
                       Gold, Icon, Drops, Tags, Curve, Rewards))

std::string MakeTable(int rows, int salt) {
  std::string t =
      "ID\tName\tKeyName\tLevel\tCost\tPower\tExp\tFlags\tSpeed\tRange\tRate\tIsUnique\tIsHidden\tQuality\tGold\tIcon\t"
      "Drops\tTags\tCurve\tRewards\n"
      "int\tstring\tstring\tint\tint\tint\tlong\tuint\tfloat\tfloat\tdouble\tbool\tbool\tenum\tint\tstring\t"
      "list&ParseFunc=ParseIntList\tlist&ParseFunc=ParseStringList\tlist&ParseFunc=ParseFloatList\t"
      "weights&ParseFunc=ParseIntWeightTable\n";
  static const char* kRarity[] = {"Common", "Rare", "Epic"};
  for (int i = 1; i <= rows; ++i) {
    int v = i * 7 + salt;
    t += std::to_string(i) + "\titem name " + std::to_string(v) + "\tITEM_" + std::to_string(i) + "\t" +
         std::to_string(v % 100) + "\t" + std::to_string(v % 5000) + "\t" + std::to_string(v % 977) + "\t" +
         std::to_string(std::int64_t(v) * 100003) + "\t0x" + std::to_string(v % 9000 + 1000) + "\t" +
         std::to_string(v % 13) + ".25\t" + std::to_string(v % 31) + ".5\t0.0" + std::to_string(v % 97) + "\t" +
         (i % 2 ? "1" : "0") + "\t" + (i % 3 ? "false" : "True") + "\t" + kRarity[i % 3] + "\t" +
         std::to_string(v % 100000) + "\tatlas/icons*icon_" + std::to_string(v % 400) + "\t" +
         std::to_string(v % 50) + "*" + std::to_string(v % 60) + "*" + std::to_string(v % 70) + "\tfire*melee\t" +
         "0.5*1.25*2\t" + std::to_string(v % 9) + "=10," + std::to_string(v % 11) + "=30\n";
  }
  return t;
}

const std::string& Table(int salt = 0) {
  static std::map<int, std::string> tables;
  auto it = tables.find(salt);
  if (it == tables.end()) it = tables.emplace(salt, MakeTable(100000, salt)).first;
  return it->second;
}

void Quiet() {
  engine::Log::SetSink([](engine::LogType, std::string_view, std::string_view) {});
}

void BM_SplitOnly(benchmark::State& state) {
  const std::string& text = Table();
  std::vector<std::string_view> cells;
  for (auto _ : state) {
    std::size_t lines = 0, bytes = 0;
    ForEachLine(text, [&](std::string_view line) {
      ConfigUtils::Split(line, '\t', cells);
      for (auto c : cells) bytes += c.size();
      ++lines;
    });
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
  state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * 100000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitOnly)->Unit(benchmark::kMillisecond);

// The least of the least: memchr finding every tab and newline, nothing kept.
void BM_MemchrSeparators(benchmark::State& state) {
  const std::string& text = Table();
  for (auto _ : state) {
    std::size_t separators = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* line_end = nl ? nl : end;
      while (const char* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(line_end - p)))) {
        ++separators;
        p = tab + 1;
      }
      ++separators;
      p = line_end + 1;
    }
    benchmark::DoNotOptimize(separators);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_MemchrSeparators)->Unit(benchmark::kMillisecond);

void BM_ParseTable(benchmark::State& state) {
  const std::string& text = Table();
  for (auto _ : state) {
    auto p = std::make_unique<ConfigParser<BenchRow>>();
    p->LoadString(text);
    if (p->GetDatas().size() != 100000) state.SkipWithError("wrong row count");
    state.PauseTiming();  // freeing the records is not parsing
    p.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
  state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * 100000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseTable)->Unit(benchmark::kMillisecond);

class MemoryTables : public MultiThreadConfigParser {
 protected:
  // A view, as a large bundle entry reaches the loader: mapped, not copied.
  std::optional<engine::SharedBytes> LoadTextAsset(const std::string& asset) override {
    const std::string& text = Table(std::stoi(asset));
    return engine::SharedBytes(std::shared_ptr<const void>(&text, [](const void*) {}), text);
  }
};

// A table that notes when its parse began and ended, then drops its records
// on the thread that parsed them. Freed on another thread, they would go back
// to the parsing thread's heap as a list that thread walks, block by block,
// in its next parse: the next iteration's timed parse would pay for this
// one's untimed clean-up, on the workers only (a worker that parsed in the
// last iteration took 40 ms for a table, one that idled 34 ms). Freed where
// they were made, every thread starts each iteration as a first load does.
class TimedTable : public ConfigParser<BenchRow> {
 public:
  using Clock = std::chrono::steady_clock;
  void LoadString(std::string_view content, TextEncoding encode = TextEncoding::UTF8) override {
    start = Clock::now();
    ConfigParser::LoadString(content, encode);
    end = Clock::now();
    rows = GetDatas().size();
    Clear();
  }
  Clock::time_point start, end;
  std::size_t rows = 0;
};

// Both sides time the parses alone: the sum of the three one after another,
// against the span from Begin to the last table's end on the workers.
void BM_ThreeTablesOneThread(benchmark::State& state) {
  for (int s = 0; s < 3; ++s) Table(s);
  for (auto _ : state) {
    TimedTable p[3];
    std::chrono::duration<double> parsing{0};
    for (int s = 0; s < 3; ++s) {
      p[s].LoadString(Table(s));
      parsing += p[s].end - p[s].start;
      if (p[s].rows != 100000) state.SkipWithError("wrong row count");
    }
    state.SetIterationTime(parsing.count());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * 3 * Table().size()));
}
BENCHMARK(BM_ThreeTablesOneThread)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ThreeTablesWorkers(benchmark::State& state) {
  Quiet();
  for (int s = 0; s < 3; ++s) Table(s);
  for (auto _ : state) {
    TimedTable p[3];
    MemoryTables loader;
    const auto begin = TimedTable::Clock::now();
    loader.Begin(3);
    for (int s = 0; s < 3; ++s) loader.Load(p[s], std::to_string(s));
    loader.Complete();
    auto last = begin;
    for (int s = 0; s < 3; ++s) {
      last = std::max(last, p[s].end);
      if (p[s].rows != 100000) state.SkipWithError("wrong row count");
    }
    state.SetIterationTime(std::chrono::duration<double>(last - begin).count());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * 3 * Table().size()));
}
BENCHMARK(BM_ThreeTablesWorkers)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process, in every thread's arena alike, so each
  // iteration parses into warm memory whichever thread it runs on; otherwise
  // the workers' arenas give pages back and fault them in again every time
  // while the main arena keeps its own.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
#ifdef OSTREL_MIMALLOC
  // The same for the programs' allocator: freed pages stay committed. The
  // delays, not the on/off switch, since blocks allocated before main()
  // (the runtime's own) already fixed that switch for theirs.
  mi_option_set(mi_option_decommit_delay, 1L << 30);
  mi_option_set(mi_option_segment_decommit_delay, 1L << 30);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
