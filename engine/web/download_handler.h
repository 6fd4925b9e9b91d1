#pragma once
// Receivers of a web response body. ReceiveContentLength, ReceiveData and
// CompleteContent run on the web I/O thread, one request's calls never at the
// same time; everything else is for the main thread once the request is done.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

class WebRequest;

class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;

  // The headers of the final response are in; `contentLength` is the body
  // length the response announced, 0 when it announced none. Once per response.
  virtual void ReceiveContentLength(std::uint64_t contentLength) { (void)contentLength; }
  // One block of the body. Answering false aborts the request with a
  // data-processing error.
  virtual bool ReceiveData(const std::uint8_t* data, std::size_t length) = 0;
  // The transfer has ended, successfully or not; nothing more arrives.
  virtual void CompleteContent() {}
  // 0..1, or a negative value to let the request report bytes over the
  // announced length. Any thread.
  virtual float GetProgress() const { return -1.0f; }
  // The body as bytes or text, for handlers that keep it.
  virtual std::string_view GetData() const { return {}; }
  virtual std::string_view GetText() const { return GetData(); }
  // Size of the blocks the handler wants, 0 for the client's default.
  virtual std::size_t receiveBufferSize() const { return 0; }
  // Releases what the handler holds (open files). Idempotent; main thread,
  // never while the request is in flight.
  virtual void Dispose() {}

  std::string_view data() const { return GetData(); }
  std::string_view text() const { return GetText(); }
  bool isDone() const { return is_done_.load(std::memory_order_acquire); }
  // Text of the handler's own failure (a file that cannot be written), if any.
  const std::string& error() const { return error_; }

  // The request this handler receives for, while it is attached.
  WebRequest* request() const { return request_; }

 protected:
  void set_error(std::string e) { error_ = std::move(e); }

 private:
  friend class WebRequest;
  friend class WebClient;
  WebRequest* request_ = nullptr;
  std::atomic<bool> is_done_{false};
  std::string error_;
};

// Keeps the body in memory.
class DownloadHandlerBuffer : public DownloadHandler {
 public:
  // A body longer than this fails the request (0: no limit).
  std::size_t maxBytes = 0;

  void ReceiveContentLength(std::uint64_t contentLength) override;
  bool ReceiveData(const std::uint8_t* data, std::size_t length) override;
  std::string_view GetData() const override { return body_; }
  void Dispose() override { std::string().swap(body_); }

 private:
  std::string body_;
};

// Writes the body to a file from the start (created or truncated when the
// response arrives; an empty body leaves an empty file).
class DownloadHandlerFile : public DownloadHandler {
 public:
  explicit DownloadHandlerFile(std::filesystem::path path);
  ~DownloadHandlerFile() override;

  // Delete the file when the transfer fails.
  bool removeFileOnAbort = false;
  // Start writing to disk after every this many bytes (0: when the system
  // decides), so a later sync finds little left to write.
  std::size_t writeBackBytes = 0;

  void ReceiveContentLength(std::uint64_t contentLength) override;
  bool ReceiveData(const std::uint8_t* data, std::size_t length) override;
  void CompleteContent() override;
  float GetProgress() const override;
  void Dispose() override { Close(); }

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t writtenBytes() const { return written_.load(std::memory_order_relaxed); }

 private:
  bool Open();
  void Close();

  std::filesystem::path path_;
  int fd_ = -1;
  bool opened_once_ = false;
  std::uint64_t written_back_ = 0;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> expected_{0};
};

// Base of caller-supplied handlers: override the receive calls.
class DownloadHandlerScript : public DownloadHandler {
 public:
  DownloadHandlerScript() = default;
  // Blocks of up to `bufferSize` bytes.
  explicit DownloadHandlerScript(std::size_t bufferSize) : buffer_size_(bufferSize) {}
  std::size_t receiveBufferSize() const override { return buffer_size_; }

 private:
  std::size_t buffer_size_ = 0;
};

}  // namespace engine
