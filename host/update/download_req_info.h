#pragma once
// One bundle download into the download folder: a temporary file named after
// the bundle and its expected digest, resumed with a ranged request when it
// exists, hashed on a worker as it arrives, checked against the digest and handed to the
// placer (which moves and journals it) when complete. Blocking work runs on
// workers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/runtime/workers.h"
#include "engine/web/web_request.h"
#include "host/update/ab_file_info.h"
#include "host/update/download_handler_file_range.h"
#include "host/update/download_placer.h"
#include "host/update/hash_pipe.h"
#include "host/update/transfer_guard.h"
#include "host/crypto/md5_stream.h"

namespace ostrel {

class DownloadReqInfo : public std::enable_shared_from_this<DownloadReqInfo> {
 public:
  // Blocking work goes to `workers`; a verified download goes to `placer`
  // (without one it is moved at once and not journaled). A transfer that
  // receives nothing for `stallSeconds` (0: no limit), or whose average speed
  // stays under the floor of `limits` over its window, fails; one that sends
  // more than the index declares fails like a digest mismatch.
  DownloadReqInfo(engine::Workers& workers, std::shared_ptr<DownloadPlacer> placer, long stallSeconds = 0,
                  TransferLimits limits = {});
  ~DownloadReqInfo();

  // The bundle's signed SHA-256 (lower-case hex), checked besides its MD5
  // before it is placed. Set before Start; empty: not checked.
  void SetSha256(std::string hex) { sha256_ = std::move(hex); }
  // Where the download is hashed as it arrives (default: the blocking
  // workers). Apart from them, hashing never queues behind a sync. Set before Start.
  void SetHashWorkers(engine::Workers& workers) { hash_workers_ = &workers; }
  // The data folder: the download's folders below it are created refusing
  // planted links (a link fails the download). Set before Start.
  void SetDataRoot(std::string root) { data_root_ = std::move(root); }
  // Runs once when the download ended (done, failed or checked complete),
  // on the thread that ended it. Set before Start.
  void SetOnDone(std::function<void()> onDone) { on_done_ = std::move(onDone); }
  // Any thread: blocking file checks run where it is called (a worker, for
  // the driver), the transfer starts from there too.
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
  engine::WebRequest* request() const {
    std::lock_guard lock(request_mutex_);
    return request_.get();
  }

 private:
  void Send();
  void HashPart();       // worker
  void CheckExisting();  // worker
  void CheckResult();    // worker
  void Finish(std::string error);
  void Place();          // worker: hand to the placer
  // Worker: the signed SHA-256 holds (or none is asked for).
  bool Sha256Matches();

  engine::Workers& workers_;
  engine::Workers* hash_workers_ = nullptr;
  std::shared_ptr<DownloadPlacer> placer_;
  long stall_seconds_;
  TransferLimits limits_;
  std::shared_ptr<TransferGuard> guard_;

  std::atomic<bool> already_done_{false};
  bool is_continue_download_ = false;
  std::atomic<bool> is_check_pass_{false};
  std::string url_;
  std::string save_tmp_file_;
  std::string save_file_;
  ABFileInfo ab_info_;
  std::string sha256_;
  std::string data_root_;
  // Set by Send (any thread), read by the main thread's progress and Dispose.
  mutable std::mutex request_mutex_;
  std::shared_ptr<engine::WebRequest> request_;
  std::function<void()> on_done_;
  std::shared_ptr<engine::WebRequestAsyncOperation> op_;
  std::shared_ptr<DownloadHandlerFileRange> continue_downloader_;
  // The digest of the temporary file, kept up to date as bytes arrive.
  std::shared_ptr<Md5Stream> digest_ = std::make_shared<Md5Stream>();
  // Feeds digest_ from the receiving thread, hashed on a worker.
  std::shared_ptr<HashPipe> hash_;
  std::size_t part_size_ = 0;

  std::atomic<bool> done_{false};
  std::atomic<bool> disposed_{false};
  mutable std::mutex error_mutex_;
  std::string error_;
};

}  // namespace ostrel
