#pragma once
// The content update: asks the version service for the newest versions,
// fetches the remote bundle index of a newer resource version, downloads the
// bundles that are neither packaged nor downloaded already (a few at a time,
// resumable across runs), moves them into the writable folder, rewrites the
// local indices and fills the bundle locator. Every step that needs the
// player goes through the update view. Frame routines run on the main-thread
// runner; blocking file work runs on the driver's own workers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/life.h"
#include "engine/runtime/routine.h"
#include "engine/runtime/workers.h"
#include "host/resource/progress.h"
#include "host/update/ab_index_info.h"
#include "host/update/ab_locator.h"
#include "host/update/download_queue.h"
#include "host/update/download_req_info.h"
#include "host/update/i_res_update_view.h"
#include "host/update/version.h"

namespace ostrel {

class ABUpdater : public IResUpdater {
 public:
  ABUpdater(std::string versionUrl, std::string platform, int multiDownload);
  ~ABUpdater() override;
  ABUpdater(const ABUpdater&) = delete;
  ABUpdater& operator=(const ABUpdater&) = delete;

  // Time-out in seconds of the version and index requests.
  int networkTimeOut() const { return network_time_out_; }
  void set_networkTimeOut(int seconds) { network_time_out_ = seconds; }
  // A bundle download that receives nothing for this many seconds fails (0: never).
  int downloadStallTimeOut() const { return download_stall_time_out_; }
  void set_downloadStallTimeOut(int seconds) { download_stall_time_out_ = seconds; }
  // A bundle download whose average speed stays under this many bytes a
  // second over each window of downloadMinSpeedWindow seconds fails (0: no floor).
  double downloadMinSpeed() const { return download_min_speed_; }
  void set_downloadMinSpeed(double bytesPerSecond) { download_min_speed_ = bytesPerSecond; }
  double downloadMinSpeedWindow() const { return download_min_speed_window_; }
  void set_downloadMinSpeedWindow(double seconds) { download_min_speed_window_ = seconds; }
  // Signed content: with an Ed25519 public key (PEM) set, a remote index is
  // used only when it and its digest list carry valid signatures by that
  // key, and every bundle must match its signed SHA-256 before it is placed.
  // Empty (the default): indices are trusted as fetched.
  void set_contentPublicKey(std::string publicPem) { content_public_key_ = std::move(publicPem); }
  bool verifiesSignatures() const { return !content_public_key_.empty(); }
  // A remote index larger than this is refused unread.
  std::size_t maxIndexBytes() const { return max_index_bytes_; }
  void set_maxIndexBytes(std::size_t bytes) { max_index_bytes_ = bytes; }

  // Free bytes of the file system holding a folder (statvfs); a stand-in can
  // be set (tests). A download run that needs more than is free, plus
  // freeSpaceMargin, raises the download alert before fetching anything.
  using FreeSpaceSource = std::function<std::int64_t(const std::string& folder)>;
  void set_freeSpaceSource(FreeSpaceSource source) { free_space_source_ = std::move(source); }
  std::int64_t freeSpaceMargin() const { return free_space_margin_; }
  void set_freeSpaceMargin(std::int64_t bytes) { free_space_margin_ = bytes; }

  void UpdateAsync(std::shared_ptr<IResUpdateView> view, std::function<void()> completeCb) override;
  // The locator filled when the update completes; the same object for the
  // driver's whole life.
  ABLocator& GetABLocator() { return ab_locator_; }
  // Completes at once with what is on the device.
  void SkipUpdate();
  // Fills `locator` from the indices already on the device, as a completed
  // (or skipped) update does: each bundle resolves to its newest verified
  // copy. For a start that runs no update check.
  static void LocateDeviceContent(ABLocator& locator, const std::string& platform);

  // Index files: the whole text replaces the file atomically.
  static void WriteIndexFile(const std::string& filename, const std::string& resVersion,
                             const std::vector<ABFileInfo>& fileInfos);
  static void WriteIndexFile(const std::string& filename, const std::string& resVersion,
                             const ABIndexInfo& indexInfo);
  // Appends "path|md5|size\n" and syncs it, creating the file if needed.
  static void WriteDoneFile(const ABFileInfo& file, const std::string& filepath);

  // State, for views and tests.
  bool isCompleted() const { return is_completed_; }
  std::int64_t totalSize() const { return total_size_; }
  std::int64_t downloadedSize() const { return downloaded_size_; }
  const std::string& persistDir() const { return persist_dir_; }
  const std::string& downloadDir() const { return download_dir_; }
  const std::string& resUrl() const { return res_url_; }
  std::size_t downloadsInFlight() const { return download_queue_ ? download_queue_->running() : 0; }
  // Bundles requested from the server by this driver (not the ones found complete).
  int requestCount() const { return request_count_; }

 private:
  engine::Routine CheckVersion();
  engine::Routine GetRemoteIndex();
  // The download run and its steps.
  engine::Routine DownloadRun();
  struct SignedFiles {
    std::string indexSignature, digestList, digestListSignature;
    std::string problem;  // a file that could not be fetched
  };
  // A request for the index or a file beside it: the network time-out and
  // the index size bound.
  std::shared_ptr<engine::WebRequest> IndexFileRequest(const std::string& url) const;
  // Fetches the signature and digest-list files beside the remote index.
  engine::Routine FetchSigned(std::shared_ptr<SignedFiles> files);
  engine::Routine ReadJournal();
  engine::Routine JournalThePlan();
  bool NeedsSizeNotice() const;
  // After the plan: the download alert when the free space cannot hold it.
  void CheckFreeSpace(std::int64_t freeBytes, const std::string& error);
  engine::Routine DownloadBundles();
  engine::Routine FinishRun();
  // Logs the error and raises DOWNLOAD_ALERT, whose retry runs the download again.
  void StopRun(const std::string& error);
  std::string JournalPath() const;
  void StartRoutine(engine::Routine (ABUpdater::*step)());
  // An alert whose button runs `step` again (or `before` first).
  void Alert(EnumUpdateAlertType type, engine::Routine (ABUpdater::*step)(), std::vector<UpdateAlertArg> args = {},
             std::function<void()> before = {});
  void CheckDownloadRequest();
  void Complete();
  void ReadLocalIndicesNow();
  void DisposeDownloads();
  std::string FileUrl(const std::string& relPath) const;
  void SetProgress(std::int64_t done);

  std::string version_url_;
  std::string res_url_;
  std::string index_file_ = "files.txt";
  std::string remote_index_file_ = "remote_files.txt";
  std::string download_index_file_ = "download_files.txt";
  // The data folder: below it, folders are created refusing planted links.
  std::string data_root_;
  std::string persist_dir_;
  std::string download_dir_;
  std::string platname_;
  int multi_count_;
  int network_time_out_ = 20;
  int download_stall_time_out_ = 30;
  double download_min_speed_ = 1024;
  double download_min_speed_window_ = 60;
  std::size_t max_index_bytes_ = 64u << 20;
  FreeSpaceSource free_space_source_;
  std::int64_t free_space_margin_ = 8 << 20;
  std::string content_public_key_;
  // Path to signed SHA-256, for the index in use when signatures are checked.
  std::unordered_map<std::string, std::string> signed_sha256_;
  std::int64_t total_size_ = 0;
  std::int64_t downloaded_size_ = 0;
  bool is_download_confirmed_ = false;
  std::int64_t download_confirm_size_ = 5242880;
  std::shared_ptr<SimpleProgress> download_progress_ = std::make_shared<SimpleProgress>();
  std::function<void()> complete_cb_;
  std::shared_ptr<IResUpdateView> view_;
  ABIndexInfo streaming_index_;
  ABIndexInfo persist_index_;
  ABIndexInfo download_index_;
  ABIndexInfo remote_index_;
  std::optional<ABIndexInfo> last_remote_index_;  // "remote_files.txt" as last read
  Version cur_app_version_;
  Version cur_res_version_;
  Version remote_app_version_;
  Version remote_res_version_;
  ABLocator ab_locator_;
  std::shared_ptr<DownloadQueue> download_queue_;
  bool download_has_err_ = false;
  bool run_stopped_ = false;  // a step of the download run raised an alert
  std::vector<ABFileInfo> to_download_;

  bool is_completed_ = false;
  bool local_indices_read_ = false;
  // Changes when an update starts or completes; routines and alert buttons
  // of an older generation do nothing.
  std::uint64_t generation_ = 0;
  int request_count_ = 0;
  engine::RoutineHandle routine_;
  std::unique_ptr<engine::Workers> workers_;
  // Hashing of the transfers in flight, one thread each.
  std::unique_ptr<engine::Workers> hash_workers_;
  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
};

}  // namespace ostrel
