/*
 * Runs a resumed download against a local HTTP server to see how the handler treats a file that is
 * already partly there. Each test writes the first 20000 of 50000 bytes, builds the request
 * through Resume, sends it and steps the application until it is done. One route continues the
 * file and the other answers with the wrong offset.
 */
#include <gtest/gtest.h>

#include "engine/core/threads.h"
#include "engine/runtime/application.h"
#include "host/update/download_handler_file_range.h"
#include "tests/engine/web/test_http_server.h"
#include "tests/host/update/content_tree.h"
#include "tests/host/update/temp_dir.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

class FileRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    body_ = BundleBytes(50000, 3);
    server_.server().Get("/ok", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/octet-stream");
    });
    // Claims to continue from byte 10, whatever was asked.
    server_.server().Get("/wrong", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 206;
      // The total is right and the start is wrong: the test asks from byte 20000 and is offered
      // data from byte 10.
      res.set_header("Content-Range", "bytes 10-49999/50000");
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        // The first call, at offset 0, sends all 49990 bytes; the next one has a later offset and
        // ends the body.
        if (offset == 0) sink.write(body_.data() + 10, body_.size() - 10);
        else sink.done();
        return true;
      });
    });
    server_.Start();
  }

  // Builds the request without sending it. The partial file must be written before this call, as
  // its size goes into the Range header.
  std::shared_ptr<engine::WebRequest> Resume(const std::string& path, const std::string& file,
                                             std::shared_ptr<DownloadHandlerFileRange>& handler) {
    auto request = engine::WebRequest::Create(server_.url(path), "GET");
    handler = std::make_shared<DownloadHandlerFileRange>(file, *request);
    request->SetDownloadHandler(handler);
    return request;
  }

  engine::Application app_;
  TestHttpServer server_;
  TempDir tmp_;
  std::string body_;
};

TEST_F(FileRangeTest, AppendsTheMissingTailAndReportsOnTheMainThread) {
  const auto file = (tmp_ / "part").string();
  WriteBytes(file, body_.substr(0, 20000));
  std::shared_ptr<DownloadHandlerFileRange> handler;
  auto request = Resume("/ok", file, handler);
  EXPECT_EQ(request->GetRequestHeader("Range"), "bytes=20000-");
  EXPECT_EQ(handler->localFileSize(), 20000);
  int started = 0;
  bool on_main = false;
  handler->StartDownloadEvent.Add([&] {
    ++started;
    on_main = engine::IsMainThread();
  });
  request->SendWebRequest();
  // Waits for the event as well as the request, as isDone alone does not show that the event has
  // run.
  ASSERT_TRUE(StepUntil(app_, [&] { return request->isDone() && started > 0; }));
  // 206 means the server sent just the tail; a 200 would carry the whole body.
  EXPECT_EQ(request->responseCode(), 206);
  EXPECT_EQ(request->result(), engine::WebRequest::Result::Success);
  EXPECT_TRUE(on_main);
  // The full size: 20000 bytes already on disk plus the 30000 received.
  EXPECT_EQ(handler->FileSize(), 50000);
  EXPECT_FLOAT_EQ(handler->DownloadProgress(), 1.0f);
  EXPECT_FLOAT_EQ(handler->Speed(), 0.0f);  // the file is closed
  EXPECT_FALSE(handler->restarted());
  EXPECT_TRUE(ReadFile(file) == body_);
}

TEST_F(FileRangeTest, RefusesARangeThatDoesNotContinueTheFile) {
  const auto file = (tmp_ / "part").string();
  WriteBytes(file, body_.substr(0, 20000));
  std::shared_ptr<DownloadHandlerFileRange> handler;
  auto request = Resume("/wrong", file, handler);
  request->SendWebRequest();
  ASSERT_TRUE(StepUntil(app_, [&] { return request->isDone(); }));
  EXPECT_EQ(request->result(), engine::WebRequest::Result::DataProcessingError);
  EXPECT_NE(request->error().find("does not continue the file"), std::string::npos) << request->error();
  EXPECT_TRUE(ReadFile(file) == body_.substr(0, 20000));
}

}  // namespace
}  // namespace ostrel
