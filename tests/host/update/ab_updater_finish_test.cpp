// The update driver, continued: finishing, hostile servers and the refill
// of parallel downloads (apart from ab_updater_test.cpp so each unit
// compiles in a reasonable time).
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

// The server asks for application 2.0 while the package is 1.0. The update must end at that
// notice, before the file index is requested and without reporting completion.
TEST_F(ABUpdaterTest, OlderApplicationStopsAtTheAppUpdate) {
  Package("1.0", {});
  Publish("1.1", {{"a", 10, 1}}, "2.0");
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(RunFrames([&] { return view_->need_app > 0; }));
  EXPECT_EQ(HitCount("files.txt"), 0);
  EXPECT_EQ(view_->complete, 0);
}

TEST_F(ABUpdaterTest, InterruptedFinishIsCompletedWithoutDownloadingAgain) {
  Package("1.0", {});
  // Size and seed determine a bundle's bytes, so files written below with the same pair match the
  // server's digests.
  auto remote = Publish("1.1", {{"moved", 4000, 1}, {"waiting", 3000, 2}, {"lost", 2000, 3}, {"old", 100, 4}});
  // A finish that stopped after moving "moved": it is in place but no longer
  // in the download folder; "waiting" still is; "lost" is journaled but its
  // file is gone; "old" is a bundle of 1.0 the old index lists.
  auto old = WriteServerVersion(tmp_ / "old", "1.0", {{"old", 100, 4}, {"moved", 10, 9}});
  WriteBytes(persist() / "old", BundleBytes(100, 4));
  // The device's index is still that of 1.0 and lists only "old", as when a finish stops before it
  // writes the new index.
  WriteBytes(persist() / "files.txt", ABIndexInfo::ToText("1.0", {old[0]}));
  WriteBytes(persist() / "moved", BundleBytes(4000, 1));
  WriteBytes(download() / "waiting", BundleBytes(3000, 2));
  // The journal names the three bundles the update had to fetch; "old" is the same in both
  // versions and never needed a download.
  WriteBytes(download() / "download_files.txt", ABIndexInfo::ToText("1.1", {remote[0], remote[1], remote[2]}));

  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(Completes(*updater, *view_));
  // "moved" is accepted where it stands and "waiting" from the download folder, so "lost" is the
  // only request.
  EXPECT_EQ(HitCount("moved"), 0);
  EXPECT_EQ(HitCount("waiting"), 0);
  EXPECT_EQ(HitCount("old"), 0);
  EXPECT_EQ(HitCount("lost"), 1);
  for (const auto& e : remote) {
    EXPECT_EQ(Md5(persist() / e.file_path), e.md5) << e.file_path;
    EXPECT_EQ(updater->GetABLocator().GetABPath(e.file_path), (persist() / e.file_path).string());
  }
}

TEST_F(ABUpdaterTest, FailedFinishNeverMapsAReplacedFileUnderItsOldEntry) {
  Package("1.0", {});
  // "a" is the same in both versions and "b" differs, so an update that trusts the device's index
  // plans to fetch "b" alone.
  auto old = WriteServerVersion(tmp_ / "old", "1.1", {{"a", 300, 1}, {"b", 400, 2}});
  auto remote = Publish("1.2", {{"a", 300, 1}, {"b", 600, 12}});
  // "a" is listed but its file is gone: the finish replaces "b", then finds
  // "a" missing and stops.
  auto fail_once = [&](ABUpdater& updater, RecordingView& view, LogCapture& log) {
    // Starts each run from the same broken state: both indexes describe 1.1, "b" is there in its
    // old form and "a" is listed but absent.
    fs::remove_all(persist());
    WriteBytes(persist() / "files.txt", ABIndexInfo::ToText("1.1", old));
    WriteBytes(persist() / "remote_files.txt", ABIndexInfo::ToText("1.1", old));
    WriteBytes(persist() / "b", BundleBytes(400, 2));
    // The view lives on the caller's stack, so the shared pointer gets a deleter that does
    // nothing. The view is declared before the updater and so outlives it.
    updater.UpdateAsync(std::shared_ptr<IResUpdateView>(&view, [](IResUpdateView*) {}), nullptr);
    ASSERT_TRUE(RunFrames([&] { return !view.alerts.empty(); }));
    ASSERT_EQ(view.alerts[0].type, EnumUpdateAlertType::DOWNLOAD_ALERT);
    EXPECT_TRUE(log.Contains("[Error]:update file check failed: a")) << log.All();
    // This is the state under test: "b" already holds the 1.2 bytes while the update as a whole
    // has failed.
    ASSERT_EQ(Md5(persist() / "b"), remote[1].md5);
  };
  auto all_in_place = [&](ABUpdater& updater) {
    for (const auto& e : remote) {
      EXPECT_EQ(updater.GetABLocator().GetABPath(e.file_path), (persist() / e.file_path).string());
      EXPECT_EQ(Md5(persist() / e.file_path), e.md5) << e.file_path;
    }
  };
  {
    // Skipping now: no bundle may resolve to a file other than its entry.
    LogCapture log;
    RecordingView view;
    auto updater = MakeUpdater();
    fail_once(*updater, view, log);
    // The locator now works from local content. It may find nothing for a bundle, but a file it
    // does name must match the digest of the old entry, which the replaced "b" no longer does.
    updater->SkipUpdate();
    for (const auto& e : old) {
      const std::string path = updater->GetABLocator().GetABPath(e.file_path);
      if (!path.empty() && fs::exists(path)) {
        EXPECT_EQ(Md5(path), e.md5) << e.file_path;
      }
    }
    // The next update downloads the missing bundle, and only that.
    ClearHits();
    // A new updater and view start over from what the failed run left on disk.
    auto view2 = std::make_shared<RecordingView>();
    auto again = MakeUpdater();
    again->UpdateAsync(view2, nullptr);
    ASSERT_TRUE(Completes(*again, *view2));
    EXPECT_EQ(HitCount("a"), 1);
    // The new "b" is recognised by its content and not fetched again.
    EXPECT_EQ(HitCount("b"), 0);
    all_in_place(*again);
  }
  {
    // The alert's retry does the same.
    LogCapture log;
    RecordingView view;
    auto updater = MakeUpdater();
    fail_once(*updater, view, log);
    ClearHits();
    // Confirm runs the alert's retry on the same updater, which has to notice by itself that "a"
    // must be downloaded.
    view.Confirm();
    ASSERT_TRUE(Completes(*updater, view));
    EXPECT_EQ(HitCount("a"), 1);
    EXPECT_EQ(HitCount("b"), 0);
    all_in_place(*updater);
  }
}

TEST_F(ABUpdaterTest, ViewCallsAndLogLinesOfAnUpdateWhoseIndexFetchFailsOnce) {
  struct ClockPin {
    // 2026-03-05 13:04:09: the address stamp carries the hour on the 12-hour clock.
    ClockPin() { engine::LocalClock::SetFixed(1772715849000, 0); }
    // Restoring the clock in a destructor also covers the early return of a failed ASSERT.
    ~ClockPin() { engine::LocalClock::Reset(); }
  } pin;
  // "p" ships with the package and is unchanged on the server, so only the 3000 bytes of "n" are
  // left to download.
  Package("1.0", {{"p", 100, 1}});
  Publish("1.1", {{"p", 100, 1}, {"n", 3000, 2}});
  // The first request for the index is answered with status 503; the version request goes through.
  SetFault("files.txt", {Fault::Status, 0, 503});
  auto updater = MakeUpdater();
  LogCapture log;
  std::vector<std::string> calls_at_callback;
  std::string located_at_callback;
  // The callback copies what has happened so far, so its place after the view's "complete" can be
  // checked later.
  updater->UpdateAsync(view_, [&] {
    calls_at_callback = view_->calls;
    located_at_callback = updater->GetABLocator().GetABPath("n");
  });
  ASSERT_TRUE(RunFrames([&] { return !view_->alerts.empty(); }));
  // The failed fetch must stop the run at the alert, with no download announced.
  EXPECT_EQ(view_->calls, (std::vector<std::string>{"checking", "alert CHECK_ALERT"}));
  EXPECT_TRUE(view_->alerts[0].args.empty());
  for (const std::string line : {"ab update: cur res version=1.0, remote_res_version=1.1",
                                 "[res update] start get remote index."})
    EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.All();
  EXPECT_TRUE(log.Contains("update: get remote index url=" + baseUrl() + "android/1.1/files.txt?v=20260305010409"))
      << log.All();

  // The retry fetches the index again, not the versions.
  ClearFaults();
  view_->Confirm();
  ASSERT_TRUE(Completes(*updater, *view_));
  EXPECT_EQ(HitCount("/version"), 1);
  // The failed request counts too: one refused with 503 and one from the retry.
  EXPECT_EQ(HitCount("files.txt"), 2);
  const std::vector<std::string> expected = {"checking", "alert CHECK_ALERT", "download 3000", "complete"};
  EXPECT_EQ(view_->calls, expected);
  EXPECT_EQ(view_->progress_at_start, std::vector<float>{0.0f});
  EXPECT_FLOAT_EQ(view_->progress->value(), 1.0f);
  // The completion callback comes after the view's, with the locator filled.
  EXPECT_EQ(calls_at_callback, expected);
  EXPECT_EQ(located_at_callback, (persist() / "n").string());
  EXPECT_TRUE(log.Contains("start update asset bundle"));
  EXPECT_TRUE(log.Contains("update complete!"));
}

TEST_F(ABUpdaterTest, BundleThatBecameAFolderOfBundlesOrTheOtherWay) {
  struct Case {
    const char* name;
    // A path can't be a file and a folder at once, so whatever stands in the way must be removed
    // before the new bundle is put there.
    std::vector<TreeBundle> before;  // 1.1, on the device
    bool before_in_download;         // left in the download folder by an interrupted run
    std::vector<TreeBundle> after;   // 1.2, on the server
  } cases[] = {
      {"file became a folder", {{"ui", 300, 1}, {"keep", 50, 2}}, false, {{"ui/main", 400, 3}, {"keep", 50, 2}}},
      {"folder became a file", {{"pack/a", 300, 1}, {"pack/b", 200, 2}}, false, {{"pack", 500, 3}}},
      {"leftover download in the way", {{"ui", 300, 1}}, true, {{"ui/main", 400, 3}}},
      {"leftover folder in the way", {{"pack/a", 300, 1}}, true, {{"pack", 500, 3}}},
  };
  int version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(persist());
    Package("1.0", {});
    // Each case takes two fresh versions, 2.0 and 2.1 for the first, 2.2 and 2.3 for the next, so
    // the server's is newer than the device's.
    const std::string v_before = "2." + std::to_string(version++);
    const std::string v_after = "2." + std::to_string(version++);
    auto before = WriteServerVersion(tmp_ / "old", v_before, c.before);
    const fs::path where = c.before_in_download ? download() : persist();
    for (const auto& b : c.before) WriteBytes(where / b.path, BundleBytes(b.size, b.seed));
    if (c.before_in_download) {
      // A leftover download has only its journal. No index is written to the data folder, so these
      // bundles do not count as installed.
      WriteBytes(download() / "download_files.txt", ABIndexInfo::ToText(v_before, before));
    } else {
      WriteBytes(persist() / "files.txt", ABIndexInfo::ToText(v_before, before));
      WriteBytes(persist() / "remote_files.txt", ABIndexInfo::ToText(v_before, before));
    }
    auto after = Publish(v_after, c.after);
    auto view = std::make_shared<RecordingView>();
    auto updater = MakeUpdater();
    updater->UpdateAsync(view, nullptr);
    ASSERT_TRUE(Completes(*updater, *view)) << view->calls.back();
    for (const auto& e : after) {
      EXPECT_EQ(Md5(persist() / e.file_path), e.md5) << e.file_path;
      EXPECT_EQ(updater->GetABLocator().GetABPath(e.file_path), (persist() / e.file_path).string());
    }
    // The index must equal the server's text exactly, so no entry of the replaced bundles may
    // linger.
    EXPECT_EQ(ReadFile(persist() / "files.txt"), ABIndexInfo::ToText(v_after, after));
  }
}


namespace hostile {

// What a hostile or broken content server does to version 1.2 after a good
// update to 1.1 put "keep" on the device.
struct Case {
  const char* name;
  // Puts the bad version on the server. The entry of "keep" is passed in so that the index can
  // still list it correctly.
  std::function<void(UpdateFixture&, const ABFileInfo& keep)> serve;
  // Sets limits on the updater before the run; left empty where the defaults will do.
  std::function<void(ABUpdater&)> tune;
  EnumUpdateAlertType alert;
  const char* logged;
  // What else must hold afterwards (the outside folder a planted link names stays empty).
  std::function<void(UpdateFixture&)> check = {};
};

// "download" (or `below` inside it) made a link to a folder outside the data folder.
void PlantLink(UpdateFixture& f, const std::string& below) {
  const fs::path outside = f.webRoot().parent_path() / "outside";
  fs::create_directories(outside);
  fs::path at = f.persist() / "download";
  if (below.empty()) {
    // The link can't be created while a real folder holds its name.
    fs::remove_all(at);
  } else {
    fs::create_directories(at);
    at /= below;
  }
  fs::create_directory_symlink(outside, at);
}

void OutsideStaysEmpty(UpdateFixture& f) {
  const fs::path outside = f.webRoot().parent_path() / "outside";
  EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
  // The case loop clears only the data and web folders, so this one is removed here for the next
  // case to begin with an empty one.
  fs::remove_all(outside);
}

// A valid line has three fields, path, digest and size, with no bar at the end.
std::string Line(const ABFileInfo& e) { return e.file_path + "|" + e.md5 + "|" + std::to_string(e.size) + "\n"; }

void Index(UpdateFixture& f, const std::string& body) {
  WriteBytes(f.webRoot() / "android/1.2/files.txt", "1.2\n" + body);
  f.SetAnswer("1.0 1.2 " + f.baseUrl());
}

}  // namespace hostile

TEST_F(ABUpdaterTest, HostileServerAnswersFailCleanlyAndLeaveGoodContentAlone) {
  using hostile::Case;
  using hostile::Index;
  using hostile::Line;
  // Well formed, so the malformed lines are refused for their number of fields and not for the
  // digest.
  const std::string digest = "0123456789abcdef0123456789abcdef";
  // For the bound on the index, the version takes 4 bytes, the line of "keep" 43 and the other 41:
  // 88 in all, over the limit of 64.
  const std::vector<Case> cases = {
      {"two fields", [&](UpdateFixture& f, const ABFileInfo& k) { Index(f, Line(k) + "extra|" + digest + "\n"); }, {},
       EnumUpdateAlertType::CHECK_ALERT, "malformed line 3"},
      {"five fields", [&](UpdateFixture& f, const ABFileInfo& k) { Index(f, Line(k) + "x|" + digest + "|3|4|5\n"); }, {},
       EnumUpdateAlertType::CHECK_ALERT, "malformed line 3"},
      {"trailing bar", [&](UpdateFixture& f, const ABFileInfo& k) { Index(f, "x|" + digest + "|3|\n" + Line(k)); }, {},
       EnumUpdateAlertType::CHECK_ALERT, "malformed line 2"},
      {"no bar", [&](UpdateFixture& f, const ABFileInfo& k) { Index(f, Line(k) + "just words\n"); }, {},
       EnumUpdateAlertType::CHECK_ALERT, "malformed line 3"},
      {"index over the bound",
       [&](UpdateFixture& f, const ABFileInfo& k) { Index(f, Line(k) + "other|" + digest + "|5\n"); },
       [](ABUpdater& u) { u.set_maxIndexBytes(64); }, EnumUpdateAlertType::CHECK_ALERT, "larger than 64 bytes"},
      {"more bytes than declared",
       [&](UpdateFixture& f, const ABFileInfo& k) {
         // The server holds 400000 bytes where the index promises 3000, so the transfer must be
         // cut off once it passes that size.
         WriteBytes(f.webRoot() / "android/1.2/big", BundleBytes(400000, 5));
         Index(f, Line(k) + "big|" + digest + "|3000\n");
       },
       {}, EnumUpdateAlertType::DOWNLOAD_ALERT, "more than the 3000 bytes the index declares"},
      {"slow drip",
       [&](UpdateFixture& f, const ABFileInfo& k) {
         WriteBytes(f.webRoot() / "android/1.2/drip", BundleBytes(100000, 6));
         f.SetFault("drip", {Fault::Drip});
         // This entry is correct in size and digest, which leaves the speed as the only reason to
         // fail.
         Index(f, Line(k) + Line(EntryOf({"drip", 100000, 6})));
       },
       [](ABUpdater& u) {
         u.set_downloadMinSpeed(4096);
         // The half-second window lets the slow transfer be given up quickly.
         u.set_downloadMinSpeedWindow(0.5);
       },
       EnumUpdateAlertType::DOWNLOAD_ALERT, "transfer slower than 4096 bytes a second"},
      {"disk too full",
       [&](UpdateFixture& f, const ABFileInfo& k) {
         WriteBytes(f.webRoot() / "android/1.2/new", BundleBytes(3000, 7));
         Index(f, Line(k) + Line(EntryOf({"new", 3000, 7})));
       },
       [](ABUpdater& u) {
         u.set_freeSpaceMargin(100);
         // The 3000 bytes of the bundle plus the margin of 100 make 3100, one more than is free.
         u.set_freeSpaceSource([](const std::string&) { return std::int64_t{3099}; });
       },
       EnumUpdateAlertType::DOWNLOAD_ALERT, "not enough free space: 3100 bytes needed, 3099 bytes free"},
      {"planted download link",
       [&](UpdateFixture& f, const ABFileInfo& k) {
         WriteBytes(f.webRoot() / "android/1.2/new", BundleBytes(3000, 7));
         Index(f, Line(k) + Line(EntryOf({"new", 3000, 7})));
         // Here the whole download folder is a link, planted after the good update has finished
         // with the real one.
         hostile::PlantLink(f, "");
       },
       {}, EnumUpdateAlertType::DOWNLOAD_ALERT, "a link stands where the data folder needs a real entry", hostile::OutsideStaysEmpty},
      {"planted link deeper",
       [&](UpdateFixture& f, const ABFileInfo& k) {
         // The bundle lies in "sub", so its download path runs through the link planted at that
         // name.
         WriteBytes(f.webRoot() / "android/1.2/sub/new", BundleBytes(3000, 7));
         Index(f, Line(k) + Line(EntryOf({"sub/new", 3000, 7})));
         hostile::PlantLink(f, "sub");
       },
       {}, EnumUpdateAlertType::DOWNLOAD_ALERT, "a link stands where the data folder needs a real entry", hostile::OutsideStaysEmpty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Data, server files and faults are cleared so that no case sees what the one before it left.
    fs::remove_all(tmp_ / "data");
    fs::remove_all(webRoot());
    ClearFaults();
    Package("1.0", {});
    auto good = Publish("1.1", {{"keep", 5000, 1}});
    {
      auto view = std::make_shared<RecordingView>();
      auto first = MakeUpdater();
      // Version 1.1 is installed by a real update, so "keep" and the index are in the state the
      // updater itself leaves.
      first->UpdateAsync(view, nullptr);
      ASSERT_TRUE(Completes(*first, *view));
    }
    const std::string index_before = ReadFile(persist() / "files.txt");
    c.serve(*this, good[0]);
    auto view = std::make_shared<RecordingView>();
    auto updater = MakeUpdater();
    if (c.tune) c.tune(*updater);
    LogCapture log;
    updater->UpdateAsync(view, nullptr);
    // Waiting for completion as well makes a wrongly accepted answer fail at the next check
    // instead of running into the time limit.
    ASSERT_TRUE(RunFrames([&] { return !view->alerts.empty() || view->complete > 0; }, 15));
    ASSERT_FALSE(view->alerts.empty());
    EXPECT_EQ(view->alerts[0].type, c.alert);
    EXPECT_TRUE(log.Contains(c.logged)) << log.All();
    EXPECT_EQ(Md5(persist() / "keep"), good[0].md5);
    // A failed update must leave the old index byte for byte, as it still describes what is
    // installed.
    EXPECT_EQ(ReadFile(persist() / "files.txt"), index_before);
    // A partial download is named by path and digest; the oversized one must not be left behind.
    EXPECT_FALSE(fs::exists(download() / ("big." + digest)));
    if (c.check) c.check(*this);
    ClearFaults();
  }
}

TEST_F(ABUpdaterTest, UpperCaseDigestsInTheIndexStillMatch) {
  Package("1.0", {});
  auto remote = Publish("1.1", {{"shout", 7000, 2}});
  std::string upper = remote[0].md5;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Only the index published above is overwritten; the bundle on the server stays as it was.
  WriteBytes(webRoot() / "android/1.1/files.txt", "1.1\nshout|" + upper + "|7000\n");
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  ASSERT_TRUE(Completes(*updater, *view_));
  EXPECT_EQ(Md5(persist() / "shout"), remote[0].md5);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A finished download starts the next one on the spot: the frames an update
// takes do not grow with its bundle count (two at a time, refilled once a
// frame, 40 bundles took at least 20 frames).
TEST_F(ABUpdaterTest, DownloadsRefillWithoutWaitingForFrames) {
  Package("1.0", {});
  std::vector<TreeBundle> bundles;
  // The seeds run from 50 to 89, so the bundles differ in content and a mix-up would show in the
  // digests.
  for (int i = 0; i < 40; ++i) bundles.push_back({"many/b" + std::to_string(i), 3000, 50u + i});
  auto remote = Publish("1.1", bundles);
  auto updater = MakeUpdater();
  updater->UpdateAsync(view_, nullptr);
  // Frames from the start of the downloads until all were received and
  // verified (the syncs that follow take wall-clock time, not frames).
  int frames = 0, download_frames = 0;
  // Stops on completion, on an alert or after 300 frames, so a stuck update fails instead of
  // hanging.
  while (view_->complete == 0 && view_->alerts.empty() && frames < 300) {
    app_.Step(1.0f / 10.0f);
    // The pause gives transfers real time to finish between two frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++frames;
    // Counts only frames after the download was announced and before the last byte was counted.
    if (!view_->downloads.empty() && updater->downloadedSize() < updater->totalSize()) ++download_frames;
  }
  ASSERT_EQ(view_->complete, 1) << frames;
  // Two downloads refilled once a frame would need 40 / 2 = 20 frames, so a limit of 15 tells the
  // two behaviours apart with some room for slow transfers.
  EXPECT_LT(download_frames, 15);
  for (const auto& e : remote) EXPECT_EQ(Md5(persist() / e.file_path), e.md5) << e.file_path;
}

}  // namespace
}  // namespace ostrel
