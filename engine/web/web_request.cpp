/*
 * Holds the caller's side of one HTTP request. Setters fill it until SendWebRequest freezes it and
 * hands it to the client, whose I/O thread then writes the response fields. Getters read those
 * through mutex_ or atomics, so they can be called while the transfer runs. Dispose waits for the
 * I/O thread to let go before it releases the handler.
 */
#include "engine/web/web_request.h"

#include <cctype>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/web/web_client.h"

namespace engine {

namespace {
bool EqualNoCase(std::string_view a, std::string_view b) {
  // Equal lengths also keep the index within b.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
}  // namespace

WebRequest::WebRequest(std::string url, std::string method) : url_(std::move(url)), method_(std::move(method)) {}

WebRequest::~WebRequest() = default;

// The request lives in a shared pointer from the start, which shared_from_this needs when it is
// sent, aborted or disposed.
std::shared_ptr<WebRequest> WebRequest::Create(std::string url, std::string method) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(method)));
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  auto r = Create(std::move(url), "GET");
  r->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
  return r;
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) { return Create(std::move(url), "HEAD"); }

// An empty contentType sets no header, and the client then keeps libcurl from adding its form
// type.
std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
  auto r = Create(std::move(url), "POST");
  r->SetUploadData(std::move(body), std::move(contentType));
  r->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
  return r;
}

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (sent_) throw InvalidOperationError("request headers are fixed once the request was sent");
  // A line break would end the header and start another one of the caller's choosing.
  if (name.empty() || name.find_first_of(":\r\n", 0) != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    throw ArgumentError("invalid request header name");
  if (value.find_first_of("\r\n", 0) != std::string_view::npos || value.find('\0') != std::string_view::npos)
    throw ArgumentError("invalid value for request header " + std::string(name));
  // Names match without regard to case: setting "content-type" after "Content-Type" replaces the
  // value and keeps the first spelling.
  for (auto& [n, v] : request_headers_)
    if (EqualNoCase(n, name)) {
      v = std::string(value);
      return;
    }
  request_headers_.emplace_back(std::string(name), std::string(value));
}

// A missing header and one with an empty value both answer "".
std::string WebRequest::GetRequestHeader(std::string_view name) const {
  for (const auto& [n, v] : request_headers_)
    if (EqualNoCase(n, name)) return v;
  return "";
}

void WebRequest::SetUploadData(std::string body, std::string contentType) {
  if (sent_) throw InvalidOperationError("the upload is fixed once the request was sent");
  upload_body_ = std::move(body);
  // Kept apart from the body so that an empty upload still counts as one.
  has_upload_ = true;
  if (!contentType.empty()) SetRequestHeader("Content-Type", contentType);
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
  if (sent_) throw InvalidOperationError("the download handler is fixed once the request was sent");
  // The old handler is detached first, so its request() stops pointing here; passing the same
  // handler again still ends attached, and null leaves none.
  if (handler_) handler_->request_ = nullptr;
  handler_ = std::move(handler);
  if (handler_) handler_->request_ = this;
}

// The hook runs on the I/O thread before in_flight_ is cleared, so it must not call Dispose, which
// would wait for itself.
void WebRequest::SetTransferEndHook(std::function<void()> hook) {
  if (sent_) throw InvalidOperationError("the transfer-end hook is fixed once the request was sent");
  transfer_end_hook_ = std::move(hook);
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
  if (sent_) throw InvalidOperationError("a request is sent once");
  if (disposed_) throw InvalidOperationError("the request was disposed");
  // Set before the start, so the setters are closed by the time the I/O thread reads the request.
  sent_ = true;
  // The operation holds the request, keeping it alive until the transfer ends even if the caller
  // drops it.
  auto op = std::make_shared<WebRequestAsyncOperation>(shared_from_this());
  op_ = op;
  WebClient::Instance().Start(op);
  return op;
}

// Returns without waiting; the result changes later, when the I/O thread handles the abort, and
// stays as it was if the transfer ended first.
void WebRequest::Abort() {
  if (!sent_ || isDone() || disposed_ || !WebClient::Running()) return;
  WebClient::Instance().Abort(shared_from_this(), false);
}

void WebRequest::Dispose() {
  if (disposed_) return;
  // Tests in_flight_ instead of isDone(), because the transfer-end hook still runs after the
  // request is marked done. Running() comes before Instance(), which must not be used once the
  // client is destroyed.
  if (sent_ && in_flight_.load(std::memory_order_acquire) && WebClient::Running())
    WebClient::Instance().Abort(shared_from_this(), true);
  disposed_ = true;
  if (handler_ && disposeDownloadHandlerOnDispose) handler_->Dispose();
}

WebRequest::Result WebRequest::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

std::string WebRequest::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string WebRequest::GetResponseHeader(std::string_view name) const {
  std::lock_guard lock(mutex_);
  // Searched from the end, so the last of several equal names wins, as in GetResponseHeaders.
  for (auto it = response_headers_.rbegin(); it != response_headers_.rend(); ++it)
    if (EqualNoCase(it->first, name)) return it->second;
  return "";
}

std::map<std::string, std::string> WebRequest::GetResponseHeaders() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> out;
  for (const auto& [n, v] : response_headers_) out[n] = v;
  return out;
}

// The handler's own figure wins unless it is negative. Otherwise 50 of 200 announced bytes give
// 0.25, an unknown length gives 0, and more bytes than announced give 1.
float WebRequest::downloadProgress() const {
  if (handler_) {
    float p = handler_->GetProgress();
    if (p >= 0.0f) return p;
  }
  std::uint64_t len = content_length_.load(std::memory_order_relaxed);
  if (len == 0) return 0.0f;
  double p = static_cast<double>(downloaded_bytes_.load(std::memory_order_relaxed)) / static_cast<double>(len);
  return static_cast<float>(p > 1.0 ? 1.0 : p);
}

// Counts queued requests too, and starts the client if nothing has used it yet.
std::size_t WebRequest::ActiveTransfers() { return WebClient::Instance().activeTransfers(); }

}  // namespace engine
