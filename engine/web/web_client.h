#pragma once
// The process's one HTTP client: a libcurl multi handle driven by one I/O
// thread. Requests reach it through WebRequest; nothing else uses it directly.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class WebRequest;
class WebRequestAsyncOperation;
struct WebTransfer;

class WebClient {
 public:
  static WebClient& Instance();
  ~WebClient();
  // False once the client has shut down at exit: requests destroyed after it
  // (by other statics) have nothing left to abort or wait for.
  static bool Running();

  void Start(std::shared_ptr<WebRequestAsyncOperation> op);
  // With `wait`, returns once the I/O thread no longer touches the request.
  void Abort(std::shared_ptr<WebRequest> request, bool wait);

  std::size_t activeTransfers() const { return active_.load(std::memory_order_relaxed); }

  // Ends every transfer, queued or running, as aborted and returns once the
  // I/O thread is done with them (the test reset).
  void AbortAll();

 private:
  WebClient();
  void Run();
  void AddTransfer(WebTransfer* t);
  void Finish(WebTransfer* t, int curl_code, bool aborted);
  static std::size_t OnHeader(char* buffer, std::size_t size, std::size_t nitems, void* userdata);
  static std::size_t OnData(char* ptr, std::size_t size, std::size_t nmemb, void* userdata);
  static void SendLength(WebTransfer* t);

  void* multi_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable idle_cv_;
  std::vector<std::shared_ptr<WebRequestAsyncOperation>> to_add_;
  std::vector<std::shared_ptr<WebRequest>> to_abort_;
  std::vector<WebTransfer*> running_;  // I/O thread only
  std::atomic<std::size_t> active_{0};
  bool abort_all_ = false;  // guarded by mutex_
};

}  // namespace engine
