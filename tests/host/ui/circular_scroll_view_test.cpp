/*
 * Drives a UICircularScrollView inside a scroll rectangle and checks which cells hold objects, how
 * long the content is and where it comes to rest. Build() assembles the view, content, cell and
 * list; tests then call ShowStartList, move the content directly, with ScrollTo or by pointer
 * events, and step the application so that the list reacts. Held() reads which cells own an
 * object, while Expected() derives that set from InView, so the two can be compared after a move.
 * The callback given to Init appends to updates, which a test clears before the stretch it wants
 * to measure.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/ui/scroll_rect.h"
#include "host/ui/circular_scroll_view.h"
#include "tests/host/ui/widget_fixture.h"

namespace ostrel {
namespace {

// A vertical list of 200 x 100 cells in a 200 x 300 viewport.
class CircularScrollTest : public testing::WidgetTest {
 protected:
  void Build(int row = 1, bool tip = false, bool horizontal = false) {
    view = Box("View", root, 0, 0, horizontal ? 300 : 200, horizontal ? 100 : 300);
    view->gameObject()->SetActive(false);  // creation calls wait for the settings
    scroll = view->gameObject()->AddComponent<engine::ScrollRectangle>();
    content = Box("Content", view, 0, 0, 0, 0, false);
    // The content hangs from the top edge of the view, or from the left edge when horizontal, with
    // its pivot on that edge. Scrolling forward is therefore a positive y in a vertical list and a
    // negative x in a horizontal one.
    content->SetAnchorMin(horizontal ? glm::vec2(0, 0) : glm::vec2(0, 1));
    content->SetAnchorMax(horizontal ? glm::vec2(0, 1) : glm::vec2(1, 1));
    content->SetPivot(horizontal ? glm::vec2(0, 0.5f) : glm::vec2(0.5f, 1));
    Box("Cell", content, 0, 0, 200, 100);
    scroll->content = content;
    scroll->horizontal = horizontal;
    scroll->vertical = !horizontal;
    // Without inertia or movement limits the content stays exactly where a test puts it, even past
    // its end.
    scroll->inertia = false;
    scroll->movementType = engine::MovementType::Unrestricted;
    list = view->gameObject()->AddComponent<UICircularScrollView>();
    list->m_Row = row;
    if (horizontal) list->m_ChildAlignment = engine::TextAnchor::UpperLeft;
    if (tip) list->m_LoadingRectTransform = Box("Tip", view, 0, -200, 200, 80);
    view->gameObject()->SetActive(true);
    list->Init([this](int i, engine::GameObject*) { updates.push_back(i); });
  }
  std::set<int> Held() const {
    std::set<int> s;
    for (std::size_t i = 0; i < list->cellInfos().size(); ++i)
      if (list->cellInfos()[i].go) s.insert(static_cast<int>(i));
    return s;
  }
  std::set<int> Expected() const {
    std::set<int> s;
    for (std::size_t i = 0; i < list->cellInfos().size(); ++i)
      if (list->InView(list->cellInfos()[i].pos)) s.insert(static_cast<int>(i));
    return s;
  }

  engine::UIRect* view = nullptr;
  engine::UIRect* content = nullptr;
  engine::ScrollRectangle* scroll = nullptr;
  UICircularScrollView* list = nullptr;
  std::vector<int> updates;
};

TEST_F(CircularScrollTest, OnlyCellsInViewHoldPooledObjects) {
  Build();
  list->ShowStartList(50);
  // Cells 0 to 2 fill the 300 px viewport; cell 3 starts exactly on its bottom edge, which still
  // counts as in view.
  EXPECT_EQ(Held(), (std::set<int>{0, 1, 2, 3}));
  EXPECT_TRUE(updates.empty());  // placed, not filled
  EXPECT_FLOAT_EQ(content->size().y, 5000);
  std::size_t most = 0;
  std::set<int> before = Held();
  // 4700 is the 5000 px content less the 300 px viewport. Steps of 37 do not divide the cell
  // height of 100, so the viewport edges fall at many different places within a cell.
  for (float y = 0; y <= 4700; y += 37) {
    content->SetAnchoredPosition({0, y});
    updates.clear();
    app.Step(0.02f);
    const std::set<int> held = Held();
    ASSERT_EQ(held, Expected()) << y;
    // A pooled object must be renamed for the cell it now serves, so a stale name would give away
    // a missed setup.
    for (int i : held) EXPECT_EQ(list->cellInfos()[i].go->name(), std::to_string(i));
    most = std::max(most, held.size());
    // Callbacks for the cells that came into view, in index order.
    std::vector<int> fresh;
    for (int i : held)
      if (!before.count(i)) fresh.push_back(i);
    EXPECT_EQ(updates, fresh) << y;
    before = held;
  }
  // This holds only if cells leaving the view give their objects back before the arriving cells
  // ask for one.
  EXPECT_LE(list->instantiatedCount(), static_cast<int>(most));
  // A shorter list returns every object to the pool first.
  const int live = static_cast<int>(Held().size()) + list->pooledCount();
  list->ShowStartList(3);
  EXPECT_EQ(static_cast<int>(Held().size()) + list->pooledCount(), live);
  EXPECT_EQ(list->CellCount(), 3);
}

TEST_F(CircularScrollTest, GridLinesAndIndexesAtTheEnds) {
  Build(3);
  list->ShowStartList(7);
  EXPECT_FLOAT_EQ(content->size().y, 300);  // three lines, the last part-filled
  EXPECT_EQ(list->CellPosition(4), glm::vec3(200, -100, 0));
  list->ShowStartList(0);
  EXPECT_FLOAT_EQ(content->size().y, 0);
  list->ShowStartList(5);
  list->UpdateList();
  // The list was also shown three times before this, so the match proves that ShowStartList itself
  // made no callbacks.
  EXPECT_EQ(updates, (std::vector<int>{0, 1, 2, 3, 4}));
  updates.clear();
  // With five cells, UpdateCell does nothing for 0, 6 and -3, while 1 reaches the callback as 1.
  for (int i : {0, 6, -3}) list->UpdateCell(i);
  EXPECT_TRUE(updates.empty());
  list->UpdateCell(1);
  EXPECT_EQ(updates, std::vector<int>{1});
  list->AppendList(-2);
  list->AppendList(4);
  // The negative count adds nothing, so 5 + 4 = 9.
  EXPECT_EQ(list->CellCount(), 9);
}

TEST_F(CircularScrollTest, ScrollToGlidesTheContentAndRecycles) {
  Build();
  list->ShowStartList(50);
  content->SetAnchoredPosition({15, 0});
  // ScrollTo counts cells from 1: cell 11 has index 10 and starts at 10 x 100 = 1000. The 20
  // frames last 0.4 s, twice the glide.
  list->ScrollTo(11, 0.2f);
  for (int i = 0; i < 20; ++i) app.Step(0.02f);
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 1000);
  EXPECT_FLOAT_EQ(content->anchoredPosition().x, 15);  // across the list it stays
  EXPECT_EQ(Held(), Expected());
  EXPECT_TRUE(Held().count(10));
  list->ScrollTo(0, 0);
  app.Step(0.02f);
  app.Step(0.02f);
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 0);
  list->ScrollTo(500, 0);  // past the end: the last cell
  app.Step(0.02f);
  // 49 x 100: the last cell goes to the top of the viewport, beyond the 4700 at which the
  // content's end meets the bottom edge.
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 4900);
}

TEST_F(CircularScrollTest, PullingPastTheEndLoadsMore) {
  Build(1, true);
  list->ShowStartList(5);
  int loads = 0;
  list->SetLoadMoreAction([&] { ++loads; });
  // Puts the content back at 0 and drags in ten moves. Five cells are 500 px long in a 300 px
  // viewport, so the first 200 px only reach the end and the rest is measured against the 80 px
  // tip.
  auto pull = [&](float dy, engine::PointerButton b) {
    content->SetAnchoredPosition({0, 0});
    glm::vec2 at = At(0, 0);
    events().PointerDown(at, b);
    for (int i = 0; i < 10; ++i) {
      at.y += dy / 10;
      events().PointerMove(at);
    }
    events().PointerUp(at, b);
  };
  pull(279, engine::PointerButton::Left);  // 79 past the end: too short
  EXPECT_EQ(list->loadingTipStatus(), UICircularScrollView::LoadingTipStatus::None);
  EXPECT_EQ(loads, 0);
  pull(300, engine::PointerButton::Right);  // not the primary button
  EXPECT_EQ(loads, 0);
  pull(290, engine::PointerButton::Left);
  EXPECT_EQ(list->loadingTipStatus(), UICircularScrollView::LoadingTipStatus::WaitLoad);
  EXPECT_EQ(loads, 1);
  // While loading, the tip's 80 px are added to the 500 px of cells.
  EXPECT_FLOAT_EQ(content->size().y, 580);
  // More cells before the load is finished: the size counts both.
  list->AppendList(2);
  EXPECT_FLOAT_EQ(content->size().y, 780);
  list->OnLoadMoreFinished();
  EXPECT_FLOAT_EQ(content->size().y, 700);
  EXPECT_EQ(list->loadingTipStatus(), UICircularScrollView::LoadingTipStatus::None);
}

TEST_F(CircularScrollTest, HorizontalListsScrollLeftAndLoadMore) {
  Build(1, true, true);
  list->ShowStartList(6);
  EXPECT_EQ(list->direction(), UICircularScrollView::Direction::Horizontal);
  EXPECT_FLOAT_EQ(content->size().x, 1200);
  list->ScrollTo(3, 0);
  app.Step(0.02f);
  // Two cells of 200 px lie before the third, and moving forward is negative x.
  EXPECT_FLOAT_EQ(content->anchoredPosition().x, -400);
  EXPECT_EQ(Held(), Expected());
  int loads = 0;
  list->SetLoadMoreAction([&] { ++loads; });
  content->SetAnchoredPosition({0, 0});
  glm::vec2 at = At(0, 0);
  events().PointerDown(at);
  for (int i = 0; i < 12; ++i) {  // 300 past the end, the tip is 200 wide
    at.x -= 100;
    events().PointerMove(at);
  }
  events().PointerUp(at);
  EXPECT_EQ(loads, 1);
}

TEST_F(CircularScrollTest, CallbacksMayRebuildTheList) {
  Build();
  list->ShowStartList(50);
  list->Init([this](int i, engine::GameObject*) {
    // Cell 5 comes into view at offset 300, so the list is replaced by a shorter one while its own
    // update pass is still running. The second step below checks that the next pass copes with the
    // new cells.
    if (i == 5) list->ShowStartList(2);
  });
  content->SetAnchoredPosition({0, 300});
  app.Step(0.02f);
  EXPECT_EQ(list->CellCount(), 2);
  app.Step(0.02f);
}

}  // namespace
}  // namespace ostrel
