#pragma once
// HTTP requests over one shared client: libcurl's multi interface on one I/O
// thread. A request is configured on the main thread and sent once; when the
// transfer ends its results are final and isDone() turns true, and the
// operation's completed event is raised on the main thread in a later frame's
// delivery step. TLS peers are verified.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runtime/async_operation.h"
#include "engine/web/download_handler.h"

namespace engine {

class WebRequest;

// The running send of a request; its progress follows the download.
class WebRequestAsyncOperation : public AsyncOperation {
 public:
  explicit WebRequestAsyncOperation(std::shared_ptr<WebRequest> request) : request_(std::move(request)) {}
  WebRequest* webRequest() const { return request_.get(); }

 private:
  std::shared_ptr<WebRequest> request_;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
 public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

  static std::shared_ptr<WebRequest> Create(std::string url, std::string method);
  // GET with a buffering download handler.
  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Head(std::string url);
  // POST of `body` with the given content type and a buffering download handler.
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                          std::string contentType = "application/octet-stream");

  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // --- set before sending (main thread) ---
  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  // A name that is empty or holds ':', CR, LF or NUL, or a value with CR, LF
  // or NUL, raises ArgumentError.
  void SetRequestHeader(std::string_view name, std::string_view value);
  std::string GetRequestHeader(std::string_view name) const;
  // Whole-request time-out in seconds; 0 means none.
  int timeout = 0;
  // Abort when fewer than `bytesPerSecond` arrive for `seconds`; 0 turns it off.
  void SetLowSpeedLimit(long bytesPerSecond, long seconds) {
    low_speed_limit_ = bytesPerSecond;
    low_speed_time_ = seconds;
  }
  int redirectLimit = 32;
  void SetUploadData(std::string body, std::string contentType);
  void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
  DownloadHandler* downloadHandler() const { return handler_.get(); }
  std::shared_ptr<DownloadHandler> sharedDownloadHandler() const { return handler_; }
  bool disposeDownloadHandlerOnDispose = true;

  // Runs on the web I/O thread right after the transfer ended, when the
  // results are final and isDone() is true, before the completed event waits
  // for its frame. It must be quick and thread-safe: hand work to a worker.
  void SetTransferEndHook(std::function<void()> hook);

  // Starts the transfer; once only. Routines can co_await the operation.
  std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();
  // The operation of the send, while someone holds it.
  std::shared_ptr<WebRequestAsyncOperation> operation() const { return op_.lock(); }
  // Ends a transfer in flight; it completes with the error "Request aborted".
  void Abort();
  // Ends a transfer in flight (as Abort) and waits until the I/O thread has
  // let go of it, then disposes the download handler when
  // disposeDownloadHandlerOnDispose.
  void Dispose();

  // --- results ---
  // True once the transfer has ended; any thread.
  bool isDone() const { return done_.load(std::memory_order_acquire); }
  bool isDisposed() const { return disposed_; }
  Result result() const;
  bool isNetworkError() const { return result() == Result::ConnectionError; }
  bool isHttpError() const { return result() == Result::ProtocolError; }
  // Empty without an error; else curl's text, or the status line of an
  // error response, or the download handler's refusal.
  std::string error() const;
  // The transfer ended because its time-out ran out.
  bool timedOut() const { return timed_out_.load(std::memory_order_acquire); }
  // 0 until a status line arrived. Any thread.
  long responseCode() const { return response_code_.load(std::memory_order_acquire); }
  // The final response's header, matched without regard to case; "" when absent.
  std::string GetResponseHeader(std::string_view name) const;
  std::map<std::string, std::string> GetResponseHeaders() const;
  // What the handler reports, else bytes over the announced length, else 0.
  float downloadProgress() const;
  std::uint64_t downloadedBytes() const { return downloaded_bytes_.load(std::memory_order_relaxed); }
  // Announced length of the final response's body, 0 when not announced.
  std::uint64_t contentLength() const { return content_length_.load(std::memory_order_relaxed); }

  // Transfers in flight on the I/O thread.
  static std::size_t ActiveTransfers();

 private:
  friend class WebClient;
  WebRequest(std::string url, std::string method);

  std::string url_;
  std::string method_;
  std::vector<std::pair<std::string, std::string>> request_headers_;
  std::string upload_body_;
  bool has_upload_ = false;
  long low_speed_limit_ = 0;
  long low_speed_time_ = 0;
  std::shared_ptr<DownloadHandler> handler_;
  std::weak_ptr<WebRequestAsyncOperation> op_;
  std::function<void()> transfer_end_hook_;

  // Main-thread state.
  bool sent_ = false;
  bool disposed_ = false;

  // Shared with the I/O thread.
  mutable std::mutex mutex_;
  Result result_ = Result::InProgress;
  std::string error_;
  std::string status_line_;
  std::vector<std::pair<std::string, std::string>> response_headers_;  // lower-case names
  std::atomic<long> response_code_{0};
  std::atomic<std::uint64_t> downloaded_bytes_{0};
  std::atomic<std::uint64_t> content_length_{0};
  std::atomic<bool> in_flight_{false};
  std::atomic<bool> timed_out_{false};
  std::atomic<bool> done_{false};
  void* transfer_ = nullptr;  // owned by the client while in flight
};

}  // namespace engine
