/*
 * Checks the one-line text form of a version record, copying and equality, and the ordering of
 * dotted version strings.
 */
#include <gtest/gtest.h>

#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/resource/version_info.h"

namespace ostrel {
namespace {

using VersionInfoTest = testing::CleanState;

TEST_F(VersionInfoTest, LineFormAndComparisons) {
  VersionInfo v;
  EXPECT_EQ(v.ToString(), "ab_version,ab_req_version,client_version 1 1.0.0 1.0.0");
  v.ParseFrom("ab_version,ab_req_version,client_version 7 1.1.0 1.2.0");
  EXPECT_EQ(v.ab_version, 7);
  EXPECT_EQ(v.client_version, "1.2.0");
  VersionInfo w;
  w.CopyFrom(v);
  EXPECT_TRUE(w.IsSameWith(v));
  w.ParseFrom("label 1 2");  // three fields: nothing changes
  EXPECT_TRUE(w.IsSameWith(v));
  auto log = testing::CaptureLog();
  w.ParseFrom("label x 9.9 9.9");
  // The bad number stops the whole line from being applied, so the valid 9.9 fields after it are
  // not taken either.
  EXPECT_EQ(w.ab_version, 7);
  EXPECT_EQ(w.client_version, "1.2.0");
  EXPECT_EQ(log->Count("[Error]:input string was not in a correct format: \"x\""), 1);

  // Parts compare as numbers, so 1.10 is above 1.9. When the shared parts are equal the longer
  // version is greater, and a part that is not a number, as in 1.x, gives false.
  struct Case {
    const char* a;
    const char* b;
    bool greater;
  } cases[] = {
      {"1.2", "1.2.0", false}, {"1.2.0", "1.2", true}, {"1.10", "1.9", true}, {"1.9", "1.10", false},
      {"1.2", "1.2", false},   {"2", "1.9", true},      {"1.x", "1.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionInfo::IsVersionGreaterThan(c.a, c.b), c.greater) << c.a << " " << c.b;

  VersionInfo a, b;
  a.client_version = "1.0.1";
  b.client_version = "1.0.1";
  EXPECT_FALSE(a.IsClientVersionGreaterThan(b));
  b.client_version = "1.0";
  EXPECT_TRUE(a.IsClientVersionGreaterThan(b));
}

}  // namespace
}  // namespace ostrel
