/*
 * Tests three pagers that sit on a scroll rectangle and turn free dragging into whole pages. A
 * shared fixture builds a row of pages and drags it with pointer events; after the release the
 * pager glides the content on, and the tests step frames until it rests before they compare
 * positions. The pagers count differently: PageScroller from 1, ScrollPageHelper and
 * ScrollPageTool from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "host/ui/page_scroller.h"
#include "tests/host/ui/widget_fixture.h"

namespace ostrel {
namespace {

// A 200 px wide viewport over `pages` children of 200 px in a row.
class PagerTest : public testing::WidgetTest {
 protected:
  static constexpr float kDt = 1.0f / 60;
  // Builds the row of pages but adds no pager. With `inactive` the view is switched off first, so
  // a test can fill in a component's fields before it becomes active.
  void Build(int pages, bool inactive = false) {
    view = Box("View", root, 0, 0, 200, 200);
    if (inactive) view->gameObject()->SetActive(false);
    scroll = view->gameObject()->AddComponent<engine::ScrollRectangle>();
    content = Box("Content", view, 0, 0, 0, 200, false);
    // Anchored to the left edge and stretched over the view's height, so the size delta sets the
    // width alone. The normalized position then covers 200 * (pages - 1) px: 400 px for three
    // pages, 800 px for five.
    content->SetAnchorMin({0, 0});
    content->SetAnchorMax({0, 1});
    content->SetPivot({0, 0.5f});
    content->SetSizeDelta({200.0f * pages, 0});
    for (int i = 0; i < pages; ++i) {
      auto* page = Box("Page", content, 0, 0, 200, 200);
      page->SetAnchorMin({0, 0.5f});
      page->SetAnchorMax({0, 0.5f});
      page->SetPivot({0, 0.5f});
      page->SetAnchoredPosition({200.0f * i, 0});
    }
    scroll->content = content;
    scroll->vertical = false;
    // Without inertia the content stays where the pointer left it, so movement after the release
    // comes from the pager.
    scroll->inertia = false;
    scroll->movementType = engine::MovementType::Clamped;
  }
  // Moves the pointer dx in `steps` moves one frame apart.
  void Drag(float dx, int steps) {
    glm::vec2 at = At(0, 0);
    events().PointerDown(at);
    for (int i = 0; i < steps; ++i) {
      at.x += dx / steps;
      events().PointerMove(at);
      app.Step(kDt);
    }
    // No frame runs after the release, so a test can look at the pager just as its move begins.
    events().PointerUp(at);
  }
  float Pos() { return scroll->horizontalNormalizedPosition(); }

  engine::UIRect* view = nullptr;
  engine::UIRect* content = nullptr;
  engine::ScrollRectangle* scroll = nullptr;
};

TEST_F(PagerTest, PageScrollerTurnsOnFlicksAndShares) {
  Build(3);
  auto* pager = view->gameObject()->AddComponent<PageScroller>();
  pager->scrollRect = scroll;
  std::vector<int> changes;
  pager->onPageChange = [&](int p) { changes.push_back(p); };
  app.Step(kDt);
  EXPECT_EQ(pager->totalPage(), 3);
  EXPECT_FLOAT_EQ(content->size().x, 600);
  // A flick: the new page is reported as the move starts.
  Drag(-60, 2);
  // 60 px is only 0.3 of a page, less than a slow drag needs, so it is the speed that turns this
  // one.
  EXPECT_EQ(changes, std::vector<int>{2});
  EXPECT_TRUE(pager->isMoving());
  for (int i = 0; i < 30; ++i) app.Step(kDt);
  EXPECT_NEAR(Pos(), 0.5f, 1e-5);
  // Slow drags: past 0.4 of a page turns, less goes back.
  Drag(-100, 40);
  for (int i = 0; i < 30; ++i) app.Step(kDt);
  // 100 px is half a page, over the 0.4 limit, and leads from page 2 to page 3. The 60 px back are
  // 0.3 of a page and do not turn it.
  EXPECT_EQ(pager->curPage(), 3);
  Drag(60, 40);
  for (int i = 0; i < 30; ++i) app.Step(kDt);
  EXPECT_EQ(pager->curPage(), 3);
  EXPECT_NEAR(Pos(), 1.0f, 1e-5);
  pager->GotoPage(9);
  // Asking for a page beyond the last leaves the pager on page 3.
  EXPECT_EQ(pager->curPage(), 3);
  EXPECT_FLOAT_EQ(pager->PagePosition(1), 0);
}

TEST_F(PagerTest, HelperSnapsToTheNearestChild) {
  Build(3);
  auto* helper = view->gameObject()->AddComponent<ScrollPageHelper>();
  // One position for each of the three children, spread evenly over the 400 px of travel and known
  // before any frame has run.
  EXPECT_EQ(helper->posList(), (std::vector<float>{0, 0.5f, 1}));
  std::vector<int> changes;
  helper->OnPageChanged = [&](int i) { changes.push_back(i); };
  Drag(-130, 10);  // to 0.325: nearest 0.5
  for (int i = 0; i < 60 && helper->isGliding(); ++i) app.Step(kDt);
  EXPECT_NEAR(Pos(), 0.5f, 1e-4);
  helper->pageTo(7);
  // An index without a page is logged and reports no change, as the list of changes below shows.
  EXPECT_EQ(log->Count("页码不存在"), 1);
  helper->pageTo(0);
  for (int i = 0; i < 60 && helper->isGliding(); ++i) app.Step(kDt);
  EXPECT_NEAR(Pos(), 0.0f, 1e-4);
  EXPECT_EQ(changes, (std::vector<int>{1, 0}));
  // Content no wider than the view has one place.
  content->SetSizeDelta({200, 0});
  helper->RefreshPosList();
  // Content as wide as the view has no travel to divide by, so the only position is 0.
  EXPECT_EQ(helper->posList(), std::vector<float>{0});
}

TEST_F(PagerTest, ToolPagesWithFlicksButtonsAndLabel) {
  // The tool gets its grid, scroll rectangle, buttons and label while the view is inactive, and is
  // switched on once they are all set.
  Build(5, true);
  auto* grid = content->gameObject()->AddComponent<engine::GridLayoutGroup>();
  grid->cellSize = {200, 200};
  auto* last = Box("Last", root, -300, 0, 50, 50)->gameObject()->AddComponent<engine::Button>();
  auto* next = Box("Next", root, 300, 0, 50, 50)->gameObject()->AddComponent<engine::Button>();
  auto* label = engine::GameObject::Create("Label", root)->AddComponent<engine::Text>();
  auto* tool = view->gameObject()->AddComponent<ScrollPageTool>();
  tool->itemConnect = grid;
  tool->scrollRect = scroll;
  tool->pageLastButton = last;
  tool->pageNextButton = next;
  tool->pageNumText = label;
  view->gameObject()->SetActive(true);
  app.Step(kDt);
  EXPECT_EQ(tool->pageCount(), 5);
  // Index 3 of five pages is 3 / 4 = 0.75. The label shows the index plus one, so the first page
  // reads 1/5.
  EXPECT_FLOAT_EQ(tool->PagePosition(3), 0.75f);
  EXPECT_EQ(label->text, "1/5");
  // The button for a direction is hidden when there is no page that way.
  EXPECT_FALSE(last->gameObject()->activeSelf());
  EXPECT_TRUE(next->gameObject()->activeSelf());
  // 0.06 in about 0.05 s turns the page; slowly it glides back.
  Drag(-48, 3);
  for (int i = 0; i < 120 && tool->isGliding(); ++i) app.Step(kDt);
  EXPECT_EQ(tool->GetPageNum(), 1);
  EXPECT_NEAR(Pos(), 0.25f, 1e-5);
  // The same 48 px over 12 frames, about 0.2 s, reaches 0.31 but is too slow to turn the page.
  Drag(-48, 12);
  for (int i = 0; i < 120 && tool->isGliding(); ++i) app.Step(kDt);
  EXPECT_EQ(tool->GetPageNum(), 1);
  EXPECT_NEAR(Pos(), 0.25f, 1e-5);
  next->Press();
  // Pressed again before a frame has run: the second press counts on from the first one's target,
  // so index 1 becomes 3 and not 2.
  next->Press();
  for (int i = 0; i < 120 && tool->isGliding(); ++i) app.Step(kDt);
  EXPECT_EQ(tool->GetPageNum(), 3);
  EXPECT_EQ(label->text, "4/5");
  EXPECT_EQ(tool->CurCenterChildItem(), content->GetChild(3)->gameObject());
  // 23 items of 3 x 2 a page make 4 pages; a single page locks scrolling.
  tool->InitManager(23, {3, 2}, false, 0, false);
  // A page holds 3 x 2 = 6 items, and 23 / 6 is rounded up to 4 so that the last 5 items get a
  // page.
  EXPECT_EQ(tool->pageCount(), 4);
  tool->InitManager(1, 0, false);
  EXPECT_FALSE(scroll->enabled());
  EXPECT_FALSE(last->gameObject()->activeSelf());
  EXPECT_FALSE(next->gameObject()->activeSelf());
  // With one page, index / (pages - 1) would be 0 / 0, so the position is checked to be a number.
  EXPECT_FALSE(std::isnan(Pos()));
}

}  // namespace
}  // namespace ostrel
