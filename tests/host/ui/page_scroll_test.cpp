/*
 * Exercises paging by drag, by script and by calculation, with pages counted from 1 and positions
 * normalized so that the first page sits at 0 and the last at 1. Pointer events go to a drag
 * handler, the controller listens to it and moves the view, and the tests read back the position,
 * the current page and the reported changes. The fixture wires the three together and runs one
 * frame before a test starts. The braking formulas and the 3D view are tested directly, without
 * the controller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/ui/page_scroll.h"
#include "tests/host/ui/widget_fixture.h"

namespace ostrel {
namespace {

// Five pages 200 px apart on a 1000 px screen; the whole screen takes drags.
class PageScrollTest : public testing::WidgetTest {
 protected:
  // The pad receives the pointer while a separate object moves. With 200 px between pages, the
  // full travel is 4 x 200 = 800 px, so one page is 0.25 of the normalized position.
  void SetUp() override {
    WidgetTest::SetUp();
    auto* pad = Box("Pad", root, 0, 0, 1000, 800);
    handler = pad->gameObject()->AddComponent<DragInputHandler>();
    auto* pages = Box("Pages", root, 0, 0, 10, 10, false);
    view = pages->gameObject()->AddComponent<PageScrollViewUIMove>();
    view->page_width_ = {200, 0};
    controller = engine::GameObject::Create("Pager")->AddComponent<PageScrollController>();
    controller->SetDragInputHander(handler);
    controller->SetTotalPage(5);
    controller->SetPageView(view);
    controller->onPageChange = [this](int p) { changes.push_back(p); };
    app.Step(kDt);
  }
  static constexpr float kDt = 1.0f / 60;
  // Presses, moves dx in equal steps one frame apart, releases and runs
  // until the pager rests.
  void Drag(float dx, int steps) {
    // The speed at release comes from dx / steps per frame, so the same distance can be a slow
    // drag or a flick.
    glm::vec2 at = At(0, 0);
    events().PointerDown(at);
    for (int i = 0; i < steps; ++i) {
      app.Step(kDt);
      at.x += dx / steps;
      events().PointerMove(at);
    }
    events().PointerUp(at);
    // The cap of 600 frames (10 s) ends the loop even if the pager never comes to rest.
    for (int i = 0; i < 600 && controller->isMoving(); ++i) app.Step(kDt);
  }
  float Pos() { return view->GetNormalizedPos(); }

  DragInputHandler* handler = nullptr;
  PageScrollViewUIMove* view = nullptr;
  PageScrollController* controller = nullptr;
  std::vector<int> changes;
};

TEST_F(PageScrollTest, PagesOfPositions) {
  struct {
    float p;
    // Pages change halfway between their positions: 0.125 is exactly between page 1 (0) and page 2
    // (0.25) and still counts as page 1. Positions outside 0 to 1 give the first or last page.
    int page;
  } cases[] = {{0, 1}, {0.125f, 1}, {0.126f, 2}, {0.5f, 3}, {1, 5}, {-0.3f, 1}, {1.4f, 5}};
  for (auto c : cases) EXPECT_EQ(controller->GetPageByPosition(c.p), c.page) << c.p;
  // Page 4 of 5 is at (4 - 1) / (5 - 1) = 0.75.
  EXPECT_FLOAT_EQ(controller->GetPageNormalizedPosition(4), 0.75f);
  // Page 3's position, 0.5, lies between 0.3 and 0.6. No page lies between 0.3 and 0.4, which
  // gives -1.
  EXPECT_EQ(controller->GetCrossedPage(0.3f, 0.6f), 3);
  EXPECT_EQ(controller->GetCrossedPage(0.3f, 0.4f), -1);
}

TEST_F(PageScrollTest, DragsSnapToPagesAndReportThem) {
  // A slow drag of 1.3 pages settles on the nearest page.
  Drag(-260, 26);
  // 260 px of 800 is 0.325, closer to page 2 at 0.25 than to page 3 at 0.5.
  EXPECT_NEAR(Pos(), 0.25f, 1e-5);
  EXPECT_EQ(controller->curPage(), 2);
  EXPECT_EQ(changes, std::vector<int>{2});
  // Released at or before the start: page 1 whatever the speed.
  Drag(400, 20);
  EXPECT_NEAR(Pos(), 0.0f, 1e-5);
  EXPECT_EQ(controller->curPage(), 1);
  // Script paging.
  controller->GotoPage(4, true);
  // With true the jump is complete on return, so no frame is run before this check.
  EXPECT_NEAR(Pos(), 0.75f, 1e-5);
  controller->GoNextPage();
  // The second call has no page left to go to: the pager rests on 5 and reports it once.
  controller->GoNextPage();
  for (int i = 0; i < 60; ++i) app.Step(kDt);
  EXPECT_EQ(controller->curPage(), 5);
  EXPECT_EQ(changes, (std::vector<int>{2, 1, 4, 5}));
}

// Three-frame drags of 20 to 100 px a frame, from positions on and between pages. Wherever the
// flick would end by itself, the pager must stop on a page and not beyond the lock.
TEST_F(PageScrollTest, FlicksLandExactlyOnPagesWithinTheLock) {
  for (int lock : {-1, 3}) {
    controller->SetLockPage(lock);
    for (float start : {0.0f, 0.25f, 0.3f, 0.5f}) {
      for (float dx : {-60.0f, -150.0f, -300.0f, 90.0f}) {
        controller->GotoPage(1, true);
        if (start > 0) view->SetPos(start);
        // Drops whatever the jump to the start reported, so that only the flick's own changes are
        // checked.
        changes.clear();
        Drag(dx, 3);
        const float p = Pos();
        // Four page gaps make up the range, so a page's position times 4 is a whole number, such
        // as 0.5 * 4 = 2.
        const float pages = p * 4;
        EXPECT_NEAR(pages, std::round(pages), 1e-4) << lock << " " << start << " " << dx;
        EXPECT_LE(p, controller->lockMax() + 1e-5f) << lock << " " << start << " " << dx;
        EXPECT_EQ(controller->curPage(), controller->GetPageByPosition(p));
        // A page may come up again later, but not twice in a row.
        for (std::size_t i = 1; i < changes.size(); ++i) EXPECT_NE(changes[i], changes[i - 1]);
      }
    }
  }
}

TEST_F(PageScrollTest, TheLockBoundsDragging) {
  struct {
    int lock;
    // A lock on page 3 stops at that page's 0.5. With -1 or 0 there is no lock and a drag may
    // overrun the end to 1.2, while a lock past the last page stops exactly at 1.
    float max;
  } cases[] = {{3, 0.5f}, {-1, 1.2f}, {0, 1.2f}, {9, 1.0f}};
  for (auto c : cases) {
    controller->SetLockPage(c.lock);
    controller->GotoPage(1, true);
    glm::vec2 at = At(400, 0);
    events().PointerDown(at);
    float highest = 0;
    // 80 moves of 30 px are 2400 px, three times the full travel, so the highest position seen is
    // the limit itself and not the end of the drag.
    for (int i = 0; i < 80; ++i) {
      app.Step(kDt);
      at.x -= 30;
      events().PointerMove(at);
      highest = std::max(highest, Pos());
    }
    EXPECT_NEAR(highest, c.max, 1e-4) << c.lock;
    events().PointerUp(at);
    // Lets the view settle after the release before the next case sets its lock.
    for (int i = 0; i < 120; ++i) app.Step(kDt);
  }
}

TEST_F(PageScrollTest, CentreCrossingsAtMostOncePerPage) {
  controller->isCheckPageCenter = true;
  std::vector<int> crossed;
  controller->onCrossPageCenter = [&](int p) { crossed.push_back(p); };
  // Dragging within page 1 reports no crossing before a page change.
  Drag(-20, 4);
  // 20 px is 0.025, well short of the 0.125 where page 2 begins.
  EXPECT_TRUE(crossed.empty());
  controller->GotoPage(3, false);
  for (int i = 0; i < 60; ++i) app.Step(kDt);
  // Each page entered reports its centre once.
  EXPECT_EQ(crossed, (std::vector<int>{2, 3}));
  // Going to the page already shown must not report its centre again.
  controller->GotoPage(3, false);
  for (int i = 0; i < 30; ++i) app.Step(kDt);
  EXPECT_EQ(crossed.size(), 2u);
}

TEST_F(PageScrollTest, HandlerChangesMoveTheSubscriptions) {
  auto* other = Box("Other", root, 0, 0, 10, 10)->gameObject()->AddComponent<DragInputHandler>();
  controller->SetDragInputHander(other);
  // Setting the same handler again must not subscribe twice, or each drag would be handled two
  // times.
  controller->SetDragInputHander(other);
  EXPECT_EQ(handler->onDrag.size(), 0u);
  EXPECT_EQ(other->onDrag.size(), 1u);
  // A view-less controller logs.
  controller->SetPageView(nullptr);
  EXPECT_EQ(log->Count("PageScrollController not find any IPageScrollView on view obj."), 1);
}

TEST(LineMovementTest, StopsAfterItsDistance) {
  for (auto [v, d] : {std::pair{2.0f, 1.0f}, {-2.0f, -0.5f}, {0.3f, 0.25f}}) {
    LineMovement m;
    m.Set(v, d);
    // Braking evenly from v to rest covers d = v * t / 2, hence t = 2d / v: 1 s for v = 2 and d =
    // 1. Speed and distance share a sign in each case.
    EXPECT_NEAR(m.t_, 2 * d / v, 1e-5);
    EXPECT_NEAR(m.GetPos(m.t_, true), d, 1e-5);
    // Past the stopping time the position stays at d instead of running backwards.
    EXPECT_NEAR(m.GetPos(m.t_ * 3, true), d, 1e-5);
    EXPECT_TRUE(m.IsStoped(m.t_));
  }
  EXPECT_NEAR(LineMovement::CalcTime(1, 0, 2), 2, 1e-5);
  EXPECT_NEAR(LineMovement::CalcTime(2, -1, 1.5f), 1, 1e-5);  // first of 1 and 3
  // From speed 1 with deceleration 1 the movement gets only 0.5 far, so 5 is out of reach and the
  // time is -1.
  EXPECT_EQ(LineMovement::CalcTime(1, -1, 5), -1);
  EXPECT_NEAR(LineMovement::CalcDistance(2, 0, -1), 2, 1e-5);
  // Equal start and end speeds mean no acceleration, and 4 units at speed 2 take 2 s.
  EXPECT_EQ(LineMovement::CalcAccelAndTime(2, 2, 4), glm::vec2(0, 2));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST(PageScrollView3DTest, PositionsAlongItsPagesAndDragsSlowerPastTheEnds) {
  engine::Application app;
  engine::Screen::SetResolution(1000, 800);
  auto* go = engine::GameObject::Create("Cards");
  auto* view = go->AddComponent<PageScrollView3DMove>();
  view->start_pos_ = {1, 0, 0};
  view->page_width_ = {2, 0, 0};
  view->Init(nullptr, 3);
  view->SetPos(0.5f);
  // Three pages 2 apart span 4 units, so 0.5 is x = 1 + 0.5 * 4 = 3.
  EXPECT_EQ(go->transform()->localPosition(), glm::vec3(3, 0, 0));
  EXPECT_FLOAT_EQ(view->GetNormalizedPos(), 0.5f);
  go->transform()->SetLocalPosition({0, 0, 0});
  // x = 0 is one unit before the start, and (0 - 1) / 4 = -0.25: the position is not clamped.
  EXPECT_FLOAT_EQ(view->GetNormalizedPos(), -0.25f);
  app.Step(0.1f);
  engine::PointerEvent e;
  e.delta = {100, 0};
  view->SetPos(0.5f);
  view->OnDrag(e);
  const float inside = go->transform()->localPosition().x - 3;
  EXPECT_NEAR(inside, 0.02f * 100 * 4 / (3 * 1000.0f), 1e-6);
  // At the last page, x = 5, the same drag leads out of the range and moves the view a third as
  // far.
  view->SetPos(1.0f);
  view->OnDrag(e);
  EXPECT_NEAR(go->transform()->localPosition().x - 5, inside / 3, 1e-6);
  // The resolution is global state, and this test has no fixture to restore it for those that
  // follow.
  engine::Screen::Reset();
}

}  // namespace
}  // namespace ostrel
