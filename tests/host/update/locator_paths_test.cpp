/*
 * Covers where bundles are found and how folders are copied and cleaned. For each entry of a
 * remote index the locator picks the packaged or the persisted copy that matches it; the engine
 * paths depend on global settings that the tests set and reset. The other tests run the path,
 * copy, delete and obstruction helpers, mostly on real temporary folders, some of them with
 * symbolic links inside.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/base/errors.h"
#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"
#include "host/update/ab_locator.h"
#include "host/update/engine_path_util.h"
#include "host/update/file_util.h"
#include "host/update/path_util.h"
#include "tests/host/update/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using testing::LogCapture;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

ABIndexInfo Index(const std::string& text) {
  ABIndexInfo i;
  i.ParseText(text);
  return i;
}

class LocatorTest : public ::testing::Test {
 protected:
  // The data path is global state, so each test points it at its own folder and TearDown resets it
  // for the next.
  void SetUp() override { engine::DataPaths::SetDataPath(game_.str()); }
  void TearDown() override { engine::DataPaths::Reset(); }
  TempDir game_;
};

TEST_F(LocatorTest, MapsEachRemoteEntryToItsNewestCopy) {
  LogCapture log;
  const std::string streaming = EnginePathUtil::GenerateABPath();
  // "same" matches the packaged digest, "changed" matches just the persisted one, and "nowhere" is
  // in neither list. "only_packaged" is absent here, so it must not be found although the package
  // lists it.
  ABIndexInfo remote = Index("2.0\nsame|" + kA + "|1\nchanged|" + kB + "|2\nnowhere|" + kB + "|3\n");
  ABIndexInfo packaged = Index("1.0\nsame|" + kA + "|1\nchanged|" + kA + "|2\nonly_packaged|" + kA + "|9\n");
  // The persist index also lists "same": the packaged copy still wins.
  ABIndexInfo persist = Index("2.0\nsame|" + kA + "|1\nchanged|" + kB + "|2\n");
  ABLocator locator;
  // Asking before Init gives an empty path and an error in the log, not an exception.
  EXPECT_EQ(locator.GetABPath("same"), "");
  EXPECT_TRUE(log.Contains("[Error]:ab locator not init yet."));

  locator.Init(remote, packaged, persist, "/data/android");
  EXPECT_EQ(locator.GetABPath("same"), streaming + "/same");
  EXPECT_EQ(locator.GetABPath("changed"), "/data/android/changed");
  // Logged although no lookup asks for "nowhere".
  EXPECT_TRUE(log.Contains("not find ab(version:2.0 abName:nowhere) in persist dir or streaming dir."));
  EXPECT_EQ(locator.GetABPath("only_packaged"), "");
  EXPECT_TRUE(log.Contains("not find ab path by only_packaged"));

  // A second fill replaces the first; without a remote index everything packaged is used.
  locator.Init(ABIndexInfo(), packaged, persist, "/data/android");
  // The persist index still lists "changed", but with a remote index that was never parsed the
  // packaged copy is used.
  EXPECT_EQ(locator.GetABPath("changed"), streaming + "/changed");
  EXPECT_EQ(locator.GetABPath("only_packaged"), streaming + "/only_packaged");
  // These are same, changed and only_packaged.
  EXPECT_EQ(locator.size(), 3u);
  EXPECT_TRUE(log.Contains("==============tmp: all ab use streaming dir."));
}

TEST_F(LocatorTest, EngineFoldersFollowThePlatform) {
  engine::DataPaths::SetPersistentDataPath((game_ / "data").string());
  // The space in the name shows the difference: android keeps it in the folder name, ios drops it,
  // and linux adds no product folder at all.
  engine::ApplicationInfo::SetProductName("My Game");
  engine::ApplicationInfo::SetPlatform("android");
  EXPECT_EQ(EnginePathUtil::PersistentDataPath(), (game_ / "data").string() + "/My Game");
  EXPECT_EQ(EnginePathUtil::AppContentPath(), "jar:file://" + game_.str() + "!/assets");
  engine::ApplicationInfo::SetPlatform("ios");
  EXPECT_EQ(EnginePathUtil::PersistentDataPath(), (game_ / "data").string() + "/MyGame");
  EXPECT_EQ(EnginePathUtil::AppContentPath(), game_.str() + "/Raw");
  engine::ApplicationInfo::SetPlatform("linux");
  EXPECT_EQ(EnginePathUtil::PersistentDataPath(), (game_ / "data").string());
  EXPECT_EQ(EnginePathUtil::AppContentPath(), game_.str() + "/StreamingAssets");
  // TearDown resets just the data paths, so the product name and platform are put back here.
  engine::ApplicationInfo::Reset();
}

TEST(PathUtilTest, FolderNamesAndRelativePaths) {
  EXPECT_EQ(PathUtil::GetCurPlatformName(), "android");
  EXPECT_EQ(PathUtil::TrimDirectorySeparator("a/b/"), "a/b");
  EXPECT_EQ(PathUtil::TrimDirectorySeparator("a/b"), "a/b");
  EXPECT_EQ(PathUtil::GetLastFolderName("a/b/"), "b");
  EXPECT_EQ(PathUtil::GetLastFolderName("a\\b"), "b");
  EXPECT_EQ(PathUtil::GetLastFolderName("single"), "single");

  // A result leads from cur to target and ends in a slash. From a/b/c/ to a/x/y the shared part is
  // a, so two steps up and then x/y give ../../x/y/. An empty target, or one with no shared first
  // folder, has no answer.
  struct Case {
    const char* target;
    const char* cur;
    std::optional<std::string> rel;
  } cases[] = {
      {"a/b/c", "a/b", "./c/"},  {"a/x", "a/b", "../x/"},   {"a/x/y", "a/b/c/", "../../x/y/"},
      {"a/b", "a/b", "./"},      {"q/x", "a/b", std::nullopt}, {"", "a", std::nullopt},
      {"a\\b\\c", "a/b/", "./c/"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathUtil::GetRelativePath(c.target, c.cur), c.rel) << c.target << " " << c.cur;
}

TEST(PathUtilTest, CopyDirectoryCopiesTreeAndOverwritesOnlyWhenAsked) {
  TempDir tmp;
  WriteFile(tmp / "src/a.txt", "new-a");
  WriteFile(tmp / "src/sub/deep/b.txt", "b");
  WriteFile(tmp / "dst/a.txt", "old-a");
  // Without overwrite the existing a.txt is kept, but the missing b.txt is still copied.
  PathUtil::CopyDirectory((tmp / "src").string(), (tmp / "dst").string(), false);
  EXPECT_EQ(ReadFile(tmp / "dst/a.txt"), "old-a");
  EXPECT_EQ(ReadFile(tmp / "dst/sub/deep/b.txt"), "b");
  struct stat before {}, after {};
  // Inode numbers are taken before and after the overwrite, since content alone cannot tell a
  // replaced file from one rewritten in place.
  ASSERT_EQ(::stat((tmp / "dst/a.txt").c_str(), &before), 0);
  PathUtil::CopyDirectory((tmp / "src").string(), (tmp / "dst").string(), true);
  EXPECT_EQ(ReadFile(tmp / "dst/a.txt"), "new-a");
  ASSERT_EQ(::stat((tmp / "dst/a.txt").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced, not rewritten in place (it may be mapped)";
  EXPECT_FALSE(fs::exists(tmp / "dst/a.txt.tmp"));
  try {
    PathUtil::CopyDirectory((tmp / "missing").string(), (tmp / "dst").string(), true);
    FAIL() << "no error";
  } catch (const engine::ArgumentError& e) {
    EXPECT_STREQ(e.what(), "source directory is not find.");
  }
}

TEST(FileUtilTest, DeletesAllButKeptPathsAndNeverFollowsLinks) {
  TempDir tmp;
  const fs::path dir = tmp / "persist";
  WriteFile(dir / "files.txt", "x");
  WriteFile(dir / "ui/main", "x");
  WriteFile(dir / "ui/old", "x");
  WriteFile(dir / "ui2/zzz", "x");  // "ui" is a text prefix of "ui2": still deleted
  WriteFile(dir / "download/part.tmp", "x");
  WriteFile(dir / "stale/deep/x", "x");
  WriteFile(tmp / "outside/precious", "keep me");
  fs::create_directory_symlink(tmp / "outside", dir / "link");

  // A kept folder covers what is below it, while a kept file saves its parent folder but not its
  // siblings: ui/main stays and ui/old goes. A kept path may be absent from the disk.
  const std::vector<std::string> keep = {"files.txt", "ui/main", "download", "not/there"};
  {
    LogCapture log;
    // With true as the last argument the call logs what would go and deletes nothing; the later
    // call with false does the deleting.
    FileUtil::Delete(dir.string(), keep, true);
    EXPECT_TRUE(fs::exists(dir / "ui/old"));
    EXPECT_TRUE(log.Contains("[Info]:" + (dir / "ui/old").string())) << log.All();
    EXPECT_TRUE(log.Contains((dir / "stale").string()));
  }
  FileUtil::Delete(dir.string(), keep, false);
  EXPECT_TRUE(fs::exists(dir / "files.txt"));
  EXPECT_TRUE(fs::exists(dir / "ui/main"));
  EXPECT_TRUE(fs::exists(dir / "download/part.tmp"));
  EXPECT_FALSE(fs::exists(dir / "ui/old"));
  EXPECT_FALSE(fs::exists(dir / "ui2"));
  EXPECT_FALSE(fs::exists(dir / "stale"));
  // symlink_status looks at the link itself; a plain exists would follow it and find the outside
  // folder, which must survive.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_EQ(ReadFile(tmp / "outside/precious"), "keep me");
}

TEST(FileUtilTest, FindsWhatIsInTheWayOfAFile) {
  TempDir tmp;
  const fs::path dir = tmp / "d";
  WriteFile(dir / "ui", "old bundle");
  WriteFile(dir / "pack/a", "x");
  WriteFile(dir / "deep/er/x", "x");
  // The target is never created in this test, so the link dangles; it must be reported all the
  // same.
  fs::create_directory_symlink(tmp / "outside", dir / "link");
  // A file or link where a parent folder is needed is in the way, and so is a folder at the path
  // itself, as with "pack". An existing file at the exact path, as with pack/a, is not, nor is a
  // parent folder that does not exist yet, as with new/x.
  struct Case {
    const char* path;
    std::vector<std::string> in_way;
  } cases[] = {
      {"ui/main", {"ui"}}, {"ui/a/b", {"ui"}},        {"pack", {"pack"}},  {"pack/a", {}},
      {"new/x", {}},       {"deep/er/x/y", {"deep/er/x"}}, {"link/x", {"link"}}, {"free", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUtil::InTheWay(dir.string(), c.path), c.in_way) << c.path;
}

}  // namespace
}  // namespace ostrel
