#include "host/update/download_req_info.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "engine/runtime/delivery.h"
#include "host/crypto/content_signing.h"
#include "host/crypto/md5_util.h"
#include "host/update/durable_file.h"
#include "host/update/file_util.h"
#include "host/update/safe_path.h"
#include "host/update/update_log.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

constexpr std::size_t kWriteBack = 4u << 20;

// The engine's file handler, handing what it writes to the hashing pipe.
class DigestFileHandler : public engine::DownloadHandlerFile {
 public:
  DigestFileHandler(std::string path, std::shared_ptr<HashPipe> hash, std::shared_ptr<TransferGuard> guard)
      : engine::DownloadHandlerFile(std::move(path)), hash_(std::move(hash)), guard_(std::move(guard)) {
    writeBackBytes = kWriteBack;
  }
  void ReceiveContentLength(std::uint64_t contentLength) override {
    hash_->Reset();
    guard_->Restart(Now());
    engine::DownloadHandlerFile::ReceiveContentLength(contentLength);
  }
  bool ReceiveData(const std::uint8_t* data, std::size_t length) override {
    std::string why;
    if (!guard_->Accept(static_cast<std::int64_t>(writtenBytes() + length), length, Now(), why)) {
      set_error(why);
      return false;
    }
    if (!engine::DownloadHandlerFile::ReceiveData(data, length)) return false;
    hash_->Push(data, length);
    return true;
  }

 private:
  static double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  std::shared_ptr<HashPipe> hash_;
  std::shared_ptr<TransferGuard> guard_;
};

}  // namespace

DownloadReqInfo::DownloadReqInfo(engine::Workers& workers, std::shared_ptr<DownloadPlacer> placer,
                                 long stallSeconds, TransferLimits limits)
    : workers_(workers), placer_(std::move(placer)), stall_seconds_(stallSeconds), limits_(limits) {}

DownloadReqInfo::~DownloadReqInfo() {
  if (request_ && !request_->isDone()) request_->Dispose();
}

void DownloadReqInfo::Start(const std::string& url, const std::string& saveDir, const ABFileInfo& info) {
  url_ = url;
  ab_info_ = info;
  save_file_ = (fs::path(saveDir) / info.file_path).string();
  save_tmp_file_ = save_file_ + "." + info.md5;
  std::error_code ec;
  const fs::path folder = fs::path(save_tmp_file_).parent_path();
  try {
    // Before anything is removed or written there.
    durable_file::RefuseLinks(folder, data_root_.empty() ? folder : fs::path(data_root_));
  } catch (const std::exception& e) {
    update_log::Error(e.what());
    Finish(e.what());
    return;
  }
  // Leftovers of another version where this bundle's folders or file go.
  for (const auto& b : FileUtil::InTheWay(saveDir, info.file_path)) {
    update_log::Info("==============tmp: delete old file " + b);
    fs::remove_all(fs::path(saveDir) / b, ec);
  }
  auto tmp_size = fs::file_size(save_tmp_file_, ec);
  // An empty part has nothing to resume: fetched from the start.
  if (!ec && tmp_size > 0) {
    if (static_cast<std::int64_t>(tmp_size) >= info.size) {
      // Complete (or longer): only its digest can tell; a range request
      // could not fetch anything.
      workers_.Post([self = shared_from_this()] { self->CheckExisting(); });
      return;
    }
    // Resume: the digest must first cover the part on disk.
    is_continue_download_ = true;
    part_size_ = static_cast<std::size_t>(tmp_size);
    workers_.Post([self = shared_from_this()] { self->HashPart(); });
    return;
  }
  try {
    if (data_root_.empty())
      durable_file::CreateDirectories(folder);
    else
      durable_file::CreateDirectories(folder, data_root_);
  } catch (const std::exception& e) {
    Finish(e.what());
    return;
  }
  Send();
}

void DownloadReqInfo::HashPart() {
  try {
    digest_->UpdateFromFile(save_tmp_file_, part_size_);
  } catch (const std::exception& e) {
    // Unreadable part: fetch the whole file again.
    update_log::Error(e.what());
    std::error_code ec;
    fs::remove(save_tmp_file_, ec);
    digest_->Reset();
    is_continue_download_ = false;
  }
  // The transfer starts from here: a hop through the main thread would cost
  // a frame.
  Send();
}

void DownloadReqInfo::Send() {
  std::lock_guard lock(request_mutex_);
  if (disposed_) return;
  request_ = engine::WebRequest::Create(url_, "GET");
  TransferLimits limits = limits_;
  limits.maxFileBytes = ab_info_.size;
  guard_ = std::make_shared<TransferGuard>(limits);
  if (!is_continue_download_) digest_->Reset();
  hash_ = std::make_shared<HashPipe>(hash_workers_ ? *hash_workers_ : workers_, digest_);
  if (is_continue_download_) {
    continue_downloader_ = std::make_shared<DownloadHandlerFileRange>(save_tmp_file_, *request_);
    continue_downloader_->SetHashPipe(hash_);
    continue_downloader_->SetGuard(guard_);
    continue_downloader_->writeBackBytes = kWriteBack;
    request_->SetDownloadHandler(continue_downloader_);
  } else {
    request_->SetDownloadHandler(std::make_shared<DigestFileHandler>(save_tmp_file_, hash_, guard_));
  }
  if (stall_seconds_ > 0) request_->SetLowSpeedLimit(1, stall_seconds_);
  std::weak_ptr<DownloadReqInfo> weak = weak_from_this();
  engine::Workers* workers = &workers_;
  request_->SetTransferEndHook([weak, workers] {
    if (auto self = weak.lock()) workers->Post([self] { self->CheckResult(); });
  });
  op_ = request_->SendWebRequest();
}

void DownloadReqInfo::CheckExisting() {
  std::string digest;
  try {
    digest = MD5Util::MD5file(save_tmp_file_);
  } catch (const std::exception& e) {
    update_log::Error(e.what());
  }
  std::error_code ec;
  if (DigestEquals(digest, ab_info_.md5) && static_cast<std::int64_t>(fs::file_size(save_tmp_file_, ec)) == ab_info_.size &&
      Sha256Matches()) {
    already_done_.store(true, std::memory_order_release);
    Place();
    return;
  }
  // A wrong file of full length: start it again from its first byte.
  fs::remove(save_tmp_file_, ec);
  Send();
}

void DownloadReqInfo::CheckResult() {
  const auto result = request_->result();
  if (result == engine::WebRequest::Result::ProtocolError) {
    // A fresh download holds the error page now; a resumed one refused it.
    if (!is_continue_download_) {
      std::error_code ec;
      fs::remove(save_tmp_file_, ec);
    }
    Finish(request_->error());
    return;
  }
  if (guard_ && guard_->oversize()) {
    // Bytes past the declared size: the file is wrong, as with a digest mismatch.
    update_log::Error("download file larger than declared " + save_tmp_file_);
    std::error_code ec;
    fs::remove(save_tmp_file_, ec);
    Finish(request_->error());
    return;
  }
  if (result != engine::WebRequest::Result::Success) {
    // A cut transfer keeps what arrived, so the next run resumes it.
    Finish(request_->error());
    return;
  }
  // Every byte went through the pipe on its way to the file; what is still
  // queued is hashed here.
  std::size_t hashed = 0;
  std::string digest = hash_->Finish(hashed);
  std::error_code ec;
  const auto size = fs::file_size(save_tmp_file_, ec);
  if (ec || static_cast<std::int64_t>(size) != ab_info_.size || hashed != static_cast<std::size_t>(ab_info_.size))
    digest.clear();
  if (!DigestEquals(digest, ab_info_.md5)) {
    update_log::Error("download file md5 not equal " + save_tmp_file_);
    fs::remove(save_tmp_file_, ec);
    Finish("md5 not equal: " + save_tmp_file_);
    return;
  }
  if (!Sha256Matches()) {
    // An MD5 that matches is no proof: a forged index can name the MD5 of
    // forged bytes, but not their signed SHA-256.
    update_log::Error("download file sha256 not equal " + save_tmp_file_);
    fs::remove(save_tmp_file_, ec);
    Finish("sha256 not equal: " + save_tmp_file_);
    return;
  }
  is_check_pass_.store(true, std::memory_order_release);
  Place();
}

bool DownloadReqInfo::Sha256Matches() {
  if (sha256_.empty()) return true;
  try {
    return Sha256Stream::OfFile(save_tmp_file_) == sha256_;
  } catch (const std::exception& e) {
    update_log::Error(e.what());
    return false;
  }
}

void DownloadReqInfo::Place() {
  if (placer_) {
    // The one data sync of the bundle, here on a worker, beside the others'.
    try {
      durable_file::SyncFile(save_tmp_file_);
    } catch (const std::exception& e) {
      Finish(e.what());
      return;
    }
    placer_->Place(save_tmp_file_, save_file_, ab_info_);
    Finish("");
    return;
  }
  try {
    MoveFile();
    Finish("");
  } catch (const std::exception& e) {
    Finish(e.what());
  }
}

void DownloadReqInfo::MoveFile() {
  durable_file::SyncFile(save_tmp_file_);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(save_file_, ec))) {
    update_log::Info("==============tmp: delete old file");
    fs::remove(save_file_, ec);
  }
  durable_file::Rename(save_tmp_file_, save_file_);
}

void DownloadReqInfo::Finish(std::string error) {
  {
    std::lock_guard lock(error_mutex_);
    error_ = std::move(error);
  }
  done_.store(true, std::memory_order_release);
  if (auto done = std::exchange(on_done_, nullptr)) done();
}

bool DownloadReqInfo::HasError() const {
  if (!IsDone()) return false;
  std::lock_guard lock(error_mutex_);
  return !error_.empty();
}

std::string DownloadReqInfo::GetError() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

std::int64_t DownloadReqInfo::downloadedSize() const {
  std::lock_guard lock(request_mutex_);
  if (!request_) return 0;
  return static_cast<std::int64_t>(static_cast<double>(request_->downloadProgress()) * static_cast<double>(ab_info_.size));
}

void DownloadReqInfo::Dispose() {
  std::shared_ptr<engine::WebRequest> request;
  {
    std::lock_guard lock(request_mutex_);
    disposed_ = true;
    request = request_;
  }
  if (request) request->Dispose();
}

}  // namespace ostrel
