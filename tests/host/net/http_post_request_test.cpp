/*
 * Runs HttpPostRequest against a local HTTP server and checks what its callback gets for good
 * answers, error statuses, failed connections, time-outs and answers that are too large. The
 * server's handlers work on threads of their own, while the callback arrives during the
 * application's frames, so a test has to step frames before it can see an outcome. The Post helper
 * does this and also checks that the callback runs once. Headers, limits and the time-out are set
 * before posting. Later tests cover disposal during a request and a request that its caller has
 * let go.
 */
#include "host/net/http_post_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/net/main_thread.h"
#include "tests/engine/web/test_http_server.h"

namespace ostrel {
namespace {

using testing::StepUntil;

class HttpPostRequestTest : public testing::CleanState {
 protected:
  // The log is captured before anything can write to it, and the handlers are registered before
  // the server starts to answer.
  void SetUp() override {
    testing::CleanState::SetUp();
    log = testing::CaptureLog();
    app = std::make_unique<engine::Application>();
    MainThread::Init();
    auto& s = server.server();
    // Answers what arrived: method, the headers a test asks about, the body.
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string out = req.method + "|" + req.get_header_value("X-Game") + "|" +
                        (req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "<none>") + "|" +
                        (req.has_header("Injected") ? "injected" : "clean") + "|" + req.body;
      res.set_content(out, "text/plain");
    });
    s.Post("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    s.Post("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    s.Post("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("broken", "text/plain");
    });
    // Sleeps in steps of 10 ms, 300 at most, so it can notice the stop flag quickly.
    s.Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Three seconds, cut short when the test ends.
      for (int i = 0; i < 300 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.set_content("late", "text/plain");
    });
    s.Post("/huge", [](const httplib::Request&, httplib::Response& res) {
      // 64 MiB in pieces, as a hostile server streams without end.
      res.set_content_provider(64u << 20, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Shared by the calls, so the 64 MiB are sent as repeats of one
                                 // 64 KiB block and not built in memory.
                                 static const std::string piece(64 * 1024, 'x');
                                 const std::size_t n = std::min(length, piece.size());
                                 (void)offset;
                                 // The result is handed back so that the stream ends once the
                                 // client has closed the connection.
                                 return sink.write(piece.data(), n);
                               });
    });
    server.Start();
  }
  // The flag is raised before the server stops, or a running /slow handler could hold up the end
  // of the test for the rest of its three seconds.
  void TearDown() override {
    stopping = true;
    server.Stop();
    app.reset();
    testing::CleanState::TearDown();
  }

  // What the callback saw, copied while it ran, because the request may be disposed afterwards.
  struct Outcome {
    int calls = 0;
    bool hasError = false;
    std::optional<std::string> body;
    long status = 0;
  };
  // Posts and steps frames until the callback ran; the callback never runs inside PostAsync.
  Outcome Post(HttpPostRequest& req) {
    Outcome o;
    req.PostAsync([&o](HttpPostRequest& r) {
      ++o.calls;
      o.hasError = r.hasError();
      o.body = r.GetResponseBody();
      // -1 marks a request object that is gone, as 0 is already the status of a request that got
      // no answer.
      o.status = r.request() ? r.request()->responseCode() : -1;
    });
    // No frame has been stepped yet, so a call by now would mean that PostAsync ran the callback
    // itself.
    EXPECT_EQ(o.calls, 0);
    EXPECT_TRUE(StepUntil(*app, [&] { return o.calls > 0; }));
    // Once only.
    for (int i = 0; i < 5; ++i) app->Step(1.0f / 60.0f);
    EXPECT_EQ(o.calls, 1);
    return o;
  }

  // Written by the test and read by the server's threads, hence atomic. It is declared before the
  // server and so outlives it.
  std::atomic<bool> stopping{false};
  testing::TestHttpServer server;
  std::unique_ptr<engine::Application> app;
  std::shared_ptr<testing::CapturingLogger> log;
};

TEST_F(HttpPostRequestTest, AnswersAndErrorsReachTheCallbackOnce) {
  struct Case {
    std::string url;
    bool hasError;
    std::optional<std::string> body;
    long status;
  };
  // Holds bytes outside ASCII and a zero byte in the middle. The echo matches only if the body is
  // sent by its length and not up to the first zero.
  const std::string payload = std::string("name=\xE6\x97\xA5\xE6\x9C\xAC&zero=", 13) + std::string(1, '\0') + "end";
  // An empty answer with status 200 is an empty string, while a failure has no body at all: the
  // "nope" sent with the 404 does not reach GetResponseBody. The status is kept for 404 and 500
  // and is 0 where no HTTP answer came.
  const std::vector<Case> cases = {
      {server.url("/echo"), false, "POST|7|<none>|clean|" + payload, 200},
      {server.url("/empty"), false, "", 200},
      {server.url("/missing"), true, std::nullopt, 404},
      {server.url("/fail"), true, std::nullopt, 500},
      {"http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/echo", true, std::nullopt, 0},
      // Only http and https are spoken.
      {"file:///etc/hostname", true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpPostRequest req(c.url, payload);
    req.SetHeader("X-Game", "7");
    const Outcome o = Post(req);
    EXPECT_EQ(o.hasError, c.hasError);
    EXPECT_EQ(o.body, c.body);
    EXPECT_EQ(o.status, c.status);
    // Disposing releases the inner request, so anything needed from it has to be read before.
    req.Dispose();
    EXPECT_EQ(req.request(), nullptr);
  }
}

TEST_F(HttpPostRequestTest, TimeOutEndsASlowAnswerWithAnError) {
  HttpPostRequest req(server.url("/slow"), "x");
  // One second against an answer that takes three.
  req.SetTimeOut(1);
  const Outcome o = Post(req);
  EXPECT_TRUE(o.hasError);
  EXPECT_EQ(o.body, std::nullopt);
  // rfind with position 0 matches at the start or not at all, so this tests for a prefix. The rest
  // of the message is left open.
  EXPECT_EQ(req.error().rfind("timed out: ", 0), 0u) << req.error();
}

// Requests are bounded without being asked: a default time-out, and an answer
// larger than the limit ends the request as an error instead of filling memory.
TEST_F(HttpPostRequestTest, AnAnswerOverTheLimitIsAnError) {
  // Read from a request that is not sent, so the host name does not matter.
  EXPECT_EQ(HttpPostRequest("http://x/", "").request()->timeout, HttpPostRequest::kDefaultTimeOut);
  struct Case {
    std::int64_t limit;  // -1: the default
  };
  // Both limits lie below the 64 MiB that /huge sends: the built-in default, and 1 << 20, which is
  // 1 MiB.
  for (const Case& c : {Case{-1}, Case{1 << 20}}) {
    SCOPED_TRACE(c.limit);
    HttpPostRequest req(server.url("/huge"), "x");
    if (c.limit >= 0) req.SetMaxAnswerSize(c.limit);
    const Outcome o = Post(req);
    EXPECT_TRUE(o.hasError);
    EXPECT_EQ(o.body, std::nullopt);
    const std::int64_t limit = c.limit >= 0 ? c.limit : HttpPostRequest::kDefaultMaxAnswerBytes;
    EXPECT_EQ(req.error(), "answer too large: the answer is larger than " + std::to_string(limit) + " bytes");
    // What was kept before the request ended must fit the limit too, which shows that the answer
    // was not first read whole and measured afterwards.
    EXPECT_LE(req.request()->downloadHandler()->GetData().size(), static_cast<std::size_t>(limit));
  }
  // Small answers still arrive whole, with no error text.
  HttpPostRequest ok(server.url("/echo"), "b");
  // The echoed answer is 20 bytes long and so stays well under 64.
  ok.SetMaxAnswerSize(64);
  EXPECT_EQ(Post(ok).body, "POST||<none>|clean|b");
  EXPECT_EQ(ok.error(), "");
}

// A line break in a header's name or value would let it start another header. Both forms are
// refused and logged, and the request still goes out without them: X-Game is blank in the echo and
// Injected is absent.
TEST_F(HttpPostRequestTest, HeadersWithLineBreaksAreRefused) {
  HttpPostRequest req(server.url("/echo"), "b");
  req.SetHeader("X-Game", "1\r\nInjected: yes");
  req.SetHeader("Injected\r\nX", "yes");
  req.SetHeader("Content-Type", "application/json");
  EXPECT_EQ(log->Count("HttpPostRequest SetHeader refused"), 2);
  const Outcome o = Post(req);
  EXPECT_EQ(o.body, "POST||application/json|clean|b");
}

// Disposal in mid-request is not an error: hasError stays false, there is no body and the callback
// stays silent over the next 20 frames.
TEST_F(HttpPostRequestTest, DisposeInFlightCallsBackNothingAndSettersOnlyLog) {
  HttpPostRequest req(server.url("/slow"), "x");
  int calls = 0;
  req.PostAsync([&](HttpPostRequest&) { ++calls; });
  req.SetTimeOut(1);  // too late: logged, changes nothing
  EXPECT_EQ(log->Count("HttpPostRequest SetTimeOut: the request has already been sent."), 1);
  app->Step(1.0f / 60.0f);
  req.Dispose();
  for (int i = 0; i < 20; ++i) app->Step(1.0f / 60.0f);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(req.hasError());
  EXPECT_EQ(req.GetResponseBody(), std::nullopt);
  req.SetHeader("A", "b");
  req.SetTimeOut(3);
  req.PostAsync([&](HttpPostRequest&) { ++calls; });
  // One line for each of the three calls above. The second PostAsync is refused like the setters,
  // so its callback is not kept for later.
  EXPECT_EQ(log->Count("the request has already been disposed."), 3);
}

// The block drops the last outside owner while the request is under way. The weak pointer watches
// the request without keeping it alive.
TEST_F(HttpPostRequestTest, ASharedRequestDroppedByItsCallerStillAnswers) {
  std::optional<std::string> body;
  std::weak_ptr<HttpPostRequest> weak;
  {
    auto req = std::make_shared<HttpPostRequest>(server.url("/echo"), "kept");
    weak = req;
    req->PostAsync([&](HttpPostRequest& r) { body = r.GetResponseBody(); });
  }
  // A posted request holds on to itself until it has answered, so callers may post and forget.
  EXPECT_FALSE(weak.expired());
  ASSERT_TRUE(StepUntil(*app, [&] { return body.has_value(); }));
  EXPECT_EQ(body, "POST||<none>|clean|kept");
  // The wait ends as soon as the callback has set the body. One further frame lets the request
  // give up its hold on itself.
  app->Step(1.0f / 60.0f);
  EXPECT_TRUE(weak.expired());  // let go once it has answered
}

}  // namespace
}  // namespace ostrel
