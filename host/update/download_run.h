#pragma once
// The download run of the update driver, apart from its scheduling: which
// bundles a run needs (the plan), and the finish that puts the downloaded
// bundles in place and writes the indices (blocking, on a worker). The
// driver's routine strings these steps together:
//   read the journal -> plan -> journal the plan's head -> size notice ->
//   download (the placer journals each verified bundle) -> wait for the
//   placer -> finish.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/update/ab_file_info.h"
#include "host/update/ab_index_info.h"

namespace ostrel::download_run {

// The journal's entries whose bundle is in the download folder (with its
// size), or already in the writable folder (with its digest) where an
// interrupted finish left it; as index text, "" when there are none.
std::string ValidJournalText(const std::string& journalPath, const std::string& downloadDir,
                             const std::string& persistDir);

// What a run must fetch: every remote bundle the device has neither in the
// writable folder nor packaged; the journaled ones count as downloaded.
struct Plan {
  std::vector<ABFileInfo> toDownload;
  std::vector<ABFileInfo> alreadyDownloaded;
  std::int64_t totalSize = 0;  // the remote index's sizes were checked not to overflow
  std::int64_t downloadedSize = 0;
};
Plan MakePlan(const ABIndexInfo& remote, const ABIndexInfo& persist, const ABIndexInfo& streaming,
              const ABIndexInfo& journal);

// The finish. Its steps run in an order that keeps every listed bundle in
// place at any moment of a crash:
//   1. KeepJournaled: the journal's bundles of the remote index stay in the
//      download folder, everything else there goes;
//   2. UnlistReplaced: "files.txt" loses the entries about to be replaced and
//      the old bundles in their way; ClearTheWay removes those old bundles;
//      MoveBundles renames the new ones into the writable folder;
//   3. CheckInPlace: every bundle the remote index lists is there, with its size;
//   4. WriteIndices: "remote_files.txt", then "files.txt"; the journal and the
//      download folder go;
//   5. Prune: what no index lists any more.
// When step 3 finds bundles missing, nothing new is written and they are
// unlisted from "files.txt" (UnlistMissing), so a retry downloads them.
struct FinishInput {
  ABIndexInfo remote;
  ABIndexInfo streaming;
  ABIndexInfo oldPersist;
  std::string dataRoot;  // folders below it are created refusing links
  std::string persistDir;
  std::string downloadDir;
  std::string indexName;        // "files.txt"
  std::string remoteIndexName;  // "remote_files.txt"
  std::string journalName;      // "download_files.txt"
  std::string version;          // the remote content version
};
struct FinishResult {
  std::vector<std::string> missing;
  std::vector<ABFileInfo> persistEntries;
  // "files.txt" as a failed finish left it on disk: the index in memory may
  // name files already replaced. Set whenever the finish did not complete.
  std::optional<ABIndexInfo> persistOnDisk;
  std::string error;  // what stopped the finish; "" when it ran to its end
};
FinishResult Finish(const FinishInput& in);

}  // namespace ostrel::download_run
