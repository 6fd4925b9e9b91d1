// Signed content end to end: `ostrel pack --publish --sign` writes the server
// tree, nginx serves it on 127.0.0.1, and an update with the public key takes
// it only when every signature and digest holds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/crypto/content_signing.h"
#include "host/crypto/md5_util.h"
#include "tests/e2e/nginx_server.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Runs the real command-line programs as child processes: one packs and publishes a content tree,
// a loopback nginx serves it, and an update process fetches it. Results are judged by exit status,
// stderr text and the files left in the data folder. The fixture starts nginx before anything is
// published, because Publish needs its port for the base URL. A test then calls Publish, may alter
// the served files, and calls Update, in that order; all of them work on folders below dir_.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces the whole file. The temporary stream is closed at the end of its statement, so a
// process started next reads all the bytes.
void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

struct Outcome {
  int code = -1;
  std::string err;
};

// Blocks until the child ends. Both output files are overwritten by each call, so only the last
// run's text stays on disk. args[0] must be a path, since execv does not search PATH.
Outcome Exec(const std::vector<std::string>& args, const fs::path& dir) {
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails. Leaving at once keeps the forked copy from going on with the
    // tests or running the parent's exit handlers.
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal counts as 128, so a crash is never mistaken for the 0 or 1 the tests
  // expect.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, Read(err)};
}

class SignedUpdateE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed (apt-get install nginx)";
    const std::string program = OSTREL_PROGRAM;
    if (program.empty()) GTEST_SKIP() << "the ostrel program is not built";
    const char* base = std::getenv("OSTREL_TEST_TMP");
    // The process id and test name keep runs going on at the same time out of each other's
    // folders.
    dir_ = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
           ("e2e-signed-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "web");
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    nginx_ = std::make_unique<NginxServer>(dir_ / "nginx", dir_ / "web");
    nginx_->Start();

    // The game ships 1.0.0 of the demo; 1.1.0 changes a text of "ui/main".
    src_ = dir_ / "src";
    fs::copy(OSTREL_DEMO_SOURCE, src_, fs::copy_options::recursive);
    // The game is packed before the source text changes below, so 1.0.0 and 1.1.0 differ in
    // "ui/main" and the update has something to fetch.
    ASSERT_EQ(Pack({src_.string(), (dir_ / "game").string(), "--res-version", "1.0.0"}), 0) << err_;
    Write(src_ / "bundles/ui/main/Welcome.txt", "Welcome to the new season!\n");
    ASSERT_EQ(Exec({OSTREL_PROGRAM, "keygen", (dir_ / "key").string()}, dir_).code, 0);
    // A second valid key pair, for signatures that are well formed but do not belong to the public
    // key given to the update.
    ASSERT_EQ(Exec({OSTREL_PROGRAM, "keygen", (dir_ / "other").string()}, dir_).code, 0);
  }
  // Stops nginx before its folder goes. A failed test keeps the folder for inspection; after an
  // early skip dir_ is empty and nothing is removed.
  void TearDown() override {
    nginx_.reset();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  int Pack(std::vector<std::string> args) {
    args.insert(args.begin(), {OSTREL_PROGRAM, "pack"});
    Outcome r = Exec(args, dir_);
    err_ = r.err;
    return r.code;
  }
  // Publishes 1.1.0 into the served tree, signed with `key` (or unsigned).
  void Publish(const std::string& key) {
    // Starts from an empty tree, so neither tampered files nor signatures of an earlier publish
    // are served again.
    fs::remove_all(dir_ / "web");
    std::vector<std::string> args = {src_.string(), (dir_ / "pub-out").string(), "--res-version", "1.1.0",
                                     "--publish", (dir_ / "web").string(), "--base-url", nginx_->url("/")};
    if (!key.empty()) args.insert(args.end(), {"--sign", (dir_ / key).string()});
    ASSERT_EQ(Pack(args), 0) << err_;
  }
  fs::path tree() const { return dir_ / "web/android/1.1.0"; }
  fs::path persist() const { return dir_ / "data/android"; }
  // One update into a fresh data folder, with the public key or without.
  Outcome Update(bool withKey) {
    // Without this a later run could find the content of an earlier one already in place and have
    // nothing to check.
    fs::remove_all(dir_ / "data");
    std::vector<std::string> args = {UPDATE_PROBE, "--game", (dir_ / "game").string(), "--data-dir",
                                     (dir_ / "data").string(), "--version-url", nginx_->url("/version.txt"),
                                     "--on-alert", "fail"};
    if (withKey) args.insert(args.end(), {"--public-key", (dir_ / "key.pub").string()});
    return Exec(args, dir_);
  }
  // Serves `forged` as "ui/main" with an index entry naming its MD5 and size;
  // returns the forged index text.
  std::string ForgeBundle(const std::string& forged) {
    std::string index = Read(tree() / "files.txt");
    // Swaps the entry up to its line end, leaving the other entries alone. "forged bundle bytes"
    // gives "ui/main|", its MD5, then "|19". The signature files stay as they were, so the caller
    // decides whether to sign the new index.
    const auto at = index.find("ui/main|");
    const auto end = index.find('\n', at);
    index.replace(at, end - at, "ui/main|" + MD5Util::MD5(forged) + "|" + std::to_string(forged.size()));
    Write(tree() / "ui/main", forged);
    Write(tree() / "files.txt", index);
    return index;
  }
  std::string Sign(const std::string& key, const std::string& bytes) {
    const Bytes sig = ContentSigning::Sign(Read(dir_ / key), AsBytes(bytes));
    return std::string(AsText(sig));
  }

  fs::path dir_, src_;
  std::string err_;
  std::unique_ptr<NginxServer> nginx_;
};

TEST_F(SignedUpdateE2ETest, SignedUpdatePassesAndUnsignedContentStillUpdatesWithoutAKey) {
  Publish("key");
  Outcome signed_run = Update(true);
  ASSERT_EQ(signed_run.code, 0) << signed_run.err;
  EXPECT_EQ(Read(persist() / "ui/main"), Read(tree() / "ui/main"));

  Publish("");
  EXPECT_FALSE(fs::exists(tree() / "files.txt.sig"));
  Outcome unsigned_run = Update(false);
  ASSERT_EQ(unsigned_run.code, 0) << unsigned_run.err;
  EXPECT_EQ(Read(persist() / "ui/main"), Read(tree() / "ui/main"));
  // With the key, the same unsigned tree is refused.
  Outcome refused = Update(true);
  // Status 1 means the update ran and failed; the probe returns 2 for a bad command line, which
  // must not pass as a refusal.
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("no files.txt.sig beside the index"), std::string::npos) << refused.err;
}

TEST_F(SignedUpdateE2ETest, ForgedOrBadlySignedAnswersAreRefusedAndNothingIsPlaced) {
  struct Case {
    const char* name;
    std::function<void()> tamper;
    const char* logged;
  };
  // The lambdas run later, in the loop, after Publish has written a fresh tree; they read the
  // files as they are then.
  const std::vector<Case> cases = {
      {"a changed byte in the index",
       [&] {
         std::string index = Read(tree() / "files.txt");
         // Picks a digit that differs from the present character: '1' becomes '2', anything else
         // becomes '1'. The length stays the same.
         index[index.size() - 2] = index[index.size() - 2] == '1' ? '2' : '1';
         Write(tree() / "files.txt", index);
       },
       "the signature of the index does not match"},
      {"a changed bundle with a consistent MD5 in a forged index", [&] { ForgeBundle("forged bundle bytes"); },
       "the signature of the index does not match"},
      {"a missing signature", [&] { fs::remove(tree() / "files.txt.sig"); }, "no files.txt.sig beside the index"},
      {"a signature by another key",
       [&] { Write(tree() / "files.txt.sig", Sign("other", Read(tree() / "files.txt"))); },
       "the signature of the index does not match"},
      {"a truncated signature",
       [&] {
         std::string sig = Read(tree() / "files.txt.sig");
         sig.pop_back();
         Write(tree() / "files.txt.sig", sig);
       },
       "the signature of the index does not match"},
      {"a signed index whose bundle does not match its signed SHA-256",
       [&] {
         // Our own key signed an index naming the MD5 of other bytes (as a
         // chosen MD5 collision would): only the SHA-256 list can tell.
         Write(tree() / "files.txt.sig", Sign("key", ForgeBundle("bytes with the MD5 the index names")));
       },
       "download file sha256 not equal"},
      {"a digest list by another key",
       [&] { Write(tree() / "files.sha256.sig", Sign("other", Read(tree() / "files.sha256"))); },
       "the signature of the digest list does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Publishing anew for each case undoes the previous tampering, so each refusal has a single
    // cause.
    Publish("key");
    c.tamper();
    Outcome r = Update(true);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.logged), std::string::npos) << r.err;
    // Neither the bundle nor a saved index may appear, or a later launch could take the refused
    // content as installed.
    EXPECT_FALSE(fs::exists(persist() / "ui/main"));
    EXPECT_FALSE(fs::exists(persist() / "files.txt"));
  }
}

}  // namespace
