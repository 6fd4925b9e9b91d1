/*
 * Runs the update code against a local HTTP server whose answers a test controls. A test publishes
 * a tree with Publish, may set a fault for a bundle, then steps the application with RunFrames and
 * inspects the RecordingView and the hit list. Handlers run on server threads, so the answer, the
 * faults and the hits are shared under one mutex. Serve copies the plan for a bundle when a
 * request arrives, so changing faults affects later requests only.
 */
#pragma once
// A content server on 127.0.0.1 serving a tree from a folder, with faults
// per bundle path, a request log, and an update view that records calls.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "host/resource/progress.h"
#include "host/update/ab_updater.h"
#include "host/update/i_res_update_view.h"
#include "tests/engine/web/test_http_server.h"
#include "tests/host/update/content_tree.h"
#include "tests/host/update/temp_dir.h"

namespace ostrel::testing {

// Nothing is shown or confirmed by itself: each call is counted or stored, and an alert waits
// until the test calls Confirm.
struct RecordingView : IResUpdateView {
  struct AlertCall {
    EnumUpdateAlertType type;
    std::vector<UpdateAlertArg> args;
    std::function<void()> callback;
  };
  int checking = 0, need_app = 0, complete = 0;
  std::vector<AlertCall> alerts;
  std::vector<std::int64_t> downloads;
  // Progress value at the moment each download was announced, index for index with downloads.
  std::vector<float> progress_at_start;
  std::shared_ptr<Progress> progress;
  // Every call in order: "checking", "need_app", "alert CHECK_ALERT", "download 1234", "complete".
  std::vector<std::string> calls;

  void ShowChecking() override {
    ++checking;
    calls.push_back("checking");
  }
  void ShowNeedUpdateApp() override {
    ++need_app;
    calls.push_back("need_app");
  }
  void ShowAlert(std::function<void()> cb, EnumUpdateAlertType type, std::vector<UpdateAlertArg> args) override {
    // The text goes in before the arguments are moved away, so calls and alerts keep the same
    // order.
    calls.push_back(std::string("alert ") + ToString(type));
    alerts.push_back({type, std::move(args), std::move(cb)});
  }
  void ShowDownload(std::int64_t size, std::shared_ptr<Progress> p) override {
    calls.push_back("download " + std::to_string(size));
    downloads.push_back(size);
    // Has to be read before the move below empties p, which must not be null.
    progress_at_start.push_back(p->value());
    progress = std::move(p);
  }
  void UpdateComplete() override {
    ++complete;
    calls.push_back("complete");
  }
  // Presses the confirming button of the last alert.
  void Confirm() {
    // Needs at least one alert. The callback is copied first because running it may show another
    // alert, and growing the vector would destroy the function while it runs.
    auto cb = alerts.back().callback;
    cb();
  }
};

enum class Fault { None, IgnoreRange, CutAfter, Status, Stall, Slow, WrongBytes, Drip };

// A default plan means normal service; each of the two numbers is read for one fault only.
struct FaultPlan {
  Fault fault = Fault::None;
  std::size_t bytes = 0;  // CutAfter: bytes sent before the cut
  int status = 500;       // Status
};

class UpdateFixture {
 public:
  UpdateFixture() {
    // Both paths point into the temp folder before the server starts, so nothing the host writes
    // under them lands outside it.
    engine::DataPaths::SetPersistentDataPath((tmp_ / "data").string());
    engine::DataPaths::SetDataPath((tmp_ / "game").string());
    engine::ApplicationInfo::SetVersion("1.0");
    engine::ApplicationInfo::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    auto& s = server_.server();
    s.Get("/version", [this](const httplib::Request&, httplib::Response& res) {
      Log("/version", "", version_status_);
      res.status = version_status_;
      // Locked only after Log has returned: Log takes the same mutex, which is not recursive.
      std::lock_guard lock(mutex_);
      res.set_content(version_answer_, "text/plain");
    });
    s.Get("/c/(.*)", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    server_.Start();
  }
  ~UpdateFixture() {
    // Raised before Stop so that content providers still waiting in a stall or a drip give up
    // early. The server is stopped here, in the body, because its handlers use members that are
    // destroyed before server_ itself.
    stopping_ = true;
    server_.Stop();
    engine::ApplicationInfo::Reset();
    engine::DataPaths::Reset();
  }

  std::string baseUrl() const { return server_.url("/c/"); }
  std::string versionUrl() const { return server_.url("/version"); }
  std::filesystem::path webRoot() const { return tmp_ / "web"; }
  std::filesystem::path streaming() const { return tmp_ / "game" / "StreamingAssets"; }
  std::filesystem::path persist() const { return tmp_ / "data" / "android"; }
  std::filesystem::path download() const { return persist() / "download"; }

  // Publishes a resource version and makes the version service name it.
  std::vector<ABFileInfo> Publish(const std::string& res, const std::vector<TreeBundle>& bundles,
                                  const std::string& app = "1.0") {
    // The tree is written before the answer changes, so a client is never sent to a version that
    // is not on disk yet. For app "1.0" and res "12" the answer reads "1.0 12 " followed by the
    // base URL.
    auto entries = WriteServerVersion(webRoot(), res, bundles);
    SetAnswer(app + " " + res + " " + baseUrl());
    return entries;
  }
  std::vector<ABFileInfo> Package(const std::string& res, const std::vector<TreeBundle>& bundles) {
    // Fills the folder below the game's data path; the server tree and the version answer stay as
    // they are.
    return WriteBundleFolder(streaming(), res, bundles);
  }
  void SetAnswer(std::string answer, int status = 200) {
    std::lock_guard lock(mutex_);
    version_answer_ = std::move(answer);
    version_status_ = status;
  }
  void SetFault(const std::string& bundle, FaultPlan f) {
    std::lock_guard lock(mutex_);
    // Keyed by the path below the version folder. A second plan for the same bundle replaces the
    // first, and it stays until ClearFaults.
    faults_[bundle] = f;
  }
  void ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
  }

  struct Hit {
    std::string path;  // below the version folder, or "/version"
    // The raw Range header, empty when the request had none.
    std::string range;
    int status;
  };
  std::vector<Hit> hits() const {
    std::lock_guard lock(mutex_);
    // Returned as a copy, so a test can walk it while server threads append.
    return hits_;
  }
  void ClearHits() {
    std::lock_guard lock(mutex_);
    hits_.clear();
  }
  int HitCount(const std::string& path) const {
    int n = 0;
    // Goes through hits(), which does the locking; holding the mutex here as well would deadlock.
    for (const auto& h : hits())
      if (h.path == path) ++n;
    return n;
  }

  // Steps app_ until done() holds or the time limit runs out, and passes on the result of
  // StepUntil.
  bool RunFrames(const std::function<bool()>& done, double seconds = 20) { return StepUntil(app_, done, seconds); }

  engine::Application app_;
  // Declared before server_, so the folder is removed only after the server object is gone.
  TempDir tmp_;

 private:
  void Log(std::string path, std::string range, int status) {
    std::lock_guard lock(mutex_);
    hits_.push_back({std::move(path), std::move(range), status});
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];  // "android/<version>/<path>"
    std::string bundle = rel;
    // Drops the first two path parts: "android/12/ui/a.ab" becomes "12/ui/a.ab", then "ui/a.ab".
    // Without a slash find gives npos, npos + 1 wraps to 0 and the text stays whole.
    for (int i = 0; i < 2; ++i) bundle = bundle.substr(std::min(bundle.size(), bundle.find('/') + 1));
    FaultPlan f;
    {
      std::lock_guard lock(mutex_);
      if (auto it = faults_.find(bundle); it != faults_.end()) f = it->second;
    }
    const std::filesystem::path file = webRoot() / rel;
    std::string body = ReadFile(file);
    // Asked separately because ReadFile returns "" for a missing file as well as for an empty one.
    const bool exists = std::filesystem::exists(file);
    // Logged before the answer is sent, so the status is the planned one: a partial answer to a
    // range request also appears as 200.
    Log(bundle, req.get_header_value("Range"), !exists ? 404 : f.fault == Fault::Status ? f.status : 200);
    if (!exists) {
      res.status = 404;
      return;
    }
    // The library cuts the body to the request's ranges after the handler returns. Clearing them,
    // which needs the const removed, makes it send the whole body instead.
    auto& mreq = const_cast<httplib::Request&>(req);
    switch (f.fault) {
      case Fault::None:
        res.set_content(body, "application/octet-stream");
        break;
      case Fault::IgnoreRange:
        mreq.ranges.clear();
        res.set_content(body, "application/octet-stream");
        break;
      case Fault::WrongBytes:
        // Flips bits in the middle byte, byte 5 of 10. The length stays right, so only a check of
        // the content can notice.
        body[body.size() / 2] ^= 0x55;
        res.set_content(body, "application/octet-stream");
        break;
      case Fault::Status:
        res.status = f.status;
        res.set_content("failure page", "text/plain");
        break;
      case Fault::CutAfter:
      case Fault::Stall:
      case Fault::Slow:
      case Fault::Drip: {
        mreq.ranges.clear();
        // The provider runs after Serve has returned, so the body is held by a shared pointer that
        // the lambda keeps alive.
        auto shared = std::make_shared<std::string>(std::move(body));
        // The full size is announced up front, so a connection cut early is visible to the client
        // as an incomplete body.
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [this, shared, f](size_t offset, size_t length, httplib::DataSink& sink) {
                                   std::size_t n = std::min<std::size_t>(length, 4096);
                                   // With bytes = 5000 and a larger body, the first call sends
                                   // 4096, the second sends the remaining 904 and cuts. A body no
                                   // longer than bytes goes out complete.
                                   if (f.fault == Fault::CutAfter && offset + n > f.bytes) {
                                     if (offset < f.bytes) sink.write(shared->data() + offset, f.bytes - offset);
                                     return false;  // cut the connection
                                   }
                                   // A body of 10000 bytes stalls at offset 8192, the first chunk
                                   // start past the half. One that fits into the first 4096 bytes
                                   // is sent whole and never stalls.
                                   if (f.fault == Fault::Stall && offset >= shared->size() / 2) {
                                     // Waits up to 5 seconds in steps of 10 ms, so that stopping_
                                     // is noticed quickly.
                                     for (int i = 0; i < 500 && !stopping_; ++i)
                                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     return false;
                                   }
                                   // Limits the rate to about 200 KB per second.
                                   if (f.fault == Fault::Slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   if (f.fault == Fault::Drip) {
                                     // A few bytes now and then: never a stall, never done.
                                     if (stopping_) return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     // At most 8 bytes per 50 ms: a body of 1000 bytes needs 125
                                     // calls, over 6 seconds.
                                     n = std::min<std::size_t>(n, 8);
                                   }
                                   return sink.write(shared->data() + offset, n);
                                 });
        break;
      }
    }
  }

  TestHttpServer server_;
  mutable std::mutex mutex_;
  std::string version_answer_;
  int version_status_ = 200;
  std::map<std::string, FaultPlan> faults_;
  std::vector<Hit> hits_;
  std::atomic<bool> stopping_{false};
};

}  // namespace ostrel::testing
