#pragma once
// Resumes a partial file: asks for the missing tail with a "Range" header and
// appends what arrives. A server that ignores the range (200 instead of 206)
// restarts the file from its first byte.
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/base/delegate.h"
#include "engine/web/download_handler.h"
#include "engine/web/web_request.h"
#include "host/update/hash_pipe.h"
#include "host/update/transfer_guard.h"

namespace ostrel {

class DownloadHandlerFileRange : public engine::DownloadHandlerScript {
 public:
  static constexpr std::size_t kBufferSize = 1048576;

  // Opens `path` for appending (creating it) and sets the request's range.
  DownloadHandlerFileRange(std::string path, engine::WebRequest& request);
  ~DownloadHandlerFileRange() override;

  // Raised on the main thread when the response starts.
  engine::Event<> StartDownloadEvent;

  void ReceiveContentLength(std::uint64_t contentLength) override;
  bool ReceiveData(const std::uint8_t* data, std::size_t length) override;
  void CompleteContent() override { Clean(); }
  float GetProgress() const override { return DownloadProgress(); }
  void Dispose() override { Clean(); }

  // Kilobytes per second, truncated to two decimals.
  float Speed() const;
  std::int64_t FileSize() const { return total_file_size_.load(std::memory_order_relaxed); }
  float DownloadProgress() const;
  std::int64_t localFileSize() const { return local_file_size_.load(std::memory_order_relaxed); }
  std::int64_t curFileSize() const { return cur_file_size_.load(std::memory_order_relaxed); }
  // Set when the server did not resume and the file started again.
  bool restarted() const { return restarted_.load(std::memory_order_relaxed); }
  // Flushes and closes the file.
  void Clean();

  // Hands what is appended to `hash`, whose digest holds the bytes already
  // on disk; a restarted file starts it again. Set before sending.
  void SetHashPipe(std::shared_ptr<HashPipe> hash) { hash_ = std::move(hash); }
  // Stops the transfer past the declared size or below the speed floor. Set
  // before sending.
  void SetGuard(std::shared_ptr<TransferGuard> guard) { guard_ = std::move(guard); }
  // Start writing to disk after every this many bytes (0: when the system decides).
  std::size_t writeBackBytes = 0;

 private:
  static double Now();

  std::string path_;
  int file_stream_ = -1;
  engine::WebRequest* request_;
  std::atomic<std::int64_t> local_file_size_{0};
  std::atomic<std::int64_t> total_file_size_{0};
  std::atomic<std::int64_t> cur_file_size_{0};
  double last_time_ = 0;
  double last_data_size_ = 0;
  std::atomic<float> download_speed_{0};
  std::atomic<bool> restarted_{false};
  bool refuse_all_ = false;
  std::shared_ptr<HashPipe> hash_;
  std::shared_ptr<TransferGuard> guard_;
  std::int64_t written_back_ = 0;
};

}  // namespace ostrel
