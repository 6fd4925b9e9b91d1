// Unpacking an encrypted archive of 2,000 scripts (about 10 MB of text), into
// memory and into a RAM folder, beside Info-ZIP's unzip into the same kind of
// folder (the peer).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/script/zip_util.h"

// Builds one encrypted archive of generated scripts on first use and has each benchmark unpack it
// repeatedly. F() owns that shared fixture: the ZipUtil runs read the archive from memory, the
// peer reads the file, and both folder runs write below the fixture's root. Report turns the
// iteration count into rates from the fixture's totals. The declaration here lets the spawned
// unzip inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ostrel::ZipUtil;

constexpr int kScripts = 2000;
constexpr const char* kPassword = "bench-password";

struct Fixture {
  fs::path root, archive;
  std::vector<std::uint8_t> bytes;
  std::uint64_t plainBytes = 0;

  Fixture() {
    // Where /dev/shm is absent, the temporary directory stands in, and that may be on a disk.
    const fs::path shm = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps simultaneous runs apart; the removal below clears what an earlier
    // process with the same id left.
    root = shm / ("bench_zip_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path src = root / "src/lua";
    std::uint32_t x = 7;
    // Unsigned arithmetic wraps at 32 bits, and the fixed seed repeats the sequence on each run.
    // The first value is 7 * 1664525 + 1013904223 = 1025555898, so script 0 begins with function
    // M.f898.
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    static const char* words[] = {"local", "function", "return", "end", "if", "then", "else", "for", "in",
                                  "pairs", "self", "nil", "true", "false", "table.insert", "string.format"};
    for (int i = 0; i < kScripts; ++i) {
      // Spreads the scripts over 40 folders of 50; script 41 lands in module1.
      const fs::path file = src / ("module" + std::to_string(i % 40)) / ("script" + std::to_string(i) + ".lua");
      fs::create_directories(file.parent_path());
      std::string text = "-- generated script " + std::to_string(i) + "\nlocal M = {}\n";
      // The size is tested only between functions, so each text ends somewhat above 5000 bytes.
      while (text.size() < 5000) {
        text += "function M.f" + std::to_string(next() % 1000) + "(a, b)\n";
        for (int l = 0; l < 4; ++l) {
          text += "  ";
          for (int w = 0; w < 6; ++w) text += std::string(words[next() % 16]) + " v" + std::to_string(next() % 97) + " ";
          text += "\n";
        }
        text += "end\n";
      }
      text += "return M\n";
      // The temporary stream closes at the end of the statement, so the file is complete before
      // Zip reads it.
      std::ofstream(file, std::ios::binary) << text;
      plainBytes += text.size();
    }
    archive = root / "lua.zip";
    if (!ZipUtil::Zip({src.string()}, archive, kPassword)) throw std::runtime_error("cannot build the archive");
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~Fixture() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Report(benchmark::State& state) {
  // Counts unpacked bytes, not archive bytes, so the rate does not depend on the compression
  // ratio.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * F().plainBytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kScripts));
  state.counters["archive_MB"] = static_cast<double>(F().bytes.size()) / 1e6;
}

void BM_UnzipToMemory_ZipUtil(benchmark::State& state) {
  F();
  for (auto _ : state) {
    // A fresh map per pass; freeing its entries falls inside the timed loop too.
    ZipUtil::EntryMap map;
    if (!ZipUtil::UnzipFile(F().bytes, map, kPassword)) state.SkipWithError("unzip failed");
    benchmark::DoNotOptimize(map.size());
  }
  Report(state);
}

void BM_UnzipToRamFolder_ZipUtil(benchmark::State& state) {
  const fs::path out = F().root / "out-ours";  // builds the fixture before timing
  for (auto _ : state) {
    if (!ZipUtil::UnzipFile(F().bytes, out, kPassword)) state.SkipWithError("unzip failed");
    // Removing the output is not timed, and it makes the next pass create every file anew instead
    // of overwriting.
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  Report(state);
}

void BM_UnzipToRamFolder_InfoZipPeer(benchmark::State& state) {
  const std::string out = (F().root / "out-peer").string();
  const std::string archive = F().archive.string();
  // argv points into these strings, so they must outlive the loop unchanged. The -o option stops
  // unzip from asking before it overwrites, which would block the run.
  std::vector<std::string> args = {"unzip", "-qq", "-o", "-P", kPassword, archive, "-d", out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    // The order matters: the wait needs a started child, and status means something only after a
    // successful wait.
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("unzip failed");
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  Report(state);
}

// Real time throughout: the peer's work happens in a child process.
BENCHMARK(BM_UnzipToMemory_ZipUtil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipToRamFolder_ZipUtil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipToRamFolder_InfoZipPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
