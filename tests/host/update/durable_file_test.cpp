/*
 * Runs a table of sync and folder calls against one temporary folder and checks which of them
 * throw IOError. Missing folders, and files where a folder is needed, must fail, while a missing
 * file passes SyncFile.
 */
#include "host/update/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/errors.h"
#include "temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A sync that cannot be made is an error, never a silent success: callers
// record nothing as in place after one.
TEST(DurableFile, FailedSyncsAreErrorsAndCreatedFoldersReachTheirParents) {
  testing::TempDir dir;
  testing::WriteFile(dir / "file", "x");
  struct Case {
    const char* what;
    std::function<void()> call;
    bool throws;
  };
  // The order of the rows matters: "nested folders" makes a/b/c, which the rows for existing
  // folders and for parents up to the root then use.
  const Case cases[] = {
      {"sync of a missing folder", [&] { durable_file::SyncDir(dir / "missing"); }, true},
      {"sync of a file as a folder", [&] { durable_file::SyncDir(dir / "file"); }, true},
      {"sync of a missing file", [&] { durable_file::SyncFile(dir / "missing"); }, false},
      {"nested folders", [&] { durable_file::CreateDirectories(dir / "a" / "b" / "c"); }, false},
      {"existing folders", [&] { durable_file::CreateDirectories(dir / "a" / "b"); }, false},
      {"a file in the way", [&] { durable_file::CreateDirectories(dir / "file" / "sub"); }, true},
      {"parents up to the root", [&] { durable_file::SyncParents(dir / "a" / "b" / "c" / "f", dir.path()); }, false},
      {"parents of a missing folder", [&] { durable_file::SyncParents(dir / "gone" / "f", dir.path()); }, true},
  };
  for (const Case& c : cases) {
    // Puts the row's name into a failure message, as all rows share the same two checks.
    SCOPED_TRACE(c.what);
    if (c.throws)
      EXPECT_THROW(c.call(), engine::IOError);
    else
      EXPECT_NO_THROW(c.call());
  }
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
}

}  // namespace
}  // namespace ostrel
