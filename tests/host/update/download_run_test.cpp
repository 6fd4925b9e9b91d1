/*
 * Drives the last stage of an update in a temporary folder: downloaded bundles move into the data
 * folder, the indices are written and the download folder is emptied. The fixture builds the input
 * and fakes a finished download by writing both the file and its journal entry. One test has every
 * bundle at hand; the other lacks one, which must hold back the remote index and drop the entry
 * from the persisted list.
 */
#include "host/update/download_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/update/ab_updater.h"
#include "temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

class DownloadRunTest : public ::testing::Test {
 protected:
  download_run::FinishInput Input(const std::vector<ABFileInfo>& remote) {
    download_run::FinishInput in;
    in.remote.ParseText(ABIndexInfo::ToText("1.1", remote));
    in.persistDir = dir.str();
    in.downloadDir = (dir / "download").string();
    in.indexName = "files.txt";
    in.remoteIndexName = "remote_files.txt";
    in.journalName = "download_files.txt";
    in.version = "1.1";
    fs::create_directories(in.downloadDir);
    return in;
  }
  // A downloaded and journaled bundle of `size` bytes.
  void Downloaded(const download_run::FinishInput& in, const ABFileInfo& e) {
    // The bytes are all 'b' while the digests in the tests are made up, so only the size fits the
    // entry; Finish is expected to accept that.
    testing::WriteFile(fs::path(in.downloadDir) / e.file_path, std::string(static_cast<std::size_t>(e.size), 'b'));
    journal.push_back(e);
    // The whole journal is written anew each time, so it still lists the bundles of earlier calls.
    ABUpdater::WriteIndexFile((fs::path(in.downloadDir) / in.journalName).string(), "1.1", journal);
  }
  testing::TempDir dir;
  std::vector<ABFileInfo> journal;
};

TEST_F(DownloadRunTest, FinishPutsJournaledBundlesInPlaceAndWritesTheIndicesLast) {
  const ABFileInfo a{"ui/a", "0123456789abcdef0123456789abcdef", 4};
  const ABFileInfo b{"b", "fedcba9876543210fedcba9876543210", 2};
  auto in = Input({a, b});
  Downloaded(in, a);
  Downloaded(in, b);
  // Neither the journal nor the remote index names this file, so it must be removed, not moved.
  testing::WriteFile(fs::path(in.downloadDir) / "stray", "x");
  const download_run::FinishResult out = download_run::Finish(in);
  EXPECT_EQ(out.error, "");
  EXPECT_TRUE(out.missing.empty());
  EXPECT_EQ(fs::file_size(dir / "ui/a"), 4u);
  EXPECT_TRUE(fs::exists(dir / "remote_files.txt"));
  ABIndexInfo files;
  ASSERT_TRUE(files.ParseFile((dir / "files.txt").string()));
  EXPECT_EQ(files.abFiles().size(), 2u);
  EXPECT_TRUE(fs::is_empty(in.downloadDir)) << "journal and strays gone";
}

TEST_F(DownloadRunTest, FinishWithABundleMissingWritesNothingNewAndUnlistsIt) {
  const ABFileInfo a{"a", "0123456789abcdef0123456789abcdef", 4};
  const ABFileInfo gone{"gone", "fedcba9876543210fedcba9876543210", 2};
  auto in = Input({a, gone});
  // "files.txt" lists an old copy of "gone" whose file is not there.
  ABUpdater::WriteIndexFile((dir / "files.txt").string(), "1.0", std::vector<ABFileInfo>{gone});
  // Finish is thus given the stale claim that "gone" is already in place.
  in.oldPersist.ParseFile((dir / "files.txt").string());
  Downloaded(in, a);
  const download_run::FinishResult out = download_run::Finish(in);
  EXPECT_EQ(out.missing, (std::vector<std::string>{"gone"}));
  EXPECT_FALSE(fs::exists(dir / "remote_files.txt"));
  ASSERT_TRUE(out.persistOnDisk);
  EXPECT_TRUE(out.persistOnDisk->abFiles().empty()) << "the retry downloads it instead of trusting the list";
}

}  // namespace
}  // namespace ostrel
