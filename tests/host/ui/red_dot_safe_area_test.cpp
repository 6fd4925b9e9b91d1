/*
 * Checks two independent widgets: a tree of counts with badges bound to its nodes, and a safe area
 * that insets full-screen panels. A change to a dotted key goes into that node and climbs to the
 * root, and a bound badge takes its node's count when the next change reaches it. The safe-area
 * object works out the usable rectangle from the screen, the device and its own settings; the
 * adapters apply it to their panels on start and again on Refresh. The tests therefore step a
 * frame before reading a new panel, but read the tree straight after each call.
 */
#include <gtest/gtest.h>

#include "engine/io/screen.h"
#include "engine/ui/text.h"
#include "host/ui/red_dot.h"
#include "host/ui/safe_area.h"
#include "tests/host/ui/widget_fixture.h"

namespace ostrel {
namespace {

using RedDotTest = testing::WidgetTest;

TEST_F(RedDotTest, ChangesClimbToTheRootAsAdditions) {
  RedDotNodeTree tree;
  // With false as the last argument the number is added to the node; with true it replaces the
  // node's count.
  tree.RrefreshCount("menu.tab.a", 1, false);
  tree.RrefreshCount("menu.tab.b", 2, false);
  EXPECT_EQ(tree.GetNode("menu.tab").count(), 3);
  EXPECT_EQ(tree.GetNode("menu").count(), 3);
  EXPECT_EQ(tree.Root().count(), 3);
  // Setting a child to 0 lowers its parents by its old count.
  tree.RrefreshCount("menu.tab.a", 0, true);
  // The count of "a" goes from 1 to 0, so -1 climbs: 3 - 1 = 2.
  EXPECT_EQ(tree.GetNode("menu.tab").count(), 2);
  // Setting a parent replaces its count; later changes below add to it.
  tree.RrefreshCount("menu.tab", 10, true);
  // "menu.tab" goes from 2 to 10, and the difference of 8 lifts "menu" from 2 to 10 as well.
  EXPECT_EQ(tree.GetNode("menu").count(), 10);
  tree.RrefreshCount("menu.tab.b", 1, false);
  // A count set on a parent stays apart from its children's sum: "a" is 0 and "b" is 3, yet the
  // parent holds 10 + 1.
  EXPECT_EQ(tree.GetNode("menu.tab").count(), 11);
  EXPECT_EQ(tree.Root().count(), 11);
  // Reading a key never used creates it and answers false.
  EXPECT_FALSE(tree.IsNodeExist("shop.daily"));
  // This read must stand between the two IsNodeExist checks, as it is what creates the node.
  EXPECT_FALSE(tree.IsNodeValid("shop.daily"));
  EXPECT_TRUE(tree.IsNodeExist("shop.daily"));
  // "" and "root" are the root; children keep creation order.
  EXPECT_EQ(&tree.GetNode(""), &tree.Root());
  EXPECT_EQ(&tree.GetNode("root"), &tree.Root());
  // The second child is "shop", made by the IsNodeValid read above; asking for "" or "root" added
  // nothing.
  ASSERT_EQ(tree.Root().children().size(), 2u);
  EXPECT_EQ(tree.Root().children()[0]->name(), "menu");
  EXPECT_EQ(tree.ParseKey("a.b.c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RedDotTest, BadgesFollowTheirNodeFromTheNextChange) {
  RedDotNodeTree tree;
  auto* holder = engine::GameObject::Create("Tab", root);
  auto* dot = engine::GameObject::Create("RedDot", holder->transform());
  auto* label = engine::GameObject::Create("Num", dot->transform())->AddComponent<engine::Text>();
  auto* item = dot->AddComponent<RedDotItem>();
  item->m_RedDotType = RedDotType::WithNum;
  EXPECT_FALSE(dot->activeSelf());  // count 0 at creation
  tree.RrefreshCount("main.tab", 5, true);
  tree.RegisterByTransform("main.tab", holder->transform());
  EXPECT_FALSE(dot->activeSelf());  // binding does not refresh
  // Adding 0 leaves the count at 5 but still counts as a change, so it brings the newly bound
  // badge up to date.
  tree.RrefreshCount("main.tab", 0, false);
  EXPECT_TRUE(dot->activeSelf());
  EXPECT_EQ(label->text, "5");
  tree.RrefreshCount("main.tab", -5, false);
  EXPECT_FALSE(dot->activeSelf());
  // A parent badge shows what is below it.
  auto* parent_dot = engine::GameObject::Create("MainDot", root)->AddComponent<RedDotItem>();
  tree.Register("main", parent_dot);
  tree.RrefreshCount("main.tab.x", 2, false);
  EXPECT_TRUE(parent_dot->gameObject()->activeSelf());
  // Unbound and destroyed badges are left alone.
  tree.UnRegister("main");
  // "main" falls back from 2 to 0, which would hide a badge that was still bound.
  tree.RrefreshCount("main.tab.x", -2, false);
  EXPECT_TRUE(parent_dot->gameObject()->activeSelf());
  // The badge is destroyed without being unregistered, so the next change meets a binding whose
  // object is gone.
  engine::Object::DestroyImmediate(dot);
  tree.RrefreshCount("main.tab", 3, false);
  // A missing "RedDot" child binds nothing.
  tree.RegisterByTransform("other", root);
  tree.RrefreshCount("other", 1, false);
  // A number badge without a label still shows.
  auto* bare = engine::GameObject::Create("Bare", root)->AddComponent<RedDotItem>();
  bare->m_RedDotType = RedDotType::WithNum;
  bare->Rrefresh(4);
  EXPECT_TRUE(bare->gameObject()->activeSelf());
}

// Screen, device area, test and cap settings -> the area and the insets of
// a full-screen panel.
TEST_F(RedDotTest, SafeAreaAndAdaptedPanels) {
  // Rectangles are x, y, width, height from the bottom left. In the last row the device area ends
  // at 30 + 1020 = 1050 and 60 + 1800 = 1860, leaving 30 on the right and 60 on top. The limit
  // cuts the panel's bottom inset from 60 to 30 but leaves the reported area alone; the top inset
  // of 60 is under its cap of 200.
  struct Case {
    int w, h;
    engine::ScreenRect device;
    bool test;
    float testTop, testBottom, topMax, bottomMax;
    bool limit;
    engine::ScreenRect area;
    glm::vec2 offsetMin, offsetMax;
  } cases[] = {
      {1080, 2400, {0, 0, 1080, 2400}, false, 0, 0, 80, 0, false, {0, 0, 1080, 2320}, {0, 0}, {0, -80}},
      {1080, 1920, {0, 0, 1080, 1920}, false, 0, 0, 80, 0, false, {0, 0, 1080, 1920}, {0, 0}, {0, 0}},
      {1080, 1920, {0, 0, 1080, 1920}, true, 100, 50, 0, 0, false, {0, 50, 1080, 1770}, {0, 50}, {0, -100}},
      {1080, 1920, {30, 60, 1020, 1800}, false, 0, 0, 200, 30, true, {30, 60, 1020, 1800}, {30, 30}, {-30, -60}},
  };
  for (const auto& c : cases) {
    engine::Screen::SetResolution(c.w, c.h);
    engine::Screen::SetSafeArea(c.device);
    // Built detached so that the settings are in place before the object goes live: the area is
    // read right after Attach, with no frame between.
    auto owned = engine::GameObject::CreateDetached("SafeArea");
    auto* area = owned->AddComponent<ScreenSafeArea>();
    area->isTest = c.test;
    area->testTopPad = c.testTop;
    area->testBottomPad = c.testBottom;
    area->topMaxPad = c.topMax;
    area->bottomMaxPad = c.bottomMax;
    area->isLimitPad = c.limit;
    engine::GameObject* live = engine::GameObject::Attach(std::move(owned), nullptr);
    area = live->GetComponent<ScreenSafeArea>();
    EXPECT_EQ(area->safeArea(), c.area) << c.w << "x" << c.h;
    auto* panel = Box("Panel", root, 0, 0, 0, 0, false);
    // With the anchors stretched over the whole parent, offsetMin and offsetMax are the insets
    // themselves.
    panel->SetAnchorMin({0, 0});
    panel->SetAnchorMax({1, 1});
    panel->gameObject()->AddComponent<ScreenSafeAreaAdapter>();
    app.Step(0.02f);
    EXPECT_EQ(panel->offsetMin(), c.offsetMin) << c.w << "x" << c.h;
    EXPECT_EQ(panel->offsetMax(), c.offsetMax) << c.w << "x" << c.h;
    // The area must go before the next case, since just one may exist at a time.
    engine::Object::DestroyImmediate(live);
    engine::Object::DestroyImmediate(panel->gameObject());
  }
}

TEST_F(RedDotTest, RefreshReadaptsTheListeningPanels) {
  engine::Screen::SetResolution(1000, 2000);
  auto* area = engine::GameObject::Create("SafeArea")->AddComponent<ScreenSafeArea>();
  auto* second = engine::GameObject::Create("Second")->AddComponent<ScreenSafeArea>();
  // The first area created stays the instance; the second only logs.
  EXPECT_EQ(ScreenSafeArea::instance(), area);
  EXPECT_EQ(log->Count("ScreenSafeArea should be single!"), 1);
  engine::Object::DestroyImmediate(second->gameObject());
  engine::UIRect* panels[3];
  for (auto*& p : panels) {
    p = Box("Panel", root, 0, 0, 0, 0, false);
    p->SetAnchorMin({0, 0});
    p->SetAnchorMax({1, 1});
    p->gameObject()->AddComponent<ScreenSafeAreaAdapter>();
  }
  app.Step(0.02f);
  // Refresh has to cope with a listening panel that no longer exists.
  engine::Object::DestroyImmediate(panels[2]->gameObject());
  // The area ends at 40 + 1900 = 1940 of 2000, hence the top inset of 60.
  engine::Screen::SetSafeArea({0, 40, 1000, 1900});
  area->Refresh();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(panels[i]->offsetMin(), glm::vec2(0, 40));
    EXPECT_EQ(panels[i]->offsetMax(), glm::vec2(0, -60));
  }
  // An adapter with no area in the scene logs and stays as it is.
  engine::Object::DestroyImmediate(area->gameObject());
  auto* orphan = Box("Orphan", root, 0, 0, 10, 10, false);
  orphan->gameObject()->AddComponent<ScreenSafeAreaAdapter>();
  app.Step(0.02f);
  EXPECT_EQ(log->Count("no ScreenSafeArea in the scene"), 1);
}

}  // namespace
}  // namespace ostrel
