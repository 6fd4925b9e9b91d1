// Reading a bundle index of many entries and looking bundles up in it, beside
// a plain getline-and-split into a hash map (no checks) as the peer.
//
//   BM_IndexParse/N     ABIndexInfo::ParseText of N entries (paths and digests checked)
//   BM_GetlineSplitPeer/N  std::getline, split at "|", unordered_map insert
//   BM_IndexHas/N       ABIndexInfo::Has for every entry of an index of N
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/update/ab_index_info.h"

namespace {

using ostrel::ABFileInfo;
using ostrel::ABIndexInfo;

std::vector<ABFileInfo> Entries(int n) {
  std::vector<ABFileInfo> out;
  out.reserve(static_cast<std::size_t>(n));
  char md5[33];
  for (int i = 0; i < n; ++i) {
    std::snprintf(md5, sizeof md5, "%08x%08x%08x%08x", i, i * 7, i * 13, i * 31);
    out.emplace_back("ui/panel_" + std::to_string(i / 100) + "/bundle_" + std::to_string(i) + ".ab", md5,
                     1000 + i);
  }
  return out;
}

void BM_IndexParse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = ABIndexInfo::ToText("1.2.3", Entries(n));
  for (auto _ : state) {
    ABIndexInfo index;
    index.ParseText(text);
    benchmark::DoNotOptimize(index.abFiles().size());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_IndexParse)->Arg(1000)->Arg(20000);

void BM_GetlineSplitPeer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = ABIndexInfo::ToText("1.2.3", Entries(n));
  for (auto _ : state) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::unordered_map<std::string, ABFileInfo> map;
    while (std::getline(in, line)) {
      const auto a = line.find('|');
      const auto b = line.find('|', a + 1);
      ABFileInfo e(line.substr(0, a), line.substr(a + 1, b - a - 1), std::stoll(line.substr(b + 1)));
      map.emplace(e.file_path, std::move(e));
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_GetlineSplitPeer)->Arg(1000)->Arg(20000);

void BM_IndexHas(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto entries = Entries(n);
  ABIndexInfo index;
  index.ParseText(ABIndexInfo::ToText("1.2.3", entries));
  for (auto _ : state) {
    int found = 0;
    for (const auto& e : entries) found += index.Has(e) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IndexHas)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
