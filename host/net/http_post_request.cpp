/*
 * Posts a text body once, records the outcome and exposes the request and its answer to scripts.
 * The constructor prepares the web request with its body, a capped answer buffer and a time-out;
 * the cap and time-out can be changed only before PostAsync. PostAsync starts the transfer and a
 * WaitForAnswer routine, which calls Complete once the operation ends, and Complete stores body or
 * error before running the callback. An empty request_ marks the object as disposed, which the
 * setters, PostAsync and the waiting routine check first. sent_ is never cleared, so one object
 * posts at most once.
 */
#include "host/net/http_post_request.h"

#include "engine/base/errors.h"
#include "engine/runtime/application.h"
#include "engine/runtime/routine.h"
#include "host/core/log_system.h"
#include "host/net/main_thread.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

// Holds `keep` (the request itself when shared-owned) until the answer was
// handed over; touches the request only while it lives.
engine::Routine WaitForAnswer([[maybe_unused]] std::shared_ptr<HttpPostRequest> keep, engine::WeakLife life, HttpPostRequest* self,
                              std::shared_ptr<engine::WebRequestAsyncOperation> op,
                              std::function<void()> complete) {
  co_await op;
  // The order matters: when keep is null the request may be gone by now, so life must be tested
  // before self is dereferenced. A request disposed during the wait is still a live object but has
  // no request_ for Complete to read.
  if (life.expired() || self->isDisposed()) co_return;
  complete();
}

}  // namespace

HttpPostRequest::HttpPostRequest(std::string url, std::string paramStr)
    : request_(engine::WebRequest::Create(std::move(url), "POST")) {
  life_->object = this;
  request_->SetUploadData(std::move(paramStr), "");
  auto buffer = std::make_shared<engine::DownloadHandlerBuffer>();
  buffer->maxBytes = static_cast<std::size_t>(kDefaultMaxAnswerBytes);
  request_->SetDownloadHandler(std::move(buffer));
  // A server that never finishes must not hold the request (and its memory) forever.
  request_->timeout = kDefaultTimeOut;
}

HttpPostRequest::~HttpPostRequest() { Dispose(); }

void HttpPostRequest::SetHeader(const std::string& key, const std::string& value) {
  if (!request_) {
    LogSystem::Error("HttpPostRequest SetHeader: the request has already been disposed.");
    return;
  }
  // A refused header raises engine::Error; catching it here leaves the request usable, just
  // without that header.
  try {
    request_->SetRequestHeader(key, value);
  } catch (const engine::Error& e) {
    LogSystem::Error("HttpPostRequest SetHeader refused: {0}", e.what());
  }
}

void HttpPostRequest::SetTimeOut(std::int32_t sec) {
  if (!request_) {
    LogSystem::Error("HttpPostRequest SetTimeOut: the request has already been disposed.");
    return;
  }
  if (sent_) {
    // The transfer has read it already (on the web client's thread).
    LogSystem::Error("HttpPostRequest SetTimeOut: the request has already been sent.");
    return;
  }
  // Negative values are stored as 0, so -5 turns the time-out off just as 0 does.
  request_->timeout = sec > 0 ? sec : 0;
}

void HttpPostRequest::SetMaxAnswerSize(std::int64_t bytes) {
  if (!request_) {
    LogSystem::Error("HttpPostRequest SetMaxAnswerSize: the request has already been disposed.");
    return;
  }
  if (sent_) {
    LogSystem::Error("HttpPostRequest SetMaxAnswerSize: the request has already been sent.");
    return;
  }
  // The cast relies on the constructor having installed a DownloadHandlerBuffer; a different
  // handler type there would have to change this line too.
  static_cast<engine::DownloadHandlerBuffer*>(request_->downloadHandler())->maxBytes =
      bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

void HttpPostRequest::PostAsync(HttpCallback callback) {
  if (!request_) {
    LogSystem::Error("HttpPostRequest PostAsync: the request has already been disposed.");
    return;
  }
  if (sent_) {
    LogSystem::Error("HttpPostRequest PostAsync: the request has already been sent.");
    return;
  }
  MainThread* runner = MainThread::instance();
  if (!runner && engine::Application::current()) runner = MainThread::Init();
  if (!runner) {
    LogSystem::Error("HttpPostRequest PostAsync: no MainThread to wait on, the request is not sent.");
    return;
  }
  // Set only once a runner is found, so a call that failed for want of one can be repeated.
  sent_ = true;
  callback_ = std::move(callback);
  auto op = request_->SendWebRequest();
  // For a request not owned by a shared pointer, lock() gives null and nothing keeps it alive; the
  // lambda's raw this is then guarded only by the life_ check in WaitForAnswer.
  runner->StartRoutine(WaitForAnswer(weak_from_this().lock(), life_, this, std::move(op), [this] { Complete(); }));
}

void HttpPostRequest::Complete() {
  has_error_ = request_->result() != engine::WebRequest::Result::Success;
  if (!has_error_) {
    msg_content_ = std::string(request_->downloadHandler()->text());
  } else if (request_->result() == engine::WebRequest::Result::DataProcessingError) {
    error_ = "answer too large: " + request_->error();
  } else if (request_->timedOut()) {
    error_ = "timed out: " + request_->error();
  } else {
    error_ = request_->error();
  }
  if (has_error_) LogSystem::Warn("HttpPostRequest {0} failed: {1}", request_->url(), error_);
  // Moved to a local because the callback may call Dispose, which clears callback_, or may drop
  // the request itself; the function being run must outlive both. No member is touched after the
  // call for the same reason.
  HttpCallback callback = std::move(callback_);
  callback_ = nullptr;
  if (!callback) return;
  try {
    callback(*this);
  } catch (...) {
    LogSystem::Error("HttpPostRequest callback error: {0}", DescribeError(std::current_exception()));
  }
}

void HttpPostRequest::Dispose() {
  if (!request_) return;
  request_->Dispose();
  request_.reset();
  callback_ = nullptr;
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(http_post_request) {
  using ostrel::HttpPostRequest;
  using engine::WebRequest;
  // What a script reads of the answer besides the body.
  ostrel::lua::Class<WebRequest>("engine", "WebRequest")
      .Property("url", &WebRequest::url)
      .Property("method", &WebRequest::method)
      .Property("isDone", &WebRequest::isDone)
      .Property("isNetworkError", &WebRequest::isNetworkError)
      .Property("isHttpError", &WebRequest::isHttpError)
      .Property("responseCode", &WebRequest::responseCode)
      .Property("error", &WebRequest::error)
      .Method("GetResponseHeader", [](const WebRequest& r, std::string_view name) { return r.GetResponseHeader(name); });
  ostrel::lua::Class<HttpPostRequest>("ostrel", "HttpPostRequest")
      .Constructor<std::string, std::string>()
      .Method("SetHeader", &HttpPostRequest::SetHeader)
      .Method("SetTimeOut", &HttpPostRequest::SetTimeOut)
      .Method("PostAsync",
              [](HttpPostRequest& r, std::function<void(std::shared_ptr<HttpPostRequest>)> callback) {
                // The script gets the request it owns (shared) back.
                r.PostAsync([callback = std::move(callback), weak = r.weak_from_this()](HttpPostRequest&) {
                  // A shared pointer captured here would form a cycle, since the request stores
                  // this lambda in callback_. The weak one locks because the waiting routine still
                  // holds the request.
                  if (auto self = weak.lock()) callback(std::move(self));
                });
              })
      .Property("hasError", &HttpPostRequest::hasError)
      .Property("error", &HttpPostRequest::error)
      .Method("SetMaxAnswerSize", &HttpPostRequest::SetMaxAnswerSize)
      .Method("GetResponseBody", &HttpPostRequest::GetResponseBody)
      .Property("request", &HttpPostRequest::request)
      .Method("Dispose", &HttpPostRequest::Dispose);
}
