/*
 * Tests a DynamicInfinityListRenderer, which shows a long list of values through a small set of
 * reused items. SetUp builds the view, content and item template, and Init passes the template on
 * with a callback that ties the items' update handlers to filled. Tests supply values through
 * SetDataProvider, move the content directly or with the locate calls, and step the application
 * before looking at the result. Shown() collects the indexes of items that have an entry, while
 * filled records the values handed out, so what is visible and what was refreshed can be checked
 * separately.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/core/instantiate.h"
#include "engine/ui/scroll_rect.h"
#include "host/ui/infinity_list.h"
#include "tests/host/ui/widget_fixture.h"

namespace ostrel {
namespace {

// Two columns of 100 x 50 cells with 10 px spacing, three rows in view:
// a 210 x 170 viewport over content hanging from its top.
class InfinityListTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    view = Box("View", root, 0, 0, 210, 170);
    scroll = view->gameObject()->AddComponent<engine::ScrollRectangle>();
    content = Box("Content", view, 0, 0, 0, 0, false);
    // The content stretches across the top of the view with its pivot at the top left, so a
    // positive y moves it up and brings later rows into view.
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0, 1});
    content->SetAnchoredPosition({0, 0});
    scroll->content = content;
    scroll->horizontal = false;
    scroll->inertia = false;
    scroll->movementType = engine::MovementType::Unrestricted;
    list = content->gameObject()->AddComponent<DynamicInfinityListRenderer>();
    list->CellSize = {100, 50};
    list->SpacingSize = {10, 10};
    list->ColumnCount = 2;
    list->RowCount = 3;
    // The fixture keeps ownership of the template and lends the list a plain pointer.
    item_template = engine::GameObject::CreateDetached("Item");
    item_template->AddComponent<engine::UIRect>();
    item_template->AddComponent<DynamicInfinityItem>();
  }
  void Init() {
    list->InitRendererList(item_template.get(), [this](engine::GameObject* go) {
      auto* item = go->GetComponent<DynamicInfinityItem>();
      item->OnUpdateDataHandler = [this](int v) { filled.push_back(v); };
    }, [this] { completed = true; });
  }
  // An item without a DRect is spare and must be inactive. Null slots are skipped, because a
  // handler may have destroyed the item.
  std::set<int> Shown() const {
    std::set<int> s;
    for (const auto& item : list->items())
      if (item && item->DRect()) {
        EXPECT_TRUE(item->gameObject()->activeSelf());
        s.insert(item->DRect()->Index);
      } else if (item) {
        EXPECT_FALSE(item->gameObject()->activeSelf());
      }
    return s;
  }

  engine::UIRect* view = nullptr;
  engine::UIRect* content = nullptr;
  engine::ScrollRectangle* scroll = nullptr;
  DynamicInfinityListRenderer* list = nullptr;
  std::unique_ptr<engine::GameObject> item_template;
  std::vector<int> filled;
  bool completed = false;
};

TEST_F(InfinityListTest, GeometryOfTheGrid) {
  Init();
  EXPECT_TRUE(completed);
  // Two columns by 3 + 1 rows. Rows repeat every 60 px, so a 170 px window at offset 20 cuts
  // through row 0 and also reaches row 3, which needs the fourth row of items.
  EXPECT_EQ(list->rendererCount(), 8);
  EXPECT_EQ(static_cast<int>(list->items().size()), 8);
  EXPECT_EQ(list->maskSize(), glm::vec2(210, 170));
  // Index 5 is column 1, row 2: x = 1 x 110, and y = -(2 x 60) - 50 = -170, which is the lower
  // edge of the cell.
  EXPECT_EQ(list->RectOf(5).mRect, (engine::Rect2D{110, -170, 100, 50}));
  EXPECT_EQ(list->RectOf(5).ToString(), "index:5,x:110,y:-170,w:100,h:50");
  std::vector<std::int64_t> data(11);
  for (int i = 0; i < 11; ++i) data[i] = 100 + i;
  list->SetDataProvider(data);
  // Eleven entries need six rows: 6 x 60 less the 10 px gap after the last one.
  EXPECT_FLOAT_EQ(content->size().y, 350);
  // An empty list has no height.
  list->SetDataProvider({});
  EXPECT_FLOAT_EQ(content->size().y, 0);
}

TEST_F(InfinityListTest, ScrollingShowsExactlyTheOverlappingEntriesOnce) {
  Init();
  std::vector<std::int64_t> data(40);
  for (int i = 0; i < 40; ++i) data[i] = i;
  list->SetDataProvider(data);
  std::set<int> before;
  // Steps of 5 land exactly on cell and window borders as well as between them.
  for (float y = 0; y <= 900; y += 5) {
    content->SetAnchoredPosition({0, y});
    filled.clear();
    app.Step(0.02f);
    std::set<int> expected;
    for (int i = 0; i < 40; ++i)
      if (list->RectOf(i).Overlaps(list->rectMask())) expected.insert(i);
    const std::set<int> shown = Shown();
    ASSERT_EQ(shown, expected) << "at y " << y;
    // Items carry their entry's place; only entries new in view are filled.
    for (const auto& item : list->items())
      if (item->DRect()) {
        // The values equal their indexes in this test, so GetData can be compared with the index
        // directly.
        const int i = item->DRect()->Index;
        EXPECT_EQ(dynamic_cast<engine::UIRect*>(item->transform())->anchoredPosition(),
                  glm::vec2((i % 2) * 110.0f, -50.0f - (i / 2) * 60.0f));
        EXPECT_EQ(item->GetData(), i);
      }
    std::set<int> fresh;
    for (int i : expected)
      if (!before.count(i)) fresh.insert(i);
    EXPECT_EQ(std::set<int>(filled.begin(), filled.end()), fresh) << "at y " << y;
    // Turning filled into a set hides repeats, so the size check is what proves that no entry was
    // filled twice.
    EXPECT_EQ(filled.size(), fresh.size());
    before = expected;
  }
  content->SetAnchoredPosition({0, 65});
  app.Step(0.02f);
  // The window covers 65 to 235. Row 0 ended at 50 and row 4 starts at 240, which leaves rows 1 to
  // 3.
  EXPECT_EQ(Shown(), (std::set<int>{2, 3, 4, 5, 6, 7}));
}

TEST_F(InfinityListTest, LocateGlidesAndBringsTheEntryIntoView) {
  Init();
  std::vector<std::int64_t> data(11);
  for (int i = 0; i < 11; ++i) data[i] = 500 + i;
  list->SetDataProvider(data);
  // The last row stops at the bottom of the window: 350 - 170.
  list->LocateRenderItemAtIndex(10, 0.3f);
  std::vector<float> ys;
  for (int i = 0; i < 4; ++i) {
    app.Step(0.1f);
    ys.push_back(content->anchoredPosition().y);
  }
  // Entry 10 is in row 5, which starts at 300, so the limit of 180 applies. A glide of 0.3 s in
  // frames of 0.1 s moves 60 px a frame, and the fourth frame shows that it does not run on.
  EXPECT_NEAR(ys[0], 60, 1e-3);
  EXPECT_NEAR(ys[1], 120, 1e-3);
  EXPECT_NEAR(ys[2], 180, 1e-3);
  EXPECT_NEAR(ys[3], 180, 1e-3);
  EXPECT_FALSE(list->isGliding());
  app.Step(0.02f);
  EXPECT_TRUE(Shown().count(10));
  // An entry high up lands its row at the top; delay 0 jumps at the first frame.
  list->LocateRenderItemAtTarget(503, 0);
  // This call looks for a value, not an index: 503 sits at index 3, in row 1, which starts at 60.
  app.Step(0.02f);
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 60);
  // A second glide replaces the first.
  list->LocateRenderItemAtIndex(10, 1.0f);
  list->LocateRenderItemAtIndex(0, 0.1f);
  // Two seconds outlast both glides, so a first glide still running would have dragged the content
  // back to 180.
  Frames(20, 0.1f);
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 0);
  // 11 is one past the last index. The error is caught by hand so that its text can be compared
  // too.
  for (int bad : {11, -1}) {
    try {
      list->LocateRenderItemAtIndex(bad, 0.1f);
      ADD_FAILURE() << bad;
    } catch (const engine::ArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), "Locate Index Error " + std::to_string(bad));
    }
  }
  EXPECT_THROW(list->LocateRenderItemAtTarget(42, 0), engine::ArgumentError);
}

TEST_F(InfinityListTest, BadInputIsRefusedOrIgnored) {
  // A template without the item component makes nothing.
  auto plain = engine::GameObject::CreateDetached("Plain");
  plain->AddComponent<engine::UIRect>();
  EXPECT_THROW(list->InitRendererList(plain.get(), nullptr, nullptr), engine::ArgumentError);
  // The refusal comes before any item is created under the content.
  EXPECT_EQ(content->transform()->childCount(), 0);
  EXPECT_THROW(list->RefreshDataProvider(), engine::InvalidOperationError);
  // Zero counts or sizes log and leave the list uninitialised.
  list->ColumnCount = 0;
  Init();
  EXPECT_FALSE(list->hasInited());
  EXPECT_EQ(log->Count("needs counts of 1 or more"), 1);
  list->ColumnCount = 2;
  // A cell height and a gap of zero together would put the rows 0 px apart.
  list->CellSize = {100, 0};
  list->SpacingSize = {10, 0};
  Init();
  EXPECT_FALSE(list->hasInited());
  list->CellSize = {100, 50};
  list->SpacingSize = {10, 10};
  Init();
  EXPECT_TRUE(list->hasInited());
  // Only once.
  Init();
  // Still 8 children: the repeated Init did not add a second set.
  EXPECT_EQ(content->transform()->childCount(), 8);
  // Without data the visible entries show empty items.
  app.Step(0.02f);
  // Three rows of two are in view even without values, and the update handlers stay silent because
  // there is nothing to hand out.
  EXPECT_EQ(Shown().size(), 6u);
  EXPECT_TRUE(filled.empty());
}

TEST_F(InfinityListTest, HandlersMayRefillTheListOrDestroyTheirItem) {
  Init();
  std::vector<std::int64_t> data(30);
  for (int i = 0; i < 30; ++i) data[i] = i;
  int refills = 0;
  for (const auto& item : list->items())
    item->OnUpdateDataHandler = [&, raw = item.get()](int v) {
      // Runs in the middle of the list's own fill pass and swaps its data there. The counter
      // limits this to one refill.
      if (v == 1 && refills++ == 0) list->SetDataProvider(std::vector<std::int64_t>(5, 7));
      // Each value of the new data is 7, so an item is destroyed by the very handler the list is
      // calling on it.
      if (v == 7) engine::Object::DestroyImmediate(raw->gameObject());
    };
  list->SetDataProvider(data);
  app.Step(0.02f);
  EXPECT_EQ(refills, 1);
  app.Step(0.02f);
  app.Step(0.02f);
  // The refilled list shows its five entries with the items left alive.
  EXPECT_FLOAT_EQ(content->size().y, 170);
  // Five entries make three rows, 3 x 60 - 10 = 170. Slots can be empty after the destruction, so
  // they are tested before use.
  for (const auto& item : list->items())
    if (item && item->DRect()) {
      EXPECT_LT(item->DRect()->Index, 5);
    }
}

TEST_F(InfinityListTest, ItemDataRunsInitOnceAndIgnoresNone) {
  struct Counting : DynamicInfinityItem {
    int inits = 0, renders = 0;
    void OnInit() override { ++inits; }
    void OnRenderer() override { ++renders; }
  };
  auto* go = engine::GameObject::Create("Row", root);
  auto* item = go->AddComponent<Counting>();
  int selected = -1;
  item->OnSelectHandler = [&](int v) { selected = v; };
  // An empty value neither creates the item nor renders it.
  item->SetData(std::nullopt);
  EXPECT_FALSE(item->isCreated());
  EXPECT_EQ(item->renders, 0);
  item->SetData(4);
  item->SetData(9);
  // Only the first real value runs OnInit, while both run OnRenderer.
  EXPECT_EQ(item->inits, 1);
  EXPECT_EQ(item->renders, 2);
  item->OnSelect();
  EXPECT_EQ(selected, 9);
}

}  // namespace
}  // namespace ostrel
