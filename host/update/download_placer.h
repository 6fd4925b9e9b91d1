#pragma once
// Puts verified downloads in place on a thread of its own, in batches: each
// file (whose data its download synced) is renamed to its target, the
// folders are synced, and only then the bundles' lines are appended to the
// download journal and synced.
// A journal line therefore never names a file that is missing or torn, and
// the downloads go on while earlier ones reach the disk.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/update/ab_file_info.h"

namespace ostrel {

class DownloadPlacer {
 public:
  explicit DownloadPlacer(std::string journalPath);
  // Finishes what was asked, then stops.
  ~DownloadPlacer();
  DownloadPlacer(const DownloadPlacer&) = delete;
  DownloadPlacer& operator=(const DownloadPlacer&) = delete;

  // Any thread: move `tmpFile` (its data synced already) over `targetFile`,
  // then journal `info`.
  void Place(std::string tmpFile, std::string targetFile, ABFileInfo info);
  // Blocks until everything asked so far is in place; returns the failures
  // since the last call.
  std::vector<std::string> Drain();

  const std::string& journalPath() const { return journal_path_; }

 private:
  struct Job {
    std::string tmp, target;
    ABFileInfo info;
  };
  void Loop();

  std::string journal_path_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::vector<Job> queue_;
  std::vector<std::string> errors_;
  std::size_t asked_ = 0, done_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ostrel
