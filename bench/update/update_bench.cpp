// The update driver downloading from nginx on 127.0.0.1, beside curl
// fetching the same files to disk with two transfers at a time.
//
//   BM_UpdateDriver/0   200 bundles of 1 MiB and one of 100 MiB, frames as fast as they go
//   BM_UpdateDriver/30  the same at 30 frames a second (the rate before start-up sets 60)
//   BM_UpdateDriver/60  the same at 60 frames a second
//   BM_UpdateDriver/1   the 100 MiB bundle alone; BM_UpdateDriver/2 the 1 MiB bundles alone
//   BM_CurlPeer/...     curl --parallel --parallel-max 2 on the same URLs
//   BM_CurlSyncPeer/... the same, then every file synced to disk (the driver
//                       syncs each bundle before journaling it)
//
// Counters: max_frame_ms (longest main-thread frame), peak_rss_mb (resident
// peak during the run, reset before it), MB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "host/update/ab_updater.h"
#include "host/update/i_res_update_view.h"
#include "tests/e2e/nginx_server.h"
#include "tests/host/update/content_tree.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::testing;

namespace {

constexpr std::size_t kMiB = 1 << 20;

// The server's files, the running nginx and the game's data folder, all under one temporary
// directory that lives as long as this object.
struct Content {
  fs::path dir;
  std::unique_ptr<NginxServer> nginx;
  std::vector<ABFileInfo> all, big_only, small_only;

  Content() {
    // The process id keeps two benches running at once apart; remove_all clears what an earlier
    // process with the same id left behind.
    dir = fs::temp_directory_path() / ("ostrel-update-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    std::vector<TreeBundle> bundles;
    for (int i = 0; i < 200; ++i)
      bundles.push_back({"ui/b" + std::to_string(i) + ".ab", kMiB, static_cast<std::uint64_t>(i + 1)});
    bundles.push_back({"big/world.ab", 100 * kMiB, 999});
    all = WriteServerVersion(dir / "web", "1.1", bundles);
    // Both subsets rely on the 100 MiB bundle being pushed last and on the entries coming back in
    // the order of bundles.
    big_only = {all.back()};
    small_only.assign(all.begin(), all.end() - 1);
    // Versions 1.2 and 1.3 hold the subsets; the bundle files are links to 1.1's.
    WriteIndex("1.2", big_only);
    WriteIndex("1.3", small_only);
    // Mode 0755, because nginx workers may run as another user and must still be able to enter the
    // directory.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    nginx = std::make_unique<NginxServer>(dir / "nginx", dir / "web");
    nginx->Start();
    fs::create_directories(dir / "game" / "StreamingAssets");
    // The installed game's index holds a version line and no entries, so it offers no bundle the
    // driver could reuse.
    WriteBytes(dir / "game" / "StreamingAssets" / "files.txt", "1.0\n");
  }
  ~Content() {
    // The server goes first because its own folder lies inside dir. Left to the member
    // destructors, it would stop only after the tree was deleted.
    nginx.reset();
    fs::remove_all(dir);
  }
  // Publishes a subset as a version of its own without copying bundle data. create_symlink throws
  // if the link exists, so a version can be written once per tree.
  void WriteIndex(const std::string& version, const std::vector<ABFileInfo>& entries) {
    const fs::path folder = dir / "web" / "android" / version;
    fs::create_directories(folder);
    for (const auto& e : entries) {
      fs::create_directories((folder / e.file_path).parent_path());
      fs::create_symlink(dir / "web" / "android" / "1.1" / e.file_path, folder / e.file_path);
    }
    WriteBytes(folder / "files.txt", ABIndexInfo::ToText(version, entries));
  }
  // Version and Entries must map the argument alike: 1 is the large bundle, 2 the small ones, and
  // other values the full set.
  std::string Version(int which) const { return which == 1 ? "1.2" : which == 2 ? "1.3" : "1.1"; }
  const std::vector<ABFileInfo>& Entries(int which) const { return which == 1 ? big_only : which == 2 ? small_only : all; }
  std::int64_t Bytes(int which) const {
    std::int64_t n = 0;
    for (const auto& e : Entries(which)) n += e.size;
    return n;
  }
};

// Built by the first benchmark that asks and shared by the rest; its destructor stops nginx and
// removes the directory at process exit.
Content& TheContent() {
  static Content c;
  return c;
}

// On Linux, writing 5 to this file resets the process's peak resident size to its current size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// The kernel gives VmHWM in kB; stod skips the blanks after the colon and stops at the unit, so
// "204800 kB" becomes 200. Without such a line the result is 0.
double PeakRssMb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Turns the driver's callbacks into two flags for the frame loop: done ends it normally, alert
// ends it as an error. A demand for a newer app counts as an alert too.
struct QuietView : IResUpdateView {
  bool done = false, alert = false;
  void ShowChecking() override {}
  void ShowNeedUpdateApp() override { alert = true; }
  void ShowAlert(std::function<void()>, EnumUpdateAlertType, std::vector<UpdateAlertArg>) override { alert = true; }
  void ShowDownload(std::int64_t, std::shared_ptr<Progress>) override {}
  void UpdateComplete() override { done = true; }
};

void BM_UpdateDriver(benchmark::State& state) {
  Content& c = TheContent();
  // The argument has two meanings: 30 and 60 are frame rates over the full set, other values
  // choose the content and run unpaced. So 2 gives fps 0 and version 1.3, while 30 gives which 0
  // and version 1.1.
  const int fps = state.range(0) == 30 || state.range(0) == 60 ? static_cast<int>(state.range(0)) : 0;
  const int which = fps ? 0 : static_cast<int>(state.range(0));
  const std::string answer_file = "version-" + c.Version(which) + ".txt";
  WriteVersionAnswer(c.dir / "web" / answer_file, "1.0", c.Version(which), c.nginx->url("/"));
  engine::ApplicationInfo::SetVersion("1.0");
  engine::DataPaths::SetDataPath((c.dir / "game").string());
  double max_frame = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = c.dir / "data";
    // Without an empty data folder, later iterations would find the bundles already downloaded.
    // The clean-up is not timed.
    fs::remove_all(data);
    engine::DataPaths::SetPersistentDataPath(data.string());
    ResetPeak();
    state.ResumeTiming();
    {
      engine::Application app;
      auto view = std::make_shared<QuietView>();
      ABUpdater updater(c.nginx->url("/" + answer_file), "android", 2);
      updater.UpdateAsync(view, nullptr);
      auto last = std::chrono::steady_clock::now();
      while (!view->done && !view->alert) {
        const auto t0 = std::chrono::steady_clock::now();
        // The step gets the time since the previous step began, sleep included, so at 60 frames a
        // second it sees about 0.0167 s.
        app.Step(std::chrono::duration<float>(t0 - last).count());
        last = t0;
        const auto t1 = std::chrono::steady_clock::now();
        // Taken before the sleep, so the figure is the work of one Step and not the frame
        // interval.
        max_frame = std::max(max_frame, std::chrono::duration<double, std::milli>(t1 - t0).count());
        // The deadline counts from the frame's start: 16,666 microseconds at 60 a second. A frame
        // that ran longer gets no sleep.
        if (fps) std::this_thread::sleep_until(t0 + std::chrono::microseconds(1000000 / fps));
      }
      if (view->alert) state.SkipWithError("the update raised an alert");
    }
    peak = std::max(peak, PeakRssMb());
  }
  state.counters["max_frame_ms"] = max_frame;
  state.counters["peak_rss_mb"] = peak;
  // The bytes of one iteration; the flag multiplies them by the iteration count before dividing by
  // time. The full set is 314,572,800 bytes, or about 314.6 MB.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(c.Bytes(which)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
// Wall-clock time is used because waiting for the network and sleeping between frames cost no CPU
// time on this thread.
BENCHMARK(BM_UpdateDriver)->Arg(0)->Arg(30)->Arg(60)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void CurlPeer(benchmark::State& state, bool sync) {
  Content& c = TheContent();
  const int which = static_cast<int>(state.range(0));
  const fs::path out = c.dir / "curl";
  const fs::path config = c.dir / ("curl-" + std::to_string(which) + ".cfg");
  {
    std::ofstream cfg(config);
    // One url and output pair per bundle, so a single curl process fetches the whole set and can
    // reuse its connections.
    for (const auto& e : c.Entries(which))
      cfg << "url = \"" << c.nginx->url("/android/" + c.Version(which) + "/" + e.file_path) << "\"\noutput = \""
          << (out / e.file_path).string() << "\"\n";
  }
  // With --fail an HTTP error status gives a non-zero exit code, which the loop reports, instead
  // of a saved error page.
  std::string cmd = "curl --silent --show-error --no-progress-meter --fail --create-dirs --parallel --parallel-max 2 -K " +
                    config.string();
  // The && runs the sync only after a complete download, and "{} +" hands many files to each sync
  // process instead of starting one per file.
  if (sync) cmd += " && find " + out.string() + " -type f -exec sync --data {} +";
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass writes new files, as the driver does; the removal is not timed.
    fs::remove_all(out);
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(c.Bytes(which)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
void BM_CurlPeer(benchmark::State& state) { CurlPeer(state, false); }
void BM_CurlSyncPeer(benchmark::State& state) { CurlPeer(state, true); }
BENCHMARK(BM_CurlPeer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlSyncPeer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
