/*
 * Runs whole content updates frame by frame against a local server, then checks the requests sent,
 * the calls the view received and the files left on disk. A typical test lays down packaged
 * content, publishes a server version, starts UpdateAsync and pumps frames until the view gets an
 * alert or the completion; Confirm on the view answers an alert. What passes from one run to the
 * next lies on disk: parts named path.md5 and a journal in the download folder, finished bundles
 * and two index files in the persistent one. Tests therefore plant such files to imitate an
 * earlier run, and clear the hit list before a retry so that the counts cover the retry alone.
 */
#include <gtest/gtest.h>

#include "engine/base/clock.h"
#include "host/crypto/md5_util.h"
#include "host/update/ab_updater.h"
#include "host/update/engine_path_util.h"
#include "tests/host/update/ab_updater_fixture.h"
#include "tests/host/update/update_fixture.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using namespace ostrel::testing;

// Puts one bundle in each state the driver can meet: packaged and unchanged, packaged but changed,
// finished and journaled, partly fetched, fully fetched under its temporary name, and new in
// nested folders. "gone" is packaged but absent from the remote index, so the locator must return
// an empty path for it.
TEST_F(ABUpdaterTest, DownloadsOnlyWhatIsNeitherPackagedNorDownloadedAndResumesPartials) {
  auto packaged = Package("1.0", {{"same", 1000, 1}, {"changed", 1500, 2}, {"gone", 700, 3}});
  auto remote = Publish("1.1", {{"same", 1000, 1},
                                {"changed", 3000, 20},
                                {"journaled", 2000, 4},
                                {"partial", 200000, 5},
                                {"complete_tmp", 5000, 6},
                                {"fresh/deep/new", 70000, 7}});
  // Looks up the published entry by path, because the planted files need the real digest in their
  // names. An unknown path gives a default entry, which would make the planted name match nothing.
  auto entry = [&](const std::string& p) {
    for (const auto& e : remote)
      if (e.file_path == p) return e;
    return ABFileInfo();
  };
  // What an interrupted earlier run left behind.
  WriteBytes(download() / "journaled", BundleBytes(2000, 4));
  // The journal uses the same text format as an index, with the version line first. The finished
  // file and its journal row are planted together; this pair is what lets the bundle count as done
  // before the run starts.
  WriteBytes(download() / "download_files.txt", ABIndexInfo::ToText("1.1", {entry("journaled")}));
  // A part is found again by the bundle path plus the digest. This one holds the first 50000 of
  // 200000 bytes, so the request checked below must start at offset 50000. The next one already
  // has all 5000 bytes and must cause no request.
  WriteBytes(download() / ("partial." + entry("partial").md5), BundleBytes(200000, 5).substr(0, 50000));
  WriteBytes(download() / ("complete_tmp." + entry("complete_tmp").md5), BundleBytes(5000, 6));
  WriteBytes(download() / "leftover.junk", "x");
  WriteBytes(persist() / "stale.bin", "old");

  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(Completes(*updater, *view_)) << view_->alerts.size();

  // Requests: the version, the index, and only the missing bytes.
  std::vector<std::string> fetched;
  // Downloads may overlap, so their arrival order is not fixed; sorting makes the comparison
  // independent of it. The range is appended to the path, which shows a resumed request as
  // "partial bytes=50000-" and a full one as the bare path.
  for (const auto& h : hits()) fetched.push_back(h.path + (h.range.empty() ? "" : " " + h.range));
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"/version", "changed", "files.txt", "fresh/deep/new",
                                               "partial bytes=50000-"}));
  // The announced size is 280000: all bundles but "same", including those already on disk. The
  // starting progress counts the journaled 2000 bytes alone, about 0.007; the 50000 and 5000 bytes
  // in temporary files are not yet part of it.
  const std::int64_t total = 3000 + 2000 + 200000 + 5000 + 70000;
  ASSERT_EQ(view_->downloads, std::vector<std::int64_t>{total});
  EXPECT_NEAR(view_->progress_at_start[0], 2000.0 / total, 1e-4);
  EXPECT_FLOAT_EQ(view_->progress->value(), 1.0f);

  // Local indices and files.
  std::vector<ABFileInfo> expected_persist;
  // The local index lists what the persistent folder supplies, so "same" is left out although the
  // saved remote index keeps it. The entries stay in remote order because the file is compared as
  // exact text.
  for (const auto& e : remote)
    if (e.file_path != "same") expected_persist.push_back(e);
  EXPECT_EQ(ReadFile(persist() / "files.txt"), ABIndexInfo::ToText("1.1", expected_persist));
  EXPECT_EQ(ReadFile(persist() / "remote_files.txt"), ABIndexInfo::ToText("1.1", remote));
  for (const auto& e : expected_persist) EXPECT_EQ(Md5(persist() / e.file_path), e.md5) << e.file_path;
  EXPECT_FALSE(fs::exists(persist() / "stale.bin"));
  EXPECT_FALSE(fs::exists(persist() / "same"));
  EXPECT_TRUE(fs::is_directory(download()));
  EXPECT_TRUE(fs::is_empty(download()));

  // Locator: packaged when it is the same bundle, else the downloaded copy.
  auto& locator = updater->GetABLocator();
  EXPECT_EQ(locator.GetABPath("same"), (streaming() / "same").string());
  EXPECT_EQ(locator.GetABPath("changed"), (persist() / "changed").string());
  EXPECT_EQ(locator.GetABPath("fresh/deep/new"), (persist() / "fresh/deep/new").string());
  EXPECT_EQ(locator.GetABPath("gone"), "");
  EXPECT_EQ(view_->checking, 1);
  EXPECT_TRUE(view_->alerts.empty());

  // Same version again: no index request, the locator comes from the saved index.
  ClearHits();
  // A new driver has no locator entries in memory, so the paths it returns must have been rebuilt
  // from disk.
  auto again = MakeUpdater();
  auto view2 = std::make_shared<RecordingView>();
  again->UpdateAsync(view2, nullptr);
  ASSERT_TRUE(Completes(*again, *view2));
  EXPECT_EQ(HitCount("files.txt"), 0);
  EXPECT_EQ(again->GetABLocator().GetABPath("changed"), (persist() / "changed").string());
  EXPECT_TRUE(view2->downloads.empty());
}

// The limit is inclusive: 5242880 bytes, which is 5 * 1024 * 1024, raises the size alert on a
// carrier network, while 5242879 does not. The consent belongs to the driver object, which is why
// the later cases create new ones.
TEST_F(ABUpdaterTest, LargeDownloadOnCarrierNetworkIsConfirmedOnce) {
  Package("1.0", {});
  engine::ApplicationInfo::SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  Publish("1.1", {{"a", 5242880, 1}});
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(RunFrames([&] { return !view_->alerts.empty(); }));
  EXPECT_EQ(view_->alerts[0].type, EnumUpdateAlertType::SIZE_NOTICE);
  EXPECT_EQ(view_->alerts[0].args, std::vector<UpdateAlertArg>{UpdateAlertArg(std::int64_t{5242880})});
  // The question has to come before any bundle byte is requested and before ShowDownload; the call
  // list below proves the second part.
  EXPECT_EQ(HitCount("a"), 0);
  EXPECT_EQ(view_->calls, (std::vector<std::string>{"checking", "alert SIZE_NOTICE"}));
  view_->Confirm();
  ASSERT_TRUE(RunFrames([&] { return view_->complete > 0; }));
  EXPECT_EQ(view_->calls, (std::vector<std::string>{"checking", "alert SIZE_NOTICE", "download 5242880", "complete"}));

  // The same driver does not ask again.
  Publish("1.2", {{"a", 5242880, 1}, {"b", 6000000, 2}});
  // "b" alone is above the limit, so this run would stop at an alert if the earlier consent were
  // forgotten, and Completes would then return false.
  auto view2 = std::make_shared<RecordingView>();
  updater->UpdateAsync(view2, nullptr);
  ASSERT_TRUE(Completes(*updater, *view2));
  EXPECT_EQ(HitCount("b"), 1);

  // Below the limit nobody is asked.
  Publish("1.3", {{"c", 5242879, 3}});
  // The driver above was already confirmed and would pass at any size. A new one makes the result
  // depend on the size being one byte below the limit.
  auto fresh = MakeUpdater();
  auto view3 = std::make_shared<RecordingView>();
  fresh->UpdateAsync(view3, nullptr);
  ASSERT_TRUE(Completes(*fresh, *view3));

  // On a local-area network nobody is asked, whatever the size.
  engine::ApplicationInfo::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
  Publish("1.4", {{"d", 5242880, 4}});
  auto on_lan = MakeUpdater();
  auto view4 = std::make_shared<RecordingView>();
  on_lan->UpdateAsync(view4, nullptr);
  ASSERT_TRUE(Completes(*on_lan, *view4));
  EXPECT_EQ(view4->calls, (std::vector<std::string>{"checking", "download 5242880", "complete"}));
}

// One bundle arrives with wrong content while the other is still being transferred. The alert must
// wait until nothing is in flight, so that the slow bundle can be finished and journaled and a
// retry has just the bad one to fetch.
TEST_F(ABUpdaterTest, FailedDigestWaitsForTheOtherDownloadThenAlertsOnce) {
  Package("1.0", {});
  auto remote = Publish("1.1", {{"bad", 3000, 1}, {"slow", 60000, 2}});
  SetFault("bad", {Fault::WrongBytes});
  SetFault("slow", {Fault::Slow});
  auto updater = MakeUpdater();
  LogCapture log;
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(RunFrames([&] { return !view_->alerts.empty(); }));
  ASSERT_EQ(view_->alerts.size(), 1u);
  EXPECT_EQ(view_->alerts[0].type, EnumUpdateAlertType::DOWNLOAD_ALERT);
  EXPECT_EQ(updater->downloadsInFlight(), 0u);
  EXPECT_TRUE(log.Contains("[Error]:download file md5 not equal " + (download() / ("bad." + remote[0].md5)).string()));
  EXPECT_TRUE(log.Contains("[Error]:download file error: "));
  // Bytes with a wrong digest cannot be resumed into a good file, so the temporary file must go.
  // The slow bundle, in contrast, has its final name and a journal row by the time of the alert.
  EXPECT_FALSE(fs::exists(download() / ("bad." + remote[0].md5)));
  EXPECT_EQ(Md5(download() / "slow"), remote[1].md5);
  EXPECT_NE(ReadFile(download() / "download_files.txt").find("slow|"), std::string::npos);

  ClearFaults();
  ClearHits();
  view_->Confirm();
  ASSERT_TRUE(Completes(*updater, *view_));
  EXPECT_EQ(HitCount("bad"), 1);
  EXPECT_EQ(HitCount("slow"), 0);
  EXPECT_EQ(Md5(persist() / "bad"), remote[0].md5);
  // The new run shows the whole size again, the journaled part as progress.
  EXPECT_EQ(view_->calls, (std::vector<std::string>{"checking", "download 63000", "alert DOWNLOAD_ALERT",
                                                    "download 63000", "complete"}));
  // The second run announces 3000 + 60000 = 63000 bytes again and starts at 60000 / 63000, about
  // 0.952, because the slow bundle is already journaled.
  EXPECT_NEAR(view_->progress_at_start[1], 60000.0 / 63000, 1e-4);
  EXPECT_TRUE(view_->alerts[0].args.empty());
}

// With a total of zero bytes the progress must start at 1 instead of coming from a division by
// zero. The view still gets its download call, with size 0, and the local index holds just the
// version line because the packaged copy serves "a".
TEST_F(ABUpdaterTest, NothingToDownloadFinishesWithFullProgress) {
  Package("1.0", {{"a", 100, 1}});
  Publish("1.1", {{"a", 100, 1}});
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(Completes(*updater, *view_));
  EXPECT_EQ(view_->downloads, std::vector<std::int64_t>{0});
  EXPECT_FLOAT_EQ(view_->progress_at_start[0], 1.0f);
  EXPECT_EQ(ReadFile(persist() / "files.txt"), "1.1\n");
  EXPECT_EQ(updater->GetABLocator().GetABPath("a"), (streaming() / "a").string());
}

// Each bad answer must stop at the check alert before the index is requested, and the same driver
// must recover once the answer is good. A usable answer has two versions and a content address
// separated by spaces.
TEST_F(ABUpdaterTest, UnusableVersionAnswersRaiseTheCheckAlert) {
  Package("1.0", {});
  struct Case {
    std::string answer;
    int status;
    std::vector<std::string> logged;  // "ANSWER" stands for the answer
  } cases[] = {
      // an error page is not a version
      {"1.0 1.1 BASE", 500, {"[Warn]:check remote version error: HTTP/1.1 500 Internal Server Error"}},
      // no content address
      {"1.0 1.1", 200, {"[Error]:not find res url from version response,ANSWER"}},
      // nothing at all
      {"", 200,
       {"[Error]:remote version info format is unknown. ANSWER", "[Error]:not find res url from version response,"}},
      // not a version
      {"1.x 1.1 BASE", 200, {"[Error]:remote version info format is unknown. ANSWER"}},
      // not http or https
      {"1.0 1.1 ftp://127.0.0.1/c/", 200, {"res url from version response is not http or https: ftp://"}},
  };
  // Lays out the content tree for the successful retries; the version answer itself is set by each
  // case.
  WriteServerVersion(webRoot(), "1.1", {{"a", 10, 1}});
  for (const auto& c : cases) {
    std::string answer = c.answer;
    if (auto at = answer.find("BASE"); at != std::string::npos) answer.replace(at, 4, baseUrl());
    SetAnswer(answer, c.status);
    ClearHits();
    auto view = std::make_shared<RecordingView>();
    auto updater = MakeUpdater();
    LogCapture log;
    updater->UpdateAsync(view, nullptr);
    // Waiting for completion as well lets a wrongly accepted answer fail at the next assertion,
    // with the answer in the message, instead of running into the time limit.
    ASSERT_TRUE(RunFrames([&] { return !view->alerts.empty() || view->complete > 0; })) << answer;
    ASSERT_EQ(view->alerts.size(), 1u) << answer;
    EXPECT_EQ(view->alerts[0].type, EnumUpdateAlertType::CHECK_ALERT) << answer;
    EXPECT_TRUE(view->alerts[0].args.empty()) << answer;
    EXPECT_EQ(view->calls, (std::vector<std::string>{"checking", "alert CHECK_ALERT"})) << answer;
    for (std::string line : c.logged) {
      if (auto at = line.find("ANSWER"); at != std::string::npos) line.replace(at, 6, answer);
      EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.All();
    }
    EXPECT_EQ(HitCount("files.txt"), 0) << answer;
    // The retry asks again and goes on once the answer is good.
    SetAnswer("1.0 1.1 " + baseUrl());
    view->Confirm();
    ASSERT_TRUE(Completes(*updater, *view)) << answer;
    // The retry has just installed 1.1. Removing it gives the next case the same empty starting
    // state.
    fs::remove_all(persist());
  }
  // No answer at all: the warning carries the client's error text; the retry asks again.
  {
    LogCapture log;
    auto view = std::make_shared<RecordingView>();
    // Built directly because MakeUpdater points at the running server, and this case needs a port
    // on which nothing listens. The port stays closed, so confirming leads to a second check and a
    // second alert.
    ABUpdater offline("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/version", "android", 2);
    offline.UpdateAsync(view, nullptr);
    ASSERT_TRUE(RunFrames([&] { return !view->alerts.empty(); }));
    EXPECT_EQ(view->calls, (std::vector<std::string>{"checking", "alert CHECK_ALERT"}));
    EXPECT_TRUE(view->alerts[0].args.empty());
    EXPECT_TRUE(log.Contains("[Warn]:check remote version error: Failed to connect")) << log.All();
    view->Confirm();
    ASSERT_TRUE(RunFrames([&] { return view->alerts.size() == 2; }));
    EXPECT_EQ(view->calls, (std::vector<std::string>{"checking", "alert CHECK_ALERT", "checking", "alert CHECK_ALERT"}));
  }
  // Without a view nobody can answer: the stop is logged, not silent.
  SetAnswer("1.0 1.1", 200);
  LogCapture log;
  auto updater = MakeUpdater();
  updater->UpdateAsync(nullptr, nullptr);
  ASSERT_TRUE(RunFrames([&] { return log.Contains("content update stopped at CHECK_ALERT: no update view"); }));
  EXPECT_FALSE(updater->isCompleted());
}

// Bundle paths from the index become file paths on the device, so the whole index is refused if
// one row is bad. Refusal means a check alert, no bundle request and no saved remote index, even
// though the row for "a" is well formed.
TEST_F(ABUpdaterTest, UnsafeRemoteIndexIsRefused) {
  Package("1.0", {});
  Publish("1.1", {{"a", 10, 1}});
  // Completes a row after the path: digest, then size 3. The "huge" case brings its own complete
  // row and a line break, so this tail lands on "more"; the sizes then add up to
  // 9223372036854775807 + 3 + 10, beyond a signed 64-bit total.
  const std::string md5 = "|0123456789abcdef0123456789abcdef|3\n";
  struct Case {
    std::string bad_path;
    const char* logged;
  } cases[] = {
      {"../../escape", "remote index is not usable: unsafe path"},
      {"files.txt", "remote index is not usable: reserved path \"files.txt\""},
      {"remote_files.txt", "reserved path"},
      {"download_files.txt", "reserved path"},
      {"files.txt/x", "reserved path"},
      {"download/x", "reserved path"},
      {"update.lock", "reserved path"},
      {"a/b", "\"a\" is a bundle and a folder of bundles"},
      // Sizes that no total can hold (each one is a valid size).
      {"huge|0123456789abcdef0123456789abcdef|9223372036854775807\nmore", "bundle sizes add up beyond"},
  };
  for (const auto& c : cases) {
    // Overwrites the published index for each case but keeps the version line at 1.1, so the
    // version check passes and the rows are what gets refused. The fixed row "a" is also what
    // makes "a/b" a conflict between a file and a folder.
    WriteBytes(webRoot() / "android/1.1/files.txt",
               "1.1\n" + c.bad_path + md5 + "a|0123456789abcdef0123456789abcdef|10\n");
    ClearHits();
    auto view = std::make_shared<RecordingView>();
    auto updater = MakeUpdater();
    LogCapture log;
    updater->UpdateAsync(view, nullptr);
    ASSERT_TRUE(RunFrames([&] { return !view->alerts.empty(); })) << c.bad_path;
    EXPECT_EQ(view->alerts[0].type, EnumUpdateAlertType::CHECK_ALERT) << c.bad_path;
    EXPECT_TRUE(log.Contains(c.logged)) << c.bad_path << "\n" << log.All();
    EXPECT_EQ(HitCount("a"), 0) << c.bad_path;
    EXPECT_FALSE(fs::exists(persist() / "remote_files.txt")) << c.bad_path;
    EXPECT_FALSE(fs::exists(tmp_ / "data" / "escape"));
  }
}

// A broken transfer differs from a wrong digest: the bytes received so far stay on disk and the
// retry continues behind them.
TEST_F(ABUpdaterTest, CutConnectionKeepsThePartAndTheRetryFetchesTheRest) {
  Package("1.0", {});
  auto remote = Publish("1.1", {{"big", 300000, 9}});
  SetFault("big", {Fault::CutAfter, 100000});
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(RunFrames([&] { return !view_->alerts.empty(); }));
  EXPECT_EQ(view_->alerts[0].type, EnumUpdateAlertType::DOWNLOAD_ALERT);
  const fs::path tmp = download() / ("big." + remote[0].md5);
  ASSERT_TRUE(fs::exists(tmp));
  const auto kept = fs::file_size(tmp);
  // The exact length depends on how much the client had written when the connection broke, so the
  // test accepts 1 to 100000 bytes and takes the real size as the expected offset of the retry.
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 100000u);

  ClearFaults();
  ClearHits();
  view_->Confirm();
  ASSERT_TRUE(Completes(*updater, *view_));
  // A single hit also shows that confirming a download alert does not ask for the version or the
  // index again.
  ASSERT_EQ(hits().size(), 1u);
  EXPECT_EQ(hits()[0].range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(Md5(persist() / "big"), remote[0].md5);
}

// The driver asks for the bytes from 1000 on but gets the file from its start. Appending that body
// to the part would give 301000 bytes and a wrong digest, so the old part has to be replaced.
TEST_F(ABUpdaterTest, ServerIgnoringRangeRestartsTheFile) {
  Package("1.0", {});
  auto remote = Publish("1.1", {{"big", 300000, 9}});
  WriteBytes(download() / ("big." + remote[0].md5), BundleBytes(300000, 9).substr(0, 1000));
  SetFault("big", {Fault::IgnoreRange});
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(Completes(*updater, *view_));
  EXPECT_EQ(hits().back().range, "bytes=1000-");
  EXPECT_EQ(Md5(persist() / "big"), remote[0].md5);
}

// A connection that stays open without delivering data reports no error by itself; the stall
// time-out has to end it. It is shortened to 1 here, and the wait is given a larger bound of 15 so
// the alert has time to arrive.
TEST_F(ABUpdaterTest, StalledDownloadEndsInTheDownloadAlert) {
  Package("1.0", {});
  Publish("1.1", {{"stuck", 200000, 3}});
  SetFault("stuck", {Fault::Stall});
  auto updater = MakeUpdater();
  updater->set_downloadStallTimeOut(1);
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(RunFrames([&] { return !view_->alerts.empty(); }, 15));
  EXPECT_EQ(view_->alerts[0].type, EnumUpdateAlertType::DOWNLOAD_ALERT);
}

// Both versions of "x" are 200000 bytes long, so the size cannot show that the old part is
// useless. The digest in the part's name does: 1.2 looks for another name, fetches from the start
// and removes the old part.
TEST_F(ABUpdaterTest, ReplacedFileBetweenRunsIsFetchedAgainAndTheOldPartGoes) {
  Package("1.0", {});
  auto v1 = Publish("1.1", {{"x", 200000, 1}, {"y", 1000, 2}});
  SetFault("x", {Fault::CutAfter, 50000});
  {
    // The block ends the first driver before the second one starts on the same folders, as a
    // restart of the application would.
    auto updater = MakeUpdater();
    updater->UpdateAsync(view_, nullptr);
    ASSERT_TRUE(RunFrames([&] { return !view_->alerts.empty(); }));
  }
  ASSERT_TRUE(fs::exists(download() / ("x." + v1[0].md5)));
  ClearFaults();
  auto v2 = Publish("1.2", {{"x", 200000, 11}, {"y", 1000, 2}});
  ClearHits();
  auto view = std::make_shared<RecordingView>();
  auto updater = MakeUpdater();
  updater->UpdateAsync(view, nullptr);
  ASSERT_TRUE(Completes(*updater, *view));
  EXPECT_EQ(HitCount("y"), 0);  // journaled in the first run, same bundle in the second
  // An empty range means the whole file was requested. Resuming would have joined the first bytes
  // of the old "x" to the rest of the new one.
  EXPECT_EQ(hits().back().range, "");
  EXPECT_EQ(Md5(persist() / "x"), v2[0].md5);
  EXPECT_TRUE(fs::is_empty(download()));
}

// The four good bundles must be kept and the failure reported once, even though the failing bundle
// is the last in the index. The retry then costs one request.
TEST_F(ABUpdaterTest, LastOfSeveralParallelDownloadsFailing) {
  Package("1.0", {});
  std::vector<TreeBundle> bundles;
  for (int i = 0; i < 5; ++i) bundles.push_back({"b" + std::to_string(i), 20000, static_cast<std::uint64_t>(i + 1)});
  Publish("1.1", bundles);
  SetFault("b4", {Fault::Status, 0, 404});
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(RunFrames([&] { return !view_->alerts.empty(); }));
  EXPECT_EQ(view_->alerts.size(), 1u);
  EXPECT_EQ(view_->alerts[0].type, EnumUpdateAlertType::DOWNLOAD_ALERT);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(download() / ("b" + std::to_string(i))));
  EXPECT_TRUE(fs::is_empty(download() / "..") == false);
  // A temporary name for this bundle would begin with "b4.". If the body of the 404 answer were
  // kept under it, the retry would resume behind bytes that do not belong to the bundle.
  for (const auto& f : fs::directory_iterator(download()))
    EXPECT_EQ(f.path().filename().string().find("b4."), std::string::npos) << "error page kept as a part";
  ClearFaults();
  ClearHits();
  view_->Confirm();
  ASSERT_TRUE(Completes(*updater, *view_));
  ASSERT_EQ(hits().size(), 1u);
  EXPECT_EQ(hits()[0].path, "b4");
}

// Skipping completes the update within the SkipUpdate call, with no frame in between, and points
// the locator at the packaged copy. The remote index must not be saved, since its content was
// never downloaded.
TEST_F(ABUpdaterTest, SkipAtTheSizeAlertKeepsWhatIsOnTheDevice) {
  Package("1.0", {{"a", 100, 1}});
  engine::ApplicationInfo::SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  Publish("1.1", {{"a", 6000000, 5}});
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(RunFrames([&] { return !view_->alerts.empty(); }));
  updater->SkipUpdate();
  EXPECT_EQ(view_->complete, 1);
  EXPECT_EQ(updater->GetABLocator().GetABPath("a"), (streaming() / "a").string());
  EXPECT_FALSE(fs::exists(persist() / "remote_files.txt"));
  // A late press of the stale alert does nothing.
  view_->Confirm();
  // Gives work started by the late press some frames in which to show up as a request or a second
  // completion.
  for (int i = 0; i < 5; ++i) app_.Step(0.02f);
  EXPECT_EQ(HitCount("a"), 0);
  EXPECT_EQ(view_->complete, 1);
}

// A start without an update check locates bundles as a skipped update does:
// a download newer than the packaged copy wins, a newer application's
// packaged content wins over an older download.
TEST_F(ABUpdaterTest, DeviceContentWithoutACheckIsTheNewestCopy) {
  Package("1.1", {{"same", 100, 1}, {"changed", 200, 2}});
  // Written to a side folder just to obtain index entries with real digests; no server is asked in
  // this test. The downloaded index lists "changed" alone, while the saved remote index lists both
  // bundles, as a finished update leaves them.
  auto remote = WriteServerVersion(tmp_ / "old", "1.2", {{"same", 100, 1}, {"changed", 300, 3}});
  WriteBytes(persist() / "changed", BundleBytes(300, 3));
  std::vector<ABFileInfo> downloaded = {remote[1]};
  WriteBytes(persist() / "files.txt", ABIndexInfo::ToText("1.2", downloaded));
  WriteBytes(persist() / "remote_files.txt", ABIndexInfo::ToText("1.2", remote));
  ABLocator locator;
  ABUpdater::LocateDeviceContent(locator, "android");
  EXPECT_EQ(locator.GetABPath("same"), (streaming() / "same").string());
  EXPECT_EQ(locator.GetABPath("changed"), (persist() / "changed").string());

  // The same locator is used again, so the call must replace the earlier path of "changed". The
  // 1.2 download is still on disk but loses to the packaged 1.3.
  Package("1.3", {{"same", 100, 1}, {"changed", 400, 4}});
  ABUpdater::LocateDeviceContent(locator, "android");
  EXPECT_EQ(locator.GetABPath("changed"), (streaming() / "changed").string());

  // Nothing downloaded yet: the packaged folder.
  fs::remove_all(persist());
  ABUpdater::LocateDeviceContent(locator, "android");
  EXPECT_EQ(locator.GetABPath("changed"), (streaming() / "changed").string());
}

TEST_F(ABUpdaterTest, NewerPackagedContentWinsOverAnOlderDownload) {
  // An earlier update to 1.1 downloaded "changed"; the new application ships 1.2.
  auto old_remote = WriteServerVersion(tmp_ / "old", "1.1", {{"changed", 500, 2}});
  WriteBytes(persist() / "changed", BundleBytes(500, 2));
  WriteBytes(persist() / "files.txt", ABIndexInfo::ToText("1.1", old_remote));
  WriteBytes(persist() / "remote_files.txt", ABIndexInfo::ToText("1.1", old_remote));
  Package("1.2", {{"changed", 600, 3}, {"added", 50, 4}});
  // Announces the packaged version without publishing a 1.2 tree in this test, so the run has to
  // complete from what is already on the device.
  SetAnswer("1.0 1.2 " + baseUrl());
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(Completes(*updater, *view_));
  EXPECT_EQ(updater->GetABLocator().GetABPath("changed"), (streaming() / "changed").string());
  EXPECT_EQ(updater->GetABLocator().GetABPath("added"), (streaming() / "added").string());
}

}  // namespace
}  // namespace ostrel
