// Signed content: checking the signatures of a 20,000-entry index and its
// digest list, and the SHA-256 pass over a 100 MiB bundle beside the MD5 pass
// the driver makes anyway.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "host/crypto/content_signing.h"
#include "host/crypto/md5_stream.h"
#include "host/update/ab_index_info.h"
#include "host/update/signed_index.h"

namespace {

using namespace ostrel;

struct Signed {
  // Each signature covers the exact bytes of its text, so index and list must not change once they
  // are signed.
  std::string index, indexSig, list, listSig, pub;
  ABIndexInfo parsed;
};

// Built on the first call and kept for the process. Key generation, 20,000 hashes and two
// signatures stay outside the timed loops, and the check and the parse work on the same text.
const Signed& SignedIndexOf20k() {
  static const Signed s = [] {
    Signed out;
    const Ed25519KeyPair key = ContentSigning::Generate();
    std::vector<ABFileInfo> entries;
    std::vector<std::pair<std::string, std::string>> shas;
    for (int i = 0; i < 20000; ++i) {
      const std::string path = "levels/chapter" + std::to_string(i / 100) + "/stage" + std::to_string(i) + ".ab";
      const std::string seed = std::to_string(i);
      // The digest only has to have the right shape: 32 copies of one letter from 'a' to 'f'.
      // Entry 8 gets 32 times 'c' (8 % 6 = 2) and the size 100008.
      entries.emplace_back(path, std::string(32, 'a' + i % 6), 100000 + i);
      // Uses the same path string as the entry above, so the index and the digest list name the
      // same files in the same order.
      shas.emplace_back(path, Sha256Stream::Of(AsBytes(seed)));
    }
    out.index = ABIndexInfo::ToText("1.2.3", entries);
    out.list = SignedIndex::DigestListText("1.2.3", shas);
    out.indexSig = std::string(AsText(ContentSigning::Sign(key.privatePem, AsBytes(out.index))));
    out.listSig = std::string(AsText(ContentSigning::Sign(key.privatePem, AsBytes(out.list))));
    out.pub = key.publicPem;
    out.parsed.ParseText(out.index);
    return out;
  }();
  return s;
}

void BM_CheckSignedIndex20k(benchmark::State& state) {
  const Signed& s = SignedIndexOf20k();
  std::unordered_map<std::string, std::string> sha;
  for (auto _ : state) {
    // Made inside the loop, so the cost of setting up a verifier from the public key counts in
    // each pass.
    ContentVerifier verifier(s.pub);
    const std::string problem = SignedIndex::Check(verifier, s.index, s.indexSig, s.list, s.listSig, s.parsed, sha);
    // An empty string means the check passed; other text becomes the benchmark's error.
    if (!problem.empty()) state.SkipWithError(problem.c_str());
    benchmark::DoNotOptimize(sha.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.index.size() + s.list.size()));
}
BENCHMARK(BM_CheckSignedIndex20k)->Unit(benchmark::kMillisecond);

// The index parse the driver makes anyway, for scale.
void BM_ParseIndex20k(benchmark::State& state) {
  // The same text that the check reads, so the two times can be compared directly.
  const Signed& s = SignedIndexOf20k();
  for (auto _ : state) {
    ABIndexInfo index;
    index.ParseText(s.index);
    benchmark::DoNotOptimize(index.abFiles().size());
  }
}
BENCHMARK(BM_ParseIndex20k)->Unit(benchmark::kMillisecond);

const std::string& Bundle100MiB() {
  static const std::string bytes = [] {
    std::string b(100u << 20, '\0');
    // The product is 64 bits wide on a 64-bit build and does not wrap for these sizes; the cast
    // keeps the low 8 bits after the shift. Byte 1 is 2654435761 >> 13 = 324027, whose low byte is
    // 187.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
    return b;
  }();
  return bytes;
}

void BM_Sha256Of100MiB(benchmark::State& state) {
  const std::string& b = Bundle100MiB();
  for (auto _ : state) benchmark::DoNotOptimize(Sha256Stream::Of(AsBytes(b)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_Sha256Of100MiB)->Unit(benchmark::kMillisecond);

void BM_Md5Of100MiB(benchmark::State& state) {
  const std::string& b = Bundle100MiB();
  Md5Stream md5;
  for (auto _ : state) {
    // The whole buffer goes in with one call, as in the SHA-256 benchmark, so neither figure
    // includes the cost of feeding small chunks.
    md5.Update(b.data(), b.size());
    benchmark::DoNotOptimize(md5.Finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_Md5Of100MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
