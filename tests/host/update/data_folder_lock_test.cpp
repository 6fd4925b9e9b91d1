/*
 * Checks that a data folder's lock has one holder at a time across processes, moves with its
 * object, and ends with the object or with the holding process. Rivals are real forked children
 * that report by exit status or over a pipe. The last test puts a symbolic link at the lock file's
 * path and expects a refusal.
 */
#include "host/update/data_folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/host/update/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Whether another process can take the lock now (flock locks are per open
// file, so a child process is a real second holder).
bool OtherProcessCanLock(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child answers through its exit code, and _exit skips the exit handlers and static
    // destructors it inherited from the test process.
    DataFolderLock other;
    ::_exit(other.TryAcquire(folder) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DataFolderLockTest, OneHolderAtATimeAndReleasedWhenTheHolderDies) {
  testing::TempDir dir;
  const std::string folder = (dir.path() / "data").string();
  {
    DataFolderLock lock;
    ASSERT_TRUE(lock.TryAcquire(folder)) << lock.error();
    EXPECT_FALSE(OtherProcessCanLock(folder));
    DataFolderLock moved = std::move(lock);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(OtherProcessCanLock(folder));
  }
  EXPECT_TRUE(OtherProcessCanLock(folder));

  // A holder killed with SIGKILL leaves nothing held.
  int ready[2];
  // The read below blocks until the child has tried the lock, so the parent cannot get there
  // first.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    DataFolderLock lock;
    const char ok = lock.TryAcquire(folder) ? '1' : '0';
    [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
    // The child must not run on into the parent's checks, so it sleeps until SIGKILL.
    for (;;) ::pause();
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  DataFolderLock mine;
  EXPECT_FALSE(mine.TryAcquire(folder));
  EXPECT_NE(mine.error().find("another run is updating the data folder"), std::string::npos) << mine.error();
  EXPECT_NE(mine.error().find("process " + std::to_string(holder)), std::string::npos) << mine.error();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // waitpid has returned, so the dead child's descriptors are closed and its lock is gone; an
  // object that was refused may try again.
  EXPECT_TRUE(mine.TryAcquire(folder)) << mine.error();
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(DataFolderLockTest, APlantedLinkIsNotFollowed) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "data";
  fs::create_directories(folder);
  const fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, folder / DataFolderLock::kFileName);
  DataFolderLock lock;
  EXPECT_FALSE(lock.TryAcquire(folder.string()));
  EXPECT_NE(lock.error().find("cannot open"), std::string::npos) << lock.error();
  std::ifstream in(victim);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

}  // namespace
}  // namespace ostrel
