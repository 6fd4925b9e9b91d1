#pragma once
// One asynchronous POST of a text body, for the scripts. The transfer runs on
// the engine's web client; a frame routine on the MainThread runner waits for
// it and calls back on the main thread in a later frame. Network and HTTP
// errors are not raised: the callback runs and hasError tells the outcome.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/life.h"
#include "engine/web/web_request.h"

namespace ostrel {

class HttpPostRequest : public std::enable_shared_from_this<HttpPostRequest> {
 public:
  static constexpr std::int32_t kDefaultTimeOut = 30;
  static constexpr std::int64_t kDefaultMaxAnswerBytes = 16 << 20;

  using HttpCallback = std::function<void(HttpPostRequest&)>;

  // A POST of the bytes of `paramStr` as they are, with no content type of
  // its own (scripts set one with SetHeader); the answer is kept in memory.
  HttpPostRequest(std::string url, std::string paramStr);
  // Disposes: a transfer in flight is aborted and calls back nothing.
  ~HttpPostRequest();
  HttpPostRequest(const HttpPostRequest&) = delete;
  HttpPostRequest& operator=(const HttpPostRequest&) = delete;

  // A name or value with a line break or NUL is refused (logged) so no
  // header can be smuggled in; after Dispose or once sent, only logs.
  void SetHeader(const std::string& key, const std::string& value);
  // Whole-request time-out in seconds (kDefaultTimeOut unless set); 0 means none.
  void SetTimeOut(std::int32_t sec);
  // The largest answer kept (kDefaultMaxAnswerBytes unless set); a larger one
  // ends the request with an error. 0 means no limit.
  void SetMaxAnswerSize(std::int64_t bytes);
  // Sends; returns at once. The callback runs once, in a later frame. A
  // request owned by a shared pointer keeps itself alive until then.
  void PostAsync(HttpCallback callback);

  // The request ended in a network error (no connection, time-out, refused)
  // or an HTTP error status.
  bool hasError() const { return has_error_; }
  // What went wrong, "" without an error: "answer too large: ...",
  // "timed out: ...", else the web request's error text.
  const std::string& error() const { return error_; }
  // The answer's text after a successful request; none before or after a failure.
  std::optional<std::string> GetResponseBody() const { return msg_content_; }
  // For the status code and the answer's headers; null after Dispose.
  const std::shared_ptr<engine::WebRequest>& request() const { return request_; }
  bool isDisposed() const { return !request_; }

  // Releases the web request, aborting a transfer in flight; no callback
  // follows. Later setter calls only log.
  void Dispose();

  engine::WeakLife Life() const { return life_; }

 private:
  void Complete();

  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
  std::shared_ptr<engine::WebRequest> request_;
  HttpCallback callback_;
  std::optional<std::string> msg_content_;
  bool has_error_ = false;
  std::string error_;
  bool sent_ = false;
};

}  // namespace ostrel
