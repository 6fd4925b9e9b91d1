/*
 * Runs HTTP transfers on one I/O thread around a libcurl multi handle. Callers queue starts and
 * aborts under mutex_ and wake the thread; Run takes the queues, turns each start into a
 * WebTransfer, lets libcurl call OnHeader and OnData, and passes each ended transfer to Finish.
 * Finish settles the result, completes the handler and only then clears in_flight_, which is what
 * a waiting Abort watches. The libcurl handles and running_ belong to the I/O thread until the
 * destructor has joined it.
 */
#include "engine/web/web_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/web/web_request.h"

namespace engine {

// State of one transfer, from AddTransfer to Finish, which deletes it. Its address is the
// callbacks' userdata and the easy handle's private pointer, so it must not move or die before the
// handle is cleaned up.
struct WebTransfer {
  std::shared_ptr<WebRequestAsyncOperation> op;
  WebRequest* request = nullptr;  // kept alive by op
  // A reference of its own, so the handler outlives the last callback.
  std::shared_ptr<DownloadHandler> handler;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  bool length_sent = false;
  // Set when the handler answers false or a callback throws; Finish reports it as a
  // data-processing error.
  bool refused = false;
  bool follow_redirects = true;
};

namespace {

std::once_flag g_curl_init;
// Trivially destructible, so it reads correctly after the client is gone.
std::atomic<bool> g_client_running{false};

// Lowercase names make different spellings of a response header one key in GetResponseHeaders. The
// cast matters because tolower is undefined for negative char values.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// 304 is not in the list, so its headers count as those of a final response.
bool IsFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

// Called at the end of the headers and again before each block; length_sent lets one call per
// response through. libcurl reports an unknown length as -1, which the handler sees as 0.
void WebClient::SendLength(WebTransfer* t) {
  if (t->length_sent) return;
  t->length_sent = true;
  curl_off_t len = -1;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  std::uint64_t length = len > 0 ? static_cast<std::uint64_t>(len) : 0;
  t->request->content_length_.store(length, std::memory_order_relaxed);
  if (t->handler) t->handler->ReceiveContentLength(length);
}

// Header lines of every response, the status line first, a blank line last.
std::size_t WebClient::OnHeader(char* buffer, size_t size, size_t nitems, void* userdata) {
  auto* t = static_cast<WebTransfer*>(userdata);
  const size_t n = size * nitems;
  std::string_view line(buffer, n);
  WebRequest& r = *t->request;
  try {
    // A status line starts a new response, perhaps after an interim one or a redirect, so the
    // headers of the previous one are dropped and its length no longer counts as sent.
    if (line.starts_with("HTTP/")) {
      std::string_view status = Trim(line);
      long code = 0;
      if (auto sp = status.find(' '); sp != std::string_view::npos) {
        // "HTTP/1.1 404 Not Found" gives the digits 404, read as 4, 40, 404; a line without a
        // space leaves the code at 0.
        std::string_view digits = status.substr(sp + 1, 3);
        for (char c : digits)
          if (c >= '0' && c <= '9') code = code * 10 + (c - '0');
      }
      {
        std::lock_guard lock(r.mutex_);
        r.response_headers_.clear();
        r.status_line_ = std::string(status);
      }
      r.response_code_.store(code, std::memory_order_release);
      t->length_sent = false;
      return n;
    }
    if (Trim(line).empty()) {
      long code = r.responseCode();
      if (code >= 100 && code < 200) return n;
      // The handler must not see a redirect that libcurl is about to follow. Without a Location
      // header there is nowhere to go, so the response is treated as final. GetResponseHeader
      // locks r.mutex_ itself, so it must not be held here.
      if (t->follow_redirects && IsFollowedRedirect(code) && !r.GetResponseHeader("location").empty()) return n;
      SendLength(t);
      return n;
    }
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::lock_guard lock(r.mutex_);
      // Splitting at the first colon keeps later ones, such as those of a URL, in the value.
      // Repeated headers stay separate entries.
      r.response_headers_.emplace_back(Lower(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
  } catch (...) {
    Log::Exception(std::current_exception());  // never throws
    t->refused = true;  // the handler's length call failed, or memory ran out
    // A count other than the line's length makes libcurl end the transfer.
    return 0;
  }
  return n;
}

std::size_t WebClient::OnData(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* t = static_cast<WebTransfer*>(userdata);
  const size_t n = size * nmemb;
  // Nothing may leave a libcurl callback as an exception: the handler's calls,
  // its progress included, are all inside the guard.
  try {
    SendLength(t);
    if (t->handler && !t->handler->ReceiveData(reinterpret_cast<const std::uint8_t*>(ptr), n)) {
      t->refused = true;
      return CURL_WRITEFUNC_ERROR;
    }
    // Counted before the progress is computed, so that the progress includes this block.
    t->request->downloaded_bytes_.fetch_add(n, std::memory_order_relaxed);
    t->op->SetProgress(t->request->downloadProgress());
  } catch (...) {
    Log::Exception(std::current_exception());  // never throws
    t->refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

bool WebClient::Running() { return g_client_running.load(std::memory_order_acquire); }

WebClient& WebClient::Instance() {
  static WebClient client;
  return client;
}

WebClient::WebClient() {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The multi handle must exist before the thread starts, since Run reads it at once.
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { Run(); });
  g_client_running.store(true, std::memory_order_release);
  // A transfer left by a failed test must not call into the next one.
  ProcessReset::AddHook(this, [] { Instance().AbortAll(); });
}

// Must not be called on the I/O thread: it waits for Run to clear the flag. If Run does so before
// the wait begins, the predicate already holds.
void WebClient::AbortAll() {
  std::unique_lock lock(mutex_);
  abort_all_ = true;
  lock.unlock();
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  lock.lock();
  idle_cv_.wait(lock, [this] { return !abort_all_; });
}

WebClient::~WebClient() {
  stop_.store(true);
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  // After the join this thread alone owns running_ and the handles, so they can be released below
  // without a lock.
  if (thread_.joinable()) thread_.join();
  g_client_running.store(false, std::memory_order_release);
  for (auto& op : to_add_) op->webRequest()->in_flight_.store(false, std::memory_order_release);
  idle_cv_.notify_all();
  for (WebTransfer* t : running_) {
    // No thread touches the request any more: a later Dispose must not wait.
    t->request->transfer_ = nullptr;
    t->request->in_flight_.store(false, std::memory_order_release);
    // libcurl wants each easy handle detached and cleaned up before the multi handle goes, and the
    // header list kept until its easy handle is gone.
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    curl_easy_cleanup(t->easy);
    curl_slist_free_all(t->headers);
    delete t;
  }
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void WebClient::Start(std::shared_ptr<WebRequestAsyncOperation> op) {
  active_.fetch_add(1, std::memory_order_relaxed);
  // Set before the operation is queued: a Dispose right after sending must find the request in
  // flight and wait.
  op->webRequest()->in_flight_.store(true, std::memory_order_release);
  {
    std::lock_guard lock(mutex_);
    to_add_.push_back(std::move(op));
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void WebClient::Abort(std::shared_ptr<WebRequest> request, bool wait) {
  // The shared pointer is moved into the queue, so the wait below uses a plain one; the caller
  // keeps the request alive meanwhile. Waiting on the I/O thread itself would never end, as that
  // thread clears in_flight_.
  WebRequest* r = request.get();
  {
    std::lock_guard lock(mutex_);
    to_abort_.push_back(std::move(request));
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  if (!wait) return;
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [this, r] { return !r->in_flight_.load(std::memory_order_acquire) || stop_.load(); });
}

// Runs on the I/O thread and reads headers, upload and handler without a lock, which works because
// their setters throw once the request was sent.
void WebClient::AddTransfer(WebTransfer* t) {
  WebRequest& r = *t->request;
  CURL* e = curl_easy_init();
  t->easy = e;
  t->handler = r.handler_;
  curl_easy_setopt(e, CURLOPT_URL, r.url_.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves TLS once it was used.
  const bool tls = r.url_.size() >= 8 && Lower(r.url_.substr(0, 8)) == "https://";
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // A limit of 0 turns following off, and a 3xx response then reaches the handler like any other.
  t->follow_redirects = r.redirectLimit > 0;
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(r.redirectLimit));
  if (r.timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(r.timeout));
  if (r.low_speed_limit_ > 0 && r.low_speed_time_ > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, r.low_speed_limit_);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, r.low_speed_time_);
  }
  if (t->handler && t->handler->receiveBufferSize() > 0)
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE,
                     static_cast<long>(std::min<std::size_t>(t->handler->receiveBufferSize(), CURL_MAX_READ_SIZE)));
  else
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
  if (r.method_ == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method_ == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // libcurl does not copy this buffer, so upload_body_ must stay unchanged until the transfer
    // ends. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.upload_body_.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.upload_body_.size()));
  } else if (r.method_ != "GET") {
    // This changes only the method word; POSTFIELDS below is what makes libcurl send a body, for a
    // PUT for example.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method_.c_str());
    if (r.has_upload_) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.upload_body_.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.upload_body_.size()));
    }
  }
  // No "Expect: 100-continue" round trip for uploads.
  t->headers = curl_slist_append(t->headers, "Expect:");
  // An upload without a content type goes without one, not as a form.
  if ((r.method_ == "POST" || r.has_upload_) && r.GetRequestHeader("Content-Type").empty())
    t->headers = curl_slist_append(t->headers, "Content-Type:");
  for (const auto& [name, value] : r.request_headers_) {
    std::string h = name + ": " + value;
    t->headers = curl_slist_append(t->headers, h.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  r.transfer_ = t;
  // Registered before the handle is added, because Finish looks the transfer up in running_ when
  // adding fails.
  running_.push_back(t);
  CURLMcode mc = curl_multi_add_handle(static_cast<CURLM*>(multi_), e);
  if (mc != CURLM_OK) {
    std::snprintf(t->errbuf, sizeof t->errbuf, "%s", curl_multi_strerror(mc));
    Finish(t, CURLE_FAILED_INIT, false);
  }
}

// Ends one transfer and deletes t, on the I/O thread. mutex_ must not be held, as it is taken near
// the end.
void WebClient::Finish(WebTransfer* t, int curl_code, bool aborted) {
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
  WebRequest& r = *t->request;
  {
    std::lock_guard lock(r.mutex_);
    // The order decides the outcome: an abort wins, and a refusal comes before the curl code
    // because libcurl reports it as a write error too. A 404 that transferred well is a protocol
    // error with the status line as its text.
    if (aborted) {
      r.result_ = WebRequest::Result::ConnectionError;
      r.error_ = "Request aborted";
    } else if (t->refused) {
      r.result_ = WebRequest::Result::DataProcessingError;
      r.error_ = t->handler && !t->handler->error().empty() ? t->handler->error()
                                                            : "download handler refused the data";
    } else if (curl_code != CURLE_OK) {
      r.result_ = WebRequest::Result::ConnectionError;
      r.timed_out_.store(curl_code == CURLE_OPERATION_TIMEDOUT, std::memory_order_release);
      r.error_ = t->errbuf[0] ? std::string(t->errbuf) : curl_easy_strerror(static_cast<CURLcode>(curl_code));
    } else if (r.response_code_.load() >= 400) {
      r.result_ = WebRequest::Result::ProtocolError;
      r.error_ = r.status_line_;
    } else {
      r.result_ = WebRequest::Result::Success;
    }
  }
  // Called after r.mutex_ is released, since a handler may ask for result(), which locks it.
  if (t->handler) {
    try {
      t->handler->CompleteContent();
    } catch (...) {
      Log::Exception(std::current_exception());
    }
  }
  curl_easy_cleanup(t->easy);
  curl_slist_free_all(t->headers);
  running_.erase(std::find(running_.begin(), running_.end(), t));
  r.transfer_ = nullptr;
  // Taken out of t before the delete: this reference keeps the request alive for the rest of the
  // function.
  std::shared_ptr<WebRequestAsyncOperation> op = std::move(t->op);
  delete t;
  if (r.handler_) r.handler_->is_done_.store(true, std::memory_order_release);
  r.done_.store(true, std::memory_order_release);
  op->MarkDone();
  // The hook runs on the I/O thread with in_flight_ still set, so a Dispose elsewhere waits for it
  // too.
  if (r.transfer_end_hook_) {
    try {
      r.transfer_end_hook_();
    } catch (...) {
      Log::Exception(std::current_exception());
    }
  }
  {
    // Clearing the flag under the waiters' mutex keeps a waiter from testing it just before and
    // then missing the notification.
    std::lock_guard lock(mutex_);
    r.in_flight_.store(false, std::memory_order_release);
  }
  active_.fetch_sub(1, std::memory_order_relaxed);
  idle_cv_.notify_all();
}

void WebClient::Run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  while (!stop_.load()) {
    std::vector<std::shared_ptr<WebRequestAsyncOperation>> adds;
    std::vector<std::shared_ptr<WebRequest>> aborts;
    bool abort_all;
    {
      std::lock_guard lock(mutex_);
      // Swapped out so that the work below runs unlocked; Finish locks mutex_ itself and would
      // deadlock otherwise.
      adds.swap(to_add_);
      aborts.swap(to_abort_);
      abort_all = abort_all_;
    }
    // Starts come before aborts, so a request sent and aborted within one pass already has its
    // transfer_. A null one has finished, and its abort is ignored.
    for (auto& op : adds) {
      auto* t = new WebTransfer;
      t->request = op->webRequest();
      t->op = std::move(op);
      AddTransfer(t);
    }
    for (auto& r : aborts)
      if (r->transfer_) Finish(static_cast<WebTransfer*>(r->transfer_), CURLE_ABORTED_BY_CALLBACK, true);
    if (abort_all) {
      while (!running_.empty()) Finish(running_.back(), CURLE_ABORTED_BY_CALLBACK, true);
      std::lock_guard lock(mutex_);
      abort_all_ = false;
      idle_cv_.notify_all();
      continue;
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      WebTransfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      // Finish detaches the handle and thereby invalidates msg, so msg must not be read
      // afterwards.
      if (t) Finish(t, msg->data.result, false);
    }
    // Sleeps up to a second or until there is activity. A wakeup sent before this call is not
    // lost: it makes the poll return at once.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace engine
