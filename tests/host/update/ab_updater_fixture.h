#pragma once
// The update driver against a content server on 127.0.0.1: the fixture of
// the driver's tests (ab_updater_test.cpp and ab_updater_finish_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/crypto/md5_util.h"
#include "host/update/ab_updater.h"
#include "tests/host/update/update_fixture.h"

namespace ostrel::testing {

class ABUpdaterTest : public ::testing::Test, public UpdateFixture {
 protected:
  std::unique_ptr<ABUpdater> MakeUpdater() {
    auto u = std::make_unique<ABUpdater>(versionUrl(), "android", 2);
    u->set_downloadStallTimeOut(2);
    return u;
  }
  // Runs frames until the update completes or stops at a new alert.
  bool Completes(ABUpdater&, RecordingView& view) {
    const std::size_t alerts = view.alerts.size();
    const int complete = view.complete;
    return RunFrames([&] { return view.complete > complete || view.alerts.size() > alerts || view.need_app > 0; }) &&
           view.complete > complete;
  }
  static std::string Md5(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? MD5Util::MD5file(p) : "";
  }
  std::string Hex(const ABFileInfo& e) { return e.md5; }

  std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
};


}  // namespace ostrel::testing
