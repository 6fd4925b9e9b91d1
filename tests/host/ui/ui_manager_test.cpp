/*
 * Tests how windows open, close, block each other's clicks and come back from the history. A
 * window without an animation player goes through its steps inside the call, whereas one with
 * clips needs frames to finish. Windows of the same order take turns, so opening one closes the
 * other first. The last test builds the host's windows from a config table and drives them from
 * Lua.
 */
#include <gtest/gtest.h>

#include "engine/core/transform.h"
#include "host/boot/config_manager.h"
#include "host/ui/ui_system.h"
#include "lua/lua.h"
#include "ui_fixture.h"

namespace ostrel::testing {
namespace {

using Calls = std::vector<std::string>;

class WindowTest : public UIFixture {};

// Two animated windows of one order: the second shows only once the first's
// close clip has hidden it; clicks wait for the open clip's end.
TEST_F(WindowTest, SameOrderHandoverWithClipEvents) {
  LogWindow& a = Window(1, "Animated", 5, "A");
  LogWindow& b = Window(2, "Animated", 5, "B");
  a.Open();
  EXPECT_TRUE(a.IsOpeningOrClosing());
  // Six frames of 0.1 seconds make 0.6, just past the half-second clip.
  Step(0.1f, 6);
  EXPECT_FALSE(a.IsOpeningOrClosing()) << "the open clip's end completed the open";
  EXPECT_TRUE(a.is_open());
  // Dropping the steps of A's opening leaves only the handover in the log.
  calls_.clear();

  b.Open();
  // At this point B has only asked A to close; its own open step has not run.
  EXPECT_EQ(calls_, (Calls{"A.close"}));
  EXPECT_FALSE(Visible(b));
  EXPECT_TRUE(Visible(a)) << "A plays its close clip";
  Step(0.1f, 6);
  // B goes on from A's close callback, which the hide step runs first.
  EXPECT_EQ(calls_, (Calls{"A.close", "B.open", "A.closeCallback", "A.hide"}));
  EXPECT_FALSE(Visible(a));
  EXPECT_TRUE(Visible(b));

  int clicks = 0;
  b.Button(b.uiObj()->GetComponent<engine::Button>(), [&clicks] { ++clicks; });
  // Invoking the event directly skips input handling, so the only thing that can stop the action
  // is the window's own check.
  b.uiObj()->GetComponent<engine::Button>()->onClick.Invoke();
  EXPECT_EQ(clicks, 0) << "no click during the open clip";
  Step(0.1f, 6);
  b.uiObj()->GetComponent<engine::Button>()->onClick.Invoke();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(calls_.back(), "B.openComplete");
}

TEST_F(WindowTest, WithoutPlayerEachStepRunsWithinTheCall) {
  LogWindow& a = Window(1, "Plain", 5, "A");
  a.Open();
  // The plain template has no animation player, so both steps are logged without a single frame.
  EXPECT_EQ(calls_, (Calls{"A.open", "A.openComplete"}));
  EXPECT_TRUE(a.is_open());
  EXPECT_FALSE(a.IsOpeningOrClosing());
  bool called = false;
  a.Close([&called] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_FALSE(a.is_open());
  EXPECT_FALSE(Visible(a));
  called = false;
  a.Close([&called] { called = true; });
  EXPECT_TRUE(called) << "closing a closed window calls back at once";

  // Around an existing object: created at once, no player.
  auto* obj = engine::GameObject::Create("Existing");
  obj->AddComponent<engine::UIRect>();
  LogWindow w(&calls_);
  w.Init(9, obj, 3);
  EXPECT_TRUE(w.isCreated());
  EXPECT_EQ(w.animPlayer(), nullptr);
  // The object was created without a parent; Init is what moves it under the layer of order 3.
  EXPECT_EQ(obj->transform()->parent(), UIMananger::instance().GetOrderRoot(3));
}

TEST_F(WindowTest, CanClickAcrossOrdersAndLayers) {
  LogWindow& low = Window(1, "Plain", 5, "low");
  LogWindow& cover = Window(2, "Plain", 10, "cover");
  LogWindow& same = Window(3, "Plain", 10, "same");
  LogWindow& top = Window(4, "Plain", 12, "top");
  // An open window with this flag takes clicks away from the windows of lower order.
  cover.isFullOcclusion = true;
  struct Case {
    bool coverOpen;
    int id;
    bool can;
  };
  low.Open();
  top.Open();
  EXPECT_TRUE(UIMananger::instance().CanClick(1));
  cover.Open();
  // The window of order 5 lies under the cover and is blocked, while the cover itself and the one
  // of order 12 above it are not. Window 3 has the cover's own order and was never opened, so it
  // can't be clicked.
  for (Case c : {Case{true, 1, false}, Case{true, 2, true}, Case{true, 4, true}, Case{true, 3, false}})
    EXPECT_EQ(UIMananger::instance().CanClick(c.id), c.can) << c.id;
  cover.Close();
  EXPECT_TRUE(UIMananger::instance().CanClick(1));
  (void)same;

  // Layers stack by order whatever the order of their creation.
  auto& m = UIMananger::instance();
  EXPECT_LT(m.GetOrderRoot(5)->GetSiblingIndex(), m.GetOrderRoot(10)->GetSiblingIndex());
  EXPECT_LT(m.GetOrderRoot(10)->GetSiblingIndex(), m.GetOrderRoot(12)->GetSiblingIndex());
  // The layer of order 2 is made last yet must come first among its siblings. Asking again returns
  // the same layer instead of adding another.
  m.GetOrderRoot(2);
  EXPECT_EQ(m.GetOrderRoot(2)->GetSiblingIndex(), 0);
  EXPECT_EQ(m.GetOrderRoot(2)->gameObject()->name(), "order_2_root");
}

TEST_F(WindowTest, History) {
  LogWindow& a = Window(1, "Plain", 5, "A");
  LogWindow& b = Window(2, "Plain", 6, "B");
  LogWindow& c = Window(3, "Plain", 7, "C");
  auto& m = UIMananger::instance();
  m.HistoryPop();  // empty: nothing
  a.Open();
  m.HistoryPush();
  // Pushing the same set of open windows twice keeps one entry.
  m.HistoryPush();
  EXPECT_EQ(m.stackSize(), 1);
  b.Open();
  m.HistoryPush();
  EXPECT_EQ(m.stackSize(), 2);
  c.Open();
  // C was opened after the last push, so going back to the entry of A and B closes it. One entry
  // remains.
  m.HistoryPop();  // back to A and B
  EXPECT_FALSE(c.is_open());
  EXPECT_TRUE(a.is_open() && b.is_open());
  a.Close();
  b.Close();
  // The remaining entry holds A alone, so A opens again although both were closed by hand, and the
  // stack is empty.
  m.HistoryPop();  // back to A
  EXPECT_TRUE(a.is_open());
  EXPECT_FALSE(b.is_open());
  EXPECT_EQ(m.stackSize(), 0);
}

// Re-opening, refused releases, missing templates and a close that comes
// while the window waits for another's close clip.
TEST_F(WindowTest, Mends) {
  LogWindow& a = Window(1, "Plain", 5, "A");
  a.Open();
  a.Open();
  EXPECT_TRUE(a.is_open());
  EXPECT_TRUE(Visible(a)) << "re-opening an open window leaves it open and visible";

  LogWindow& kept = Window(2, "Plain", 6, "kept");
  kept.isReleaseAfterClose = true;  // but not isSupportRelease
  kept.Open();
  // The release needs both flags. With one missing the window is hidden and the refusal logged,
  // but its object stays.
  kept.Close();
  EXPECT_FALSE(Visible(kept));
  EXPECT_TRUE(kept.isCreated());
  EXPECT_EQ(log_->Count("ui not support release! id=2"), 1);

  LogWindow& gone = Window(3, "Missing", 7, "gone");
  gone.Open();
  // A failed load must leave the window neither open nor stuck in opening, or it could not be used
  // again.
  EXPECT_FALSE(gone.is_open());
  EXPECT_FALSE(gone.IsOpeningOrClosing());
  EXPECT_EQ(log_->Count("[Error]"), 1) << "one error: the missing template";

  LogWindow& first = Window(4, "Animated", 8, "first");
  LogWindow& second = Window(5, "Plain", 8, "second");
  first.Open();
  Step(0.1f, 6);
  second.Open();  // waits for first's close clip
  second.Close();
  // First's close clip ends within these frames, and its callback must not open the window that
  // was closed meanwhile.
  Step(0.1f, 6);
  EXPECT_FALSE(second.is_open());
  EXPECT_FALSE(Visible(second)) << "closed while waiting: stays closed";
  EXPECT_FALSE(first.is_open());

  LogWindow other(&calls_);
  // Id 1 already belongs to the first window of this test, and ids are unique across the manager.
  other.Init(1, "ui/test", "Plain", 1);
  EXPECT_EQ(log_->Count("ui register failed, 1 already exist!"), 1);
  LogWindow never(&calls_);
  never.Open();
  EXPECT_EQ(log_->Count("ui can't open, it's not inited!"), 1);
}

TEST_F(WindowTest, UISystemRegistersTheHostWindowsFromTheTable) {
  // The first row names the columns and the second gives their types; data starts on the third.
  // Only ids 1 and 10 are listed, which is why Init logs id 2 as not found.
  gameplay::ConfigManager::ui_config().LoadString(
      "ID\tKeyName\tABName\tPrefab\tOrder\tIsFullOcclusion\tIsReleaseAfterClose\tIsSupportRelease\n"
      "int\tstring\tstring\tstring\tint\tbool\tbool\tbool\n"
      "1\tAD_TEST_UI\tui/test\tPlain\t30\t1\t1\t1\n"
      "10\tMAIN_UI\tui/test\tAnimated\t10\t1\t0\t0\n");
  auto& ui = gameplay::UISystem::instance();
  ui.Init();
  EXPECT_EQ(log_->Count("not find ui by config id 2"), 1);
  EXPECT_TRUE(ui.adtestui().isFullOcclusion);
  EXPECT_TRUE(ui.adtestui().isReleaseAfterClose);
  lua::LuaEnv env;
  // Registering id 10 twice must succeed once and then be refused. Window 1 has both release flags
  // set and no clips, so its object is gone as soon as Close returns. Window 10 has its object
  // right after Open, although its open clip is still running.
  env.DoString(R"(
    local ui = gameplay.UISystem.instance
    assert(ui:RegisterWindow(10))
    assert(not ui:RegisterWindow(10))
    ui:Open(10)
    shown = ui:GetWindowObject(10) ~= nil
    ui:Open(1)
    ui:HistoryPush()
    ui:Close(1)
    released = ui:GetWindowObject(1) == nil
    player = ui:GetWindowObject(10):GetComponent('UIAnimPlayer') ~= nil
  )");
  EXPECT_TRUE(env.Eval<bool>("return shown"));
  EXPECT_TRUE(env.Eval<bool>("return released")) << "released after its close";
  EXPECT_EQ(env.Eval<int>("return gameplay.UISystem.instance.stackSize"), 1);
  // Eight frames, 0.8 seconds, carry window 10 past the end of its open clip.
  Step(0.1f, 8);
  EXPECT_TRUE(ostrel::UIMananger::instance().Find(10)->is_open());
}

}  // namespace
}  // namespace ostrel::testing
