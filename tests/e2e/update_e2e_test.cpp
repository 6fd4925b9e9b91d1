// The content update end to end: a program updating from nginx on
// 127.0.0.1 is killed with SIGKILL in the middle of a download and run
// again; the second run fetches only what was missing, every bundle in place
// matches its index entry, and the locator finds the newest copy of each.
//
// Programs: update_probe (the update alone) always; `ostrel run GAME
// --version-url URL` once the program supports it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/data_paths.h"
#include "host/crypto/md5_util.h"
#include "host/update/ab_index_info.h"
#include "host/update/ab_locator.h"
#include "tests/e2e/nginx_server.h"
#include "tests/host/update/content_tree.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::testing;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  return pid;
}

// Waits for the child; false after `seconds`.
bool WaitExit(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// True once the child has ended (it is reaped by the first call that sees it).
bool Exited(pid_t pid) {
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

class UpdateE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed (apt-get install nginx)";
    const char* base = std::getenv("OSTREL_TEST_TMP");
    dir_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
           ("e2e-update-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // nginx's workers may run as "nobody": the served tree must be readable.
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

    // The game: the demo game's folder with a packaged content of 1.0.
    game_ = dir_ / "game";
    fs::copy(OSTREL_DEMO_GAME, game_, fs::copy_options::recursive);
    // Its own packaged content stands in for the demo's.
    fs::remove_all(game_ / "StreamingAssets");
    packaged_ = WriteBundleFolder(game_ / "StreamingAssets", "1.0",
                                  {{"data/tables.ab", 300000, 1}, {"ui/main.ab", 200000, 2}, {"old/only.ab", 1000, 3}});

    // The server: 1.1 keeps one packaged bundle, changes one, adds many.
    std::vector<TreeBundle> bundles = {{"data/tables.ab", 300000, 1}, {"ui/main.ab", 250000, 20}};
    for (int i = 0; i < 10; ++i) bundles.push_back({"levels/l" + std::to_string(i) + ".ab", 1 << 20, 100u + i});
    bundles.push_back({"world/big.ab", 6 << 20, 7});
    remote_ = WriteServerVersion(dir_ / "web", "1.1", bundles);
    nginx_ = std::make_unique<NginxServer>(dir_ / "nginx", dir_ / "web", "3m");
    nginx_->Start();
    WriteVersionAnswer(dir_ / "web" / "version.txt", "1.0.0", "1.1", nginx_->url("/"));
    data_ = dir_ / "data";
  }
  void TearDown() override {
    nginx_.reset();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  fs::path persist() const { return data_ / "android"; }
  fs::path download() const { return persist() / "download"; }

  // Journal lines and partial files in the download folder now.
  std::size_t JournalLines() const {
    std::ifstream in(download() / "download_files.txt");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find('|') != std::string::npos;
    return n;
  }
  std::map<std::string, std::uintmax_t> Partials() const {
    std::map<std::string, std::uintmax_t> parts;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(download(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      // The running program renames files meanwhile: errors only mean "gone".
      std::error_code fec;
      if (!it->is_regular_file(fec)) continue;
      const std::string rel = it->path().lexically_relative(download()).generic_string();
      const auto size = it->file_size(fec);
      if (fec) continue;
      for (const auto& e : remote_)
        if (rel == e.file_path + "." + e.md5 && size > 0) parts[e.file_path] = size;
    }
    return parts;
  }
  // Bundles requested, with the range asked for, from the access log.
  std::vector<std::pair<std::string, std::string>> Requests() const {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string prefix = "/android/1.1/";
    for (const auto& line : nginx_->AccessLog()) {
      std::istringstream ss(line);
      std::string uri, status, range;
      ss >> uri >> status >> range;
      if (uri.rfind(prefix, 0) != 0) continue;
      uri = uri.substr(prefix.size(), uri.find('?') - prefix.size());
      if (uri == "files.txt") continue;
      out.emplace_back(uri, range == "\"-\"" ? "" : range.substr(1, range.size() - 2));
    }
    return out;
  }

  // Runs `program` twice, killing the first run in the middle of a download.
  void KillAndResume(const std::vector<std::string>& command, const std::string& completeLine) {
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    pid_t pid = Spawn(command, out, err);
    const auto start = std::chrono::steady_clock::now();
    bool exited = false;
    while (!(exited = Exited(pid)) && (JournalLines() < 3 || Partials().empty())) {
      const auto waited = std::chrono::steady_clock::now() - start;
      if (waited > std::chrono::seconds(10) && ReadAll(err).find("[update]") == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "the program runs no content update yet:\n" << ReadAll(err);
      }
      if (waited > std::chrono::seconds(60)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (exited) {
      const std::string text = ReadAll(err);
      if (text.find("[update]") == std::string::npos)
        GTEST_SKIP() << "the program ran no content update:\n" << text;
      FAIL() << "the first run ended before it could be killed:\n" << text;
    }
    ASSERT_GE(JournalLines(), 3u) << ReadAll(err);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // What the killed run left: journaled bundles and partial files.
    ABIndexInfo journal;
    ASSERT_TRUE(journal.ParseFile((download() / "download_files.txt").string()));
    std::set<std::string> done;
    for (const auto& e : journal.abFiles()) {
      done.insert(e.file_path);
      EXPECT_EQ(MD5Util::MD5file(download() / e.file_path), e.md5) << "journaled but not intact: " << e.file_path;
    }
    // Complete temporary files count as downloaded (no request); the rest resume.
    auto partials = Partials();
    for (const auto& e : remote_)
      if (auto it = partials.find(e.file_path); it != partials.end() && it->second == static_cast<std::uintmax_t>(e.size)) {
        EXPECT_EQ(MD5Util::MD5file(download() / (e.file_path + "." + e.md5)), e.md5);
        done.insert(e.file_path);
        partials.erase(it);
      }
    std::set<std::string> first_run;
    for (const auto& [path, range] : Requests()) first_run.insert(path);
    nginx_->ClearAccessLog();

    pid = Spawn(command, out, err);
    const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool complete = false;
    while (std::chrono::steady_clock::now() < end2 && !Exited(pid)) {
      if (ReadAll(err).find(completeLine) != std::string::npos) {
        complete = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    complete = complete || ReadAll(err).find(completeLine) != std::string::npos;
    if (!Exited(pid)) {
      ::kill(pid, SIGTERM);
      if (!WaitExit(pid, 10)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    ASSERT_TRUE(complete) << ReadAll(err);

    // The second run asked only for what was missing, the partial ones from
    // where they stopped.
    std::set<std::string> second_run;
    for (const auto& [path, range] : Requests()) {
      EXPECT_FALSE(done.contains(path)) << path << " was complete before the kill";
      EXPECT_TRUE(second_run.insert(path).second) << path << " requested twice";
      if (auto it = partials.find(path); it != partials.end())
        EXPECT_EQ(range, "bytes=" + std::to_string(it->second) + "-") << path;
      else
        EXPECT_EQ(range, "") << path;
    }
    for (const auto& e : remote_) {
      const bool packaged = e.file_path == "data/tables.ab";
      const bool fetched = done.contains(e.file_path) || second_run.contains(e.file_path);
      EXPECT_EQ(fetched, !packaged) << e.file_path;
      if (packaged) {
        EXPECT_FALSE(first_run.contains(e.file_path));
      }
    }

    // Every bundle in place matches its entry; the locator of the next launch
    // maps each bundle to its newest copy.
    ABIndexInfo saved_remote, persist_index, streaming;
    ASSERT_TRUE(saved_remote.ParseFile((persist() / "remote_files.txt").string()));
    ASSERT_TRUE(persist_index.ParseFile((persist() / "files.txt").string()));
    ASSERT_TRUE(streaming.ParseFile((game_ / "StreamingAssets" / "files.txt").string()));
    EXPECT_EQ(ReadAll(persist() / "remote_files.txt"), ABIndexInfo::ToText("1.1", remote_));
    EXPECT_EQ(persist_index.abFiles().size(), remote_.size() - 1);
    for (const auto& e : persist_index.abFiles())
      EXPECT_EQ(MD5Util::MD5file(persist() / e.file_path), e.md5) << e.file_path;
    engine::DataPaths::SetDataPath(game_.string());
    ABLocator locator;
    locator.Init(saved_remote, streaming, persist_index, persist().string());
    for (const auto& e : remote_) {
      const std::string path = locator.GetABPath(e.file_path);
      ASSERT_FALSE(path.empty()) << e.file_path;
      EXPECT_EQ(MD5Util::MD5file(path), e.md5) << e.file_path;
      const bool packaged = e.file_path == "data/tables.ab";
      EXPECT_EQ(path, ((packaged ? game_ / "StreamingAssets" : persist()) / e.file_path).string());
    }
    engine::DataPaths::Reset();
    EXPECT_TRUE(fs::is_empty(download()));
  }

  fs::path dir_, game_, data_;
  std::unique_ptr<NginxServer> nginx_;
  std::vector<ABFileInfo> packaged_, remote_;
};

TEST_F(UpdateE2ETest, KilledUpdateProbeResumesWhereItStopped) {
  KillAndResume({UPDATE_PROBE, "--game", game_.string(), "--data-dir", data_.string(), "--version-url",
                 nginx_->url("/version.txt"), "--on-alert", "fail"},
                "[update] content is up to date");
}

TEST_F(UpdateE2ETest, KilledOstrelRunResumesWhereItStopped) {
  const std::string program = OSTREL_PROGRAM;
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "the ostrel program is not built";
  const fs::path help = dir_ / "help.txt";
  pid_t pid = Spawn({program, "run", "--help"}, help, dir_ / "help-err.txt");
  WaitExit(pid, 10);
  if (ReadAll(help).find("--version-url") == std::string::npos)
    GTEST_SKIP() << "ostrel run does not take --version-url yet";
  // `ostrel run GAME --version-url URL --data-dir DIR --seconds 120 --on-alert fail`
  KillAndResume({program, "run", game_.string(), "--version-url", nginx_->url("/version.txt"), "--data-dir",
                 data_.string(), "--seconds", "120", "--on-alert", "fail"},
                "[update] content is up to date");
}

// A server that drips: the run's limit, or a signal, comes in the middle of
// a download that will not finish for hours. The program must still end on
// its own, and a second signal ends it whatever shutdown is doing.
class SlowServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = OSTREL_PROGRAM;
    if (program_.empty() || ::access(program_.c_str(), X_OK) != 0) GTEST_SKIP() << "the ostrel program is not built";
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed (apt-get install nginx)";
    const char* base = std::getenv("OSTREL_TEST_TMP");
    dir_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
           ("e2e-slow-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    game_ = dir_ / "game";
    fs::copy(OSTREL_DEMO_GAME, game_, fs::copy_options::recursive);
    fs::remove_all(game_ / "StreamingAssets");
    WriteBundleFolder(game_ / "StreamingAssets", "1.0", {{"ui/main.ab", 1000, 2}});
    WriteServerVersion(dir_ / "web", "1.1", {{"ui/main.ab", 100000, 20}});
    // Two bytes a second after the first 4 KiB, so the version answer and the
    // index come at once and the bundle drips.
    nginx_ = std::make_unique<NginxServer>(dir_ / "nginx", dir_ / "web", "2; limit_rate_after 4k");
    nginx_->Start();
    WriteVersionAnswer(dir_ / "web" / "version.txt", "1.0.0", "1.1", nginx_->url("/"));
  }
  void TearDown() override {
    nginx_.reset();
    if (!HasFailure()) fs::remove_all(dir_);
  }
  pid_t StartRun(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {program_, "run", game_.string(), "--version-url", nginx_->url("/version.txt"),
                                     "--data-dir", (dir_ / "data").string(), "--on-alert", "fail"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn(args, dir_ / "out.txt", dir_ / "err.txt");
  }
  // True once the download of the bundle has begun.
  bool WaitDownloading(pid_t pid) {
    for (int i = 0; i < 1000 && !Exited(pid); ++i) {
      for (const auto& line : nginx_->AccessLog())
        if (line.find("ui/main.ab") != std::string::npos) return true;
      if (fs::exists(dir_ / "data" / "android" / "download" / "ui")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fs::exists(dir_ / "data" / "android" / "download" / "ui");
  }
  // The exit status, or -1 when the program is still running after `seconds`
  // (it is then killed).
  int ExitStatus(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  std::string program_;
  fs::path dir_, game_;
  std::unique_ptr<NginxServer> nginx_;
};

TEST_F(SlowServerTest, RunLimitDuringADownloadEndsTheRun) {
  const pid_t pid = StartRun({"--seconds", "3"});
  const int status = ExitStatus(pid, 30);
  EXPECT_EQ(status, 4) << ReadAll(dir_ / "err.txt");  // the limit came before start-up finished
  EXPECT_NE(ReadAll(dir_ / "err.txt").find("the run's limit came before start-up finished"), std::string::npos);
}

TEST_F(SlowServerTest, SignalsDuringADownloadEndTheRun) {
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(signals);
    fs::remove_all(dir_ / "data");
    const pid_t pid = StartRun({"--seconds", "600"});
    ASSERT_TRUE(WaitDownloading(pid)) << ReadAll(dir_ / "err.txt");
    for (int i = 0; i < signals; ++i) {
      ::kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(ExitStatus(pid, 20), -1) << ReadAll(dir_ / "err.txt");
  }
}

}  // namespace
