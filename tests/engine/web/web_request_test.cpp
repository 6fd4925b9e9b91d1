/*
 * Exercises WebRequest against an HTTP server running in the same process. A test creates a
 * request, may give it a download handler, sends it and steps the application with StepUntil until
 * it is done, then checks result, code, error and body. Transfers progress off the main thread,
 * whereas the completed event needs a frame step to be delivered, so waiting on isDone and waiting
 * on the event are different things. The server's routes are shaped for the cases: fixed answers,
 * a redirect, a large body, a slow stream and an answer that comes too late.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/base/process_reset.h"
#include "engine/core/threads.h"
#include "engine/runtime/application.h"
#include "engine/web/web_request.h"
#include "tests/engine/web/test_http_server.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

using ostrel::testing::ClosedPort;
using ostrel::testing::StepUntil;
using ostrel::testing::TestHttpServer;

// Makes n bytes of repeatable letters. The i / 13 term shifts the pattern every 13 bytes, since 7
// * i alone would repeat every 26, so blocks lost or swapped in transfer show up in a comparison.
// For i = 13 the letter is (91 + 1) % 26 = 14, an 'o'.
std::string Body(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// Gives an empty directory under OSTREL_TEST_TMP, or under the system's temporary directory when
// that variable is unset or empty. The process id keeps test processes running side by side apart,
// and anything left from an earlier run is removed first. Callers delete the directory when they
// finish.
fs::path FreshDir(const std::string& name) {
  const char* base = std::getenv("OSTREL_TEST_TMP");
  fs::path dir = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
                 ("web-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Reads a whole file in binary mode so that no byte is translated. A file that cannot be opened
// gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    // Sends the X-Test request header back as X-Echo, so a test can see that its header reached
    // the server.
    s.Get("/text", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Echo", req.get_header_value("X-Test"));
      res.set_header("X-Custom", "yes");
      res.set_content("hello web", "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big"); });
    s.Get("/big", [this](const httplib::Request&, httplib::Response& res) { res.set_content(big_, "application/octet-stream"); });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + ":" + req.body, "text/plain");
    });
    // 4 KiB every 50 ms, "n" blocks (16 by default).
    s.Get("/slow", [](const httplib::Request& req, httplib::Response& res) {
      // With 16 blocks the body is 64 KiB and takes about 0.8 s; n=60 takes about 3 s and n=100
      // about 5 s.
      const std::size_t blocks = req.has_param("n") ? std::stoul(req.get_param_value("n")) : 16;
      // The body is sent in chunks, with no length announced. The offset counts the bytes already
      // written, so the stream ends once it reaches blocks * 4096.
      res.set_chunked_content_provider("application/octet-stream", [blocks](size_t offset, httplib::DataSink& sink) {
        if (offset >= blocks * 4096) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string chunk(4096, 'x');
        // The write returns false when the client has gone, and passing that on ends the stream
        // early.
        return sink.write(chunk.data(), chunk.size());
      });
    });
    s.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
      // Half a second longer than the 1 s time-out of the request that uses this route.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
    // Starts only after all routes are in place, because the server thread reads the route tables
    // while it runs.
    server_.Start();
  }

  // Declared before the server, so it is destroyed after it: the server's destructor joins its
  // thread while the /big route can still read this body. The odd 17 bytes make the size no
  // multiple of the handlers' block sizes, so the last block is a short one.
  std::string big_ = Body(3 * 1024 * 1024 + 17);
  Application app_;
  TestHttpServer server_;
};

TEST_F(WebRequestTest, GetDeliversBodyHeadersAndCompletionInALaterFrame) {
  auto request = WebRequest::Get(server_.url("/text"));
  request->SetRequestHeader("X-Test", "sent");
  int events = 0;
  bool on_main = false;
  auto op = request->SendWebRequest();
  op->completed += [&](AsyncOperation& done) {
    ++events;
    on_main = IsMainThread();
    EXPECT_EQ(&done, op.get());
  };
  // Even a fast answer is never delivered inside the call that sent it.
  while (!request->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The transfer is over, but no frame has been stepped since the request was sent, so the event
  // is still pending.
  EXPECT_EQ(events, 0);
  ASSERT_TRUE(StepUntil(app_, [&] { return events > 0; }));
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(on_main);
  EXPECT_EQ(request->result(), WebRequest::Result::Success);
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->downloadHandler()->text(), "hello web");
  // Header names are matched without regard to case, and a header that is not there gives an empty
  // string.
  EXPECT_EQ(request->GetResponseHeader("x-custom"), "yes");
  EXPECT_EQ(request->GetResponseHeader("X-ECHO"), "sent");
  EXPECT_EQ(request->GetResponseHeader("absent"), "");
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  // Further frames must not raise the event again.
  for (int i = 0; i < 3; ++i) app_.Step(0.016f);
  EXPECT_EQ(events, 1);
}

// An answer with an error status still carries its code and body. When no answer arrives, the
// request is a network error and the code stays 0. A scheme that is not supported ends in the same
// way, as a failed request and not as an exception from the send.
TEST_F(WebRequestTest, SeparatesHttpErrorsFromNetworkErrors) {
  auto missing = WebRequest::Get(server_.url("/missing"));
  auto refused = WebRequest::Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x");
  auto bad_scheme = WebRequest::Get("ftp://127.0.0.1/x");
  missing->SendWebRequest();
  refused->SendWebRequest();
  bad_scheme->SendWebRequest();
  ASSERT_TRUE(StepUntil(app_, [&] { return missing->isDone() && refused->isDone() && bad_scheme->isDone(); }));
  EXPECT_TRUE(missing->isHttpError());
  EXPECT_EQ(missing->responseCode(), 404);
  EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(missing->downloadHandler()->text(), "no such page");
  EXPECT_TRUE(refused->isNetworkError());
  EXPECT_EQ(refused->responseCode(), 0);
  EXPECT_FALSE(refused->error().empty());
  EXPECT_TRUE(bad_scheme->isNetworkError());
}

TEST_F(WebRequestTest, PostHeadRedirectAndTimeOut) {
  auto post = WebRequest::Post(server_.url("/echo"), "a=1&b=2", "application/x-www-form-urlencoded");
  auto head = WebRequest::Head(server_.url("/big"));
  auto redirect = WebRequest::Get(server_.url("/redirect"));
  auto late = WebRequest::Get(server_.url("/hang"));
  // The time-out is in seconds, and /hang answers only after 1.5.
  late->timeout = 1;
  for (auto* r : {&post, &head, &redirect, &late}) (*r)->SendWebRequest();
  ASSERT_TRUE(StepUntil(app_, [&] { return post->isDone() && head->isDone() && redirect->isDone() && late->isDone(); }));
  EXPECT_EQ(post->downloadHandler()->text(), "application/x-www-form-urlencoded:a=1&b=2");
  EXPECT_EQ(head->responseCode(), 200);
  // A HEAD answer announces the length of the body without sending it, so the length is known
  // while the count of downloaded bytes stays 0.
  EXPECT_EQ(head->contentLength(), big_.size());
  EXPECT_EQ(head->downloadedBytes(), 0u);
  EXPECT_EQ(redirect->responseCode(), 200);
  EXPECT_EQ(redirect->downloadHandler()->text().size(), big_.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 3 MiB.
  EXPECT_TRUE(redirect->downloadHandler()->text() == big_);
  EXPECT_TRUE(late->isNetworkError());
  // Leaves out the first letter so that both "Timed out" and "timed out" match.
  EXPECT_NE(late->error().find("imed out"), std::string::npos) << late->error();
}

TEST_F(WebRequestTest, FileHandlerWritesTheBodyAndCanRemoveItOnFailure) {
  fs::path dir = FreshDir("file");
  auto ok = WebRequest::Create(server_.url("/big"), "GET");
  ok->SetDownloadHandler(std::make_shared<DownloadHandlerFile>(dir / "big.bin"));
  auto failed = WebRequest::Create(server_.url("/slow?n=60"), "GET");
  auto failed_handler = std::make_shared<DownloadHandlerFile>(dir / "cut.bin");
  // The flag must also cover a time-out, not just a call to Abort: the request is cut after 1 s of
  // a 3 s body, and the partial file has to be gone.
  failed_handler->removeFileOnAbort = true;
  failed->SetDownloadHandler(failed_handler);
  failed->timeout = 1;  // the slow body takes longer
  ok->SendWebRequest();
  failed->SendWebRequest();
  ASSERT_TRUE(StepUntil(app_, [&] { return ok->isDone() && failed->isDone(); }));
  EXPECT_EQ(ok->result(), WebRequest::Result::Success);
  EXPECT_TRUE(Slurp(dir / "big.bin") == big_);
  EXPECT_TRUE(ok->downloadHandler()->isDone());
  EXPECT_TRUE(failed->isNetworkError());
  EXPECT_FALSE(fs::exists(dir / "cut.bin"));
  fs::remove_all(dir);
}

// A caller-supplied handler that records what it is given and refuses a
// block once it has seen `refuse_after` bytes.
class Recorder : public DownloadHandlerScript {
 public:
  // The 64 KiB given to the base class bounds the size of the blocks passed to ReceiveData;
  // max_block_ records the largest so that the test can check it.
  explicit Recorder(std::size_t refuse_after) : DownloadHandlerScript(64 * 1024), refuse_after_(refuse_after) {}
  void ReceiveContentLength(std::uint64_t n) override {
    length_ = n;
    ++length_calls_;
  }
  bool ReceiveData(const std::uint8_t* data, std::size_t n) override {
    // The limit is tested before the block is added, so the total may pass it. With a limit of
    // 100000 and full blocks of 65536, two are kept (131072 bytes) and the third is refused.
    if (bytes_.size() >= refuse_after_) return false;
    bytes_.append(reinterpret_cast<const char*>(data), n);
    max_block_ = std::max(max_block_, n);
    return true;
  }
  void CompleteContent() override { ++completes_; }
  // A fixed value that the real progress would hardly show right after sending, so the test can
  // tell that the request asks its handler.
  float GetProgress() const override { return 0.25f; }

  std::size_t refuse_after_;
  std::uint64_t length_ = 0;
  int length_calls_ = 0;
  int completes_ = 0;
  std::size_t max_block_ = 0;
  std::string bytes_;
};

TEST_F(WebRequestTest, ScriptHandlerGetsLengthBlocksAndCompletionAndMayRefuse) {
  auto whole = WebRequest::Create(server_.url("/redirect"), "GET");
  auto all = std::make_shared<Recorder>(SIZE_MAX);
  whole->SetDownloadHandler(all);
  auto refused = WebRequest::Create(server_.url("/big"), "GET");
  auto part = std::make_shared<Recorder>(100000);
  refused->SetDownloadHandler(part);
  whole->SendWebRequest();
  refused->SendWebRequest();
  EXPECT_FLOAT_EQ(whole->downloadProgress(), 0.25f);  // the handler's own report
  ASSERT_TRUE(StepUntil(app_, [&] { return whole->isDone() && refused->isDone(); }));
  EXPECT_EQ(whole->result(), WebRequest::Result::Success);
  EXPECT_EQ(all->length_calls_, 1);  // the redirect's own headers do not count
  EXPECT_EQ(all->length_, big_.size());
  EXPECT_TRUE(all->bytes_ == big_);
  EXPECT_LE(all->max_block_, 64u * 1024u);
  EXPECT_EQ(all->completes_, 1);
  // Refusing a block is a data error and not a network error, and CompleteContent is still called
  // once on that path.
  EXPECT_EQ(refused->result(), WebRequest::Result::DataProcessingError);
  EXPECT_LT(part->bytes_.size(), big_.size());
  EXPECT_EQ(part->completes_, 1);
}

// A handler that throws anything from any of its calls, its progress report
// included: the request fails with a data error and the I/O thread goes on.
class Thrower : public DownloadHandlerScript {
 public:
  // Names the one call that throws. The thrown values are an int, a runtime_error, a string
  // literal and a double, so catching std::exception alone would miss three of the four.
  enum class Where { Length, Data, Progress, Complete };
  explicit Thrower(Where w) : DownloadHandlerScript(16 * 1024), where_(w) {}
  void ReceiveContentLength(std::uint64_t) override {
    if (where_ == Where::Length) throw 1;
  }
  bool ReceiveData(const std::uint8_t*, std::size_t) override {
    if (where_ == Where::Data) throw std::runtime_error("disk full");
    return true;
  }
  float GetProgress() const override {
    if (where_ == Where::Progress) throw "no progress";
    return -1.0f;
  }
  void CompleteContent() override {
    if (where_ == Where::Complete) throw 2.5;
  }
  Where where_;
};

TEST_F(WebRequestTest, NothingAHandlerThrowsLeavesTheIoThread) {
  using W = Thrower::Where;
  // A throw from CompleteContent leaves the result at Success, unlike the other three, because the
  // whole body has been received by then.
  const std::pair<W, WebRequest::Result> cases[] = {
      {W::Length, WebRequest::Result::DataProcessingError},
      {W::Data, WebRequest::Result::DataProcessingError},
      {W::Progress, WebRequest::Result::DataProcessingError},
      {W::Complete, WebRequest::Result::Success},
  };
  for (const auto& [where, result] : cases) {
    SCOPED_TRACE(static_cast<int>(where));
    auto request = WebRequest::Create(server_.url("/big"), "GET");
    request->SetDownloadHandler(std::make_shared<Thrower>(where));
    request->SendWebRequest();
    ASSERT_TRUE(StepUntil(app_, [&] { return request->isDone(); }));
    EXPECT_EQ(request->result(), result);
  }
  // A plain request afterwards shows that transfers still work after all four throws.
  auto after = WebRequest::Get(server_.url("/text"));
  after->SendWebRequest();
  ASSERT_TRUE(StepUntil(app_, [&] { return after->isDone(); }));
  EXPECT_EQ(after->result(), WebRequest::Result::Success);
}

TEST_F(WebRequestTest, TheTestResetEndsEveryTransferLeftBehind) {
  auto slow = WebRequest::Get(server_.url("/slow?n=100"));
  slow->SendWebRequest();
  // No frame is stepped between the send and the reset, so the request must already be finished,
  // as aborted, when ResetAll returns. The body would otherwise take about 5 s. The request sent
  // next checks that the web code starts up again after a reset.
  engine::ProcessReset::ResetAll();
  EXPECT_TRUE(slow->isDone()) << "the reset returns once the I/O thread let go of it";
  EXPECT_EQ(slow->error(), "Request aborted");
  auto next = WebRequest::Get(server_.url("/text"));
  next->SendWebRequest();
  ASSERT_TRUE(StepUntil(app_, [&] { return next->isDone(); }));
  EXPECT_EQ(next->result(), WebRequest::Result::Success);
}

TEST_F(WebRequestTest, AbortCompletesWithAnErrorAndDisposeStopsCallbacks) {
  auto aborted = WebRequest::Create(server_.url("/slow?n=60"), "GET");
  auto a = std::make_shared<Recorder>(SIZE_MAX);
  aborted->SetDownloadHandler(a);
  auto disposed = WebRequest::Create(server_.url("/slow?n=60"), "GET");
  auto d = std::make_shared<Recorder>(SIZE_MAX);
  disposed->SetDownloadHandler(d);
  int events = 0;
  aborted->SendWebRequest()->completed += [&](AsyncOperation&) { ++events; };
  disposed->SendWebRequest();
  // Waits until both transfers have delivered bytes, so that Abort and Dispose hit them in the
  // middle of a body of about 3 s.
  ASSERT_TRUE(StepUntil(app_, [&] { return aborted->downloadedBytes() > 0 && disposed->downloadedBytes() > 0; }));
  aborted->Abort();
  disposed->Dispose();
  const std::size_t seen = d->bytes_.size();
  // Abort still leads to the completed event, which arrives through a later frame like that of a
  // normal finish.
  ASSERT_TRUE(StepUntil(app_, [&] { return events == 1; }));
  EXPECT_TRUE(aborted->isNetworkError());
  EXPECT_EQ(aborted->error(), "Request aborted");
  EXPECT_TRUE(disposed->isDisposed());
  EXPECT_TRUE(disposed->isDone());
  // Three of the server's 50 ms intervals, time enough for more blocks to arrive if the disposed
  // request were still passing data on. The count taken right after Dispose must not grow, and
  // CompleteContent must have been called exactly once.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(d->bytes_.size(), seen);
  EXPECT_EQ(d->completes_, 1);
}

TEST_F(WebRequestTest, ManyRequestsRunInParallel) {
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (int i = 0; i < 12; ++i) {
    // Odd indices take the slow route and even ones the large body, six of each.
    requests.push_back(WebRequest::Get(server_.url(i % 2 ? "/slow" : "/big")));
    requests.back()->SendWebRequest();
  }
  // The clock starts once every request has been sent, so the limit covers the wait for the
  // transfers.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(StepUntil(app_, [&] {
    for (auto& r : requests)
      if (!r->isDone()) return false;
    return true;
  }));
  for (auto& r : requests) EXPECT_EQ(r->result(), WebRequest::Result::Success) << r->error();
  // Six slow bodies of 0.8 s each, one after the other, would take 4.8 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// Serves a page over TLS with a certificate the test has just signed itself, which no authority
// vouches for. The request must fail as a network error that mentions the certificate, and none of
// the page may reach the download handler.
TEST(WebRequestTlsTest, RefusesAnUntrustedCertificate) {
  fs::path dir = FreshDir("tls");
  // With -nodes the key is written without a passphrase, so the server can load it without a
  // prompt.
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " +
                          (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
  // Without a working openssl command the test is skipped and does not count as failed.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
  Application app;
  TestHttpServer server(std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str()));
  server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  // Changes only the prefix that url() builds, so it has to come before the URL is made; the TLS
  // itself comes from SSLServer.
  server.set_scheme("https");
  server.Start();
  auto request = WebRequest::Get(server.url("/x"));
  request->SendWebRequest();
  ASSERT_TRUE(StepUntil(app, [&] { return request->isDone(); }));
  EXPECT_TRUE(request->isNetworkError());
  EXPECT_NE(request->error().find("certificate"), std::string::npos) << request->error();
  EXPECT_EQ(request->downloadHandler()->text(), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace engine
