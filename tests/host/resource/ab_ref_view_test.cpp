// The debug listing of bundle holds shows the manager's records and changes
// nothing.
#include <gtest/gtest.h>

#include "host/resource/ab_ref_view_mono.h"
#include "tests/host/resource/bundle_fixture.h"

namespace ostrel::testing {
namespace {

using ABRefView = BundleFixture;

TEST_F(ABRefView, StartedViewListsTheLiveRecordsAndTakesNoHold) {
  Bundle("dep");
  Bundle("ui", {"dep"});
  Start();
  Policy(EnumABUnloadMode::DONNOT_UNLOAD);
  ABRefManager& refs = ABRefManager::instance();
  refs.AddABAssetRef("ui", "A");

  auto* view = engine::GameObject::Create("ABRefView")->AddComponent<ABRefViewMono>();
  EXPECT_TRUE(view->refInfos().empty()) << "nothing is taken before Start";
  app_->Step(0.016f);

  auto names = [&] {
    std::vector<std::string> out;
    for (const ABRefInfo* info : view->refInfos()) out.push_back(info->abName);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"ui", "dep"}));
  EXPECT_EQ(Total("ui"), 2);
  EXPECT_EQ(Total("dep"), 1);

  // The list is the manager's own: later holds and releases show at once.
  refs.AddABRef("other");
  refs.DecAssetRef("ui", "A");
  EXPECT_EQ(names(), (std::vector<std::string>{"ui", "dep", "other"}));
  EXPECT_EQ(view->refInfos()[0]->totalRefCount, 0);

  ResetProcessState();
  EXPECT_TRUE(view->refInfos().empty()) << "a dropped manager's list is never read";
}

}  // namespace
}  // namespace ostrel::testing
