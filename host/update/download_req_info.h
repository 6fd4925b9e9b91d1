#pragma once
// One bundle download into the download folder: a temporary file named after
// the bundle and its expected digest, resumed with a ranged request when it
// exists, checked against the digest and moved to its target when complete.
// The blocking parts (hashing, syncing, moving, journaling) run on workers; a
// finished download is in place and journaled before IsDone turns true.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/runtime/workers.h"
#include "engine/web/web_request.h"
#include "host/update/ab_file_info.h"
#include "host/update/download_handler_file_range.h"

namespace ostrel {

// The download journal: one "path|md5|size" line per bundle in place. Shared
// by the downloads of a run, which append from workers.
class DownloadJournal {
 public:
  explicit DownloadJournal(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // Appends the entry's line and syncs it. Throws engine::IOError.
  void Append(const ABFileInfo& info);

 private:
  std::string path_;
  std::mutex mutex_;
};

class DownloadReqInfo : public std::enable_shared_from_this<DownloadReqInfo> {
 public:
  // Blocking work goes to `workers`; finished downloads are appended to
  // `journal` when one is given. A transfer that receives nothing for
  // `stallSeconds` (0: no limit) fails.
  DownloadReqInfo(engine::Workers& workers, std::shared_ptr<DownloadJournal> journal, long stallSeconds = 0);
  ~DownloadReqInfo();

  // Main thread.
  void Start(const std::string& url, const std::string& saveDir, const ABFileInfo& info);
  bool IsDone() const { return done_.load(std::memory_order_acquire); }
  bool HasError() const;
  // Null text (empty) without an error.
  std::string GetError() const;
  // Bytes of this bundle on disk so far, by the request's progress.
  std::int64_t downloadedSize() const;
  std::int64_t size() const { return ab_info_.size; }
  const ABFileInfo& abInfo() const { return ab_info_; }
  // Moves the complete temporary file to the target path. Blocking.
  void MoveFile();
  // Ends the request (waiting for the I/O thread to let go of it).
  void Dispose();

  bool alreadyDone() const { return already_done_.load(std::memory_order_acquire); }
  bool isContinueDownload() const { return is_continue_download_; }
  const std::string& saveFile() const { return save_file_; }
  const std::string& saveTmpFile() const { return save_tmp_file_; }
  engine::WebRequest* request() const { return request_.get(); }

 private:
  void Send();
  void CheckExisting();  // worker
  void CheckResult();    // worker
  void Finish(std::string error);
  void Place();          // worker: move and journal

  engine::Workers& workers_;
  std::shared_ptr<DownloadJournal> journal_;
  long stall_seconds_;

  std::atomic<bool> already_done_{false};
  bool is_continue_download_ = false;
  std::atomic<bool> is_check_pass_{false};
  std::string url_;
  std::string save_tmp_file_;
  std::string save_file_;
  ABFileInfo ab_info_;
  std::shared_ptr<engine::WebRequest> request_;
  std::shared_ptr<engine::WebRequestAsyncOperation> op_;
  std::shared_ptr<DownloadHandlerFileRange> continue_downloader_;

  std::atomic<bool> done_{false};
  std::atomic<bool> disposed_{false};
  mutable std::mutex error_mutex_;
  std::string error_;
};

}  // namespace ostrel
