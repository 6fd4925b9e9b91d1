/*
 * Builds small trees of rectangles under the fixture's canvas, changes them, and compares
 * positions, events and mesh vertices with numbers worked out by hand. Layout and mesh changes are
 * read after stepping the application or forcing a rebuild, while scroll positions and pointer
 * events are read back at once. y grows upwards, so offsets measured down from a top edge are
 * negative. Some writes to plain fields, such as a group's alignment, are followed by an explicit
 * dirty call so that the next step picks them up.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/assets/object_json.h"
#include "engine/base/errors.h"
#include "engine/ui/canvas.h"
#include "engine/core/instantiate.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_components.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine {
namespace {

using testing::UITest;

// A 200 x 200 viewport with 200 x 600 content anchored at its top.
class ScrollTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    view = Box("View", root, 0, 0, 200, 200);
    scroll = view->gameObject()->AddComponent<ScrollRectangle>();
    content = Box("Content", view, 0, 0, 0, 600, false);
    // Anchors from 0 to 1 stretch the content to the view's width, so Box was given a width of 0.
    // With the pivot on the top edge, anchoredPosition.y is the distance scrolled down, from 0 to
    // 600 - 200 = 400.
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0.5f, 1});
    content->SetAnchoredPosition({0, 0});
    scroll->content = content;
    scroll->horizontal = false;
    // Clamped and without inertia, the content stays where a move puts it, so the tests can
    // compare positions after a single event.
    scroll->movementType = MovementType::Clamped;
    scroll->inertia = false;
    scroll->onValueChanged.Add([this](glm::vec2 v) { changes.push_back(v.y); });
  }
  void Frame() { app.Step(0.02f); }

  UIRect* view = nullptr;
  UIRect* content = nullptr;
  ScrollRectangle* scroll = nullptr;
  // The vertical normalized positions reported by onValueChanged, oldest first.
  std::vector<float> changes;
};

TEST_F(ScrollTest, NormalizedPositionFollowsTheContentBothWays) {
  // The normalized position is 1 - y / 400: 1 at the top, 0 at the bottom, and 1 - 100 / 400 =
  // 0.75 for the last case.
  struct {
    float y, normalized;
  } cases[] = {{0, 1}, {200, 0.5f}, {400, 0}, {100, 0.75f}};
  for (auto c : cases) {
    content->SetAnchoredPosition({0, c.y});
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), c.normalized, 1e-5f) << c.y;
  }
  // The setter inverts the same formula: (1 - 0.25) * 400 = 300.
  scroll->SetVerticalNormalizedPosition(0.25f);
  EXPECT_NEAR(content->anchoredPosition().y, 300, 1e-3f);
  // Content no larger than the view has nowhere to go.
  content->SetSizeDelta({0, 150});
  // The range would be 150 - 200 = -50 here; the result is a fixed 0, not a division by it.
  EXPECT_EQ(scroll->verticalNormalizedPosition(), 0.0f);
}

TEST_F(ScrollTest, ValueChangedIsRaisedForEveryKindOfMove) {
  // The first frame may report the starting position, so the list is emptied before the frame that
  // must stay silent.
  Frame();
  changes.clear();
  Frame();
  EXPECT_TRUE(changes.empty()) << "nothing moved";
  content->SetAnchoredPosition({0, 200});  // direct set
  Frame();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NEAR(changes[0], 0.5f, 1e-5f);
  // The offset stays 200 while the range grows to 1000 - 200 = 800, so the normalized position
  // becomes 1 - 200 / 800 = 0.75 although the content did not move.
  content->SetSizeDelta({0, 1000});  // resize
  Frame();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_NEAR(changes[1], 0.75f, 1e-5f);

  // A drag moves the content with the pointer; clamped at the ends.
  changes.clear();
  // The fixture sets dragThreshold to 0, so the whole 50 of the first move counts: 200 + 50 = 250.
  // Going to -400 would give 200 - 400 = -200, which is clamped to 0.
  events().PointerDown(At(0, 0));
  events().PointerMove(At(0, 50));
  EXPECT_NEAR(content->anchoredPosition().y, 250, 1e-3f);
  events().PointerMove(At(0, -400));
  EXPECT_NEAR(content->anchoredPosition().y, 0, 1e-3f) << "clamped at the top";
  events().PointerUp(At(0, -400));
  Frame();
  // Two drag moves came before this frame, yet one change is reported.
  EXPECT_EQ(changes.size(), 1u);
  // The wheel moves it too.
  events().PointerMove(At(0, 0));
  // The pointer was last 400 below the centre, outside the view, hence the move back over it
  // first. A wheel value of -30 adds 30 to y.
  events().Scroll({0, -30});
  EXPECT_NEAR(content->anchoredPosition().y, 30, 1e-3f);
}

TEST_F(ScrollTest, ElasticContentSpringsBackAndInertiaCoasts) {
  scroll->movementType = MovementType::Elastic;
  content->SetAnchoredPosition({0, -80});  // pulled past the top
  // 60 frames are 1.2 s, enough for the spring to bring the content from -80 to within 0.5 of the
  // edge. Inertia is still off, so the spring must not depend on it.
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_NEAR(content->anchoredPosition().y, 0, 0.5f);

  // Unrestricted movement keeps clamping and the spring out of the way, so the velocity alone
  // moves the content.
  scroll->movementType = MovementType::Unrestricted;
  scroll->inertia = true;
  scroll->velocity = {0, 100};
  Frame();
  const float after = content->anchoredPosition().y;
  EXPECT_GT(after, 0);
  scroll->StopMovement();
  Frame();
  // Exact equality: after StopMovement no remainder of the velocity may be applied.
  EXPECT_EQ(content->anchoredPosition().y, after);
}

TEST_F(UITest, LayoutGroupsPlaceChildrenAsComputedByHand) {
  UIRect* row = Box("Row", root, 0, 0, 300, 100, false);
  auto* h = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  // The padding order is left, right, top, bottom. A lands at x = 10 + 25 and y = -(5 + 10); B
  // starts at 10 + 50 + 4 = 64, which puts its centre at 79.
  h->padding = {10, 10, 5, 5};
  h->spacing = 4;
  UIRect* a = Box("A", row, 0, 0, 50, 20, false);
  UIRect* b = Box("B", row, 0, 0, 30, 40, false);
  UIRect* skipped = Box("Skipped", row, 7, 7, 30, 40, false);
  skipped->gameObject()->AddComponent<LayoutElement>()->ignoreLayout = true;
  app.Step(0.016f);
  // Anchored at the top left: x = edge + width * pivot, y = -(edge + height * (1 - pivot)).
  EXPECT_EQ(a->anchoredPosition(), glm::vec2(35, -15));
  EXPECT_EQ(b->anchoredPosition(), glm::vec2(79, -25));
  EXPECT_EQ(skipped->anchoredPosition(), glm::vec2(7, 7));
  h->childAlignment = TextAnchor::MiddleCenter;
  // childAlignment is a plain field, so the group has to be told to lay out again.
  h->SetDirty();
  app.Step(0.016f);
  EXPECT_EQ(a->anchoredPosition(), glm::vec2(133, -50));  // starts at 10 + (280 - 84) / 2
  b->SetSizeDelta({60, 40});  // a child resized: laid out again
  app.Step(0.016f);
  // The row's contents are now 50 + 4 + 60 = 114 wide, so A starts at 10 + (280 - 114) / 2 = 93
  // and its centre is at 118. No SetDirty was needed for the resize.
  EXPECT_EQ(a->anchoredPosition(), glm::vec2(118, -50));

  UIRect* grid = Box("Grid", root, 0, 0, 300, 200, false);
  auto* g = grid->gameObject()->AddComponent<GridLayoutGroup>();
  g->cellSize = {100, 50};
  g->spacing = {10, 10};
  g->constraint = GridConstraint::FixedColumnCount;
  g->constraintCount = 2;
  std::vector<UIRect*> cells;
  for (int i = 0; i < 3; ++i) cells.push_back(Box("Cell", grid, 0, 0, 10, 10, false));
  // Lays the grid out at once, without a frame. The second cell's centre is at 100 + 10 + 50 =
  // 160; the third wraps to the next row, at -(50 + 10 + 25) = -85.
  LayoutController::ForceRebuild(*grid);
  EXPECT_EQ(cells[1]->anchoredPosition(), glm::vec2(160, -25));
  EXPECT_EQ(cells[2]->anchoredPosition(), glm::vec2(50, -85));
  EXPECT_EQ(cells[2]->size(), glm::vec2(100, 50));

  UIRect* column = Box("Column", root, 0, 0, 100, 10, false);
  auto* v = column->gameObject()->AddComponent<VerticalLayoutGroup>();
  v->padding = {0, 0, 10, 20};
  v->spacing = 5;
  // The fitter replaces the column's own height of 10 with the height its layout group asks for.
  column->gameObject()->AddComponent<ContentSizeFitter>()->verticalFit = FitMode::PreferredSize;
  for (int i = 0; i < 3; ++i) Box("Item", column, 0, 0, 100, 20, false);
  app.Step(0.016f);
  EXPECT_FLOAT_EQ(column->size().y, 100);  // 3 * 20 + 2 * 5 + 30
}

TEST_F(UITest, DirtyGraphicsBuildTheirMeshAfterLateUpdate) {
  UIRect* r = Box("Bar", root, 0, 0, 100, 20);
  auto* img = r->gameObject()->GetComponent<Image>();
  app.Step(0.016f);
  EXPECT_EQ(img->mesh().vertexCount(), 4);
  // A quad's vertices run bottom left, top left, top right, bottom right, so index 2 is the top
  // right corner, relative to the centred pivot.
  EXPECT_EQ(img->mesh().vertices()[2].position, glm::vec3(50, 10, 0));
  img->type = ImageType::Filled;
  img->SetFillAmount(0.25f);
  EXPECT_TRUE(img->isDirty());
  app.Step(0.016f);
  // A quarter of 100 is filled from the left: -50 + 25 = -25.
  EXPECT_EQ(img->mesh().vertices()[2].position, glm::vec3(-25, 10, 0));
  auto framed = std::make_shared<Sprite>("framed", Rect{0, 0, 40, 20});
  framed->SetBorder({10, 5, 10, 5});
  img->SetSprite(framed.get());
  img->type = ImageType::Sliced;
  // Leaves out the middle of the nine cells, so 8 cells of two triangles remain.
  img->fillCenter = false;
  img->SetVerticesDirty();
  app.Step(0.016f);
  EXPECT_EQ(img->mesh().triangleCount(), 16) << "eight border cells";
  img->SetColor({1, 0, 0, 0.5f});
  app.Step(0.016f);
  EXPECT_EQ(img->mesh().vertices()[0].color, glm::u8vec4(255, 0, 0, 128));

  // Tiled repeats a 16 x 16 sprite over 100 x 20: 7 x 2 tiles, the last
  // column and row cut (their uvs end inside the sprite).
  auto sprite = std::make_shared<Sprite>("tile", Rect{0, 0, 16, 16});
  img->SetSprite(sprite.get());
  img->type = ImageType::Tiled;
  img->fillCenter = true;
  img->SetVerticesDirty();
  app.Step(0.016f);
  EXPECT_EQ(img->mesh().triangleCount(), 2 * 7 * 2);
  // A reference into the mesh, used only before the next step rebuilds it.
  const UIVertex& corner = img->mesh().vertices().back();
  EXPECT_EQ(glm::vec2(corner.position), glm::vec2(50, 6));  // the last tile: x 46..50, y 6..10
  EXPECT_FLOAT_EQ(corner.uv.x, 4.0f / 16);
  // Tiles take four vertices each and run row by row from the bottom, so 4 * 7 + 1 is the top left
  // corner of the second row's first tile, cut at 4 of 16 pixels.
  EXPECT_FLOAT_EQ(img->mesh().vertices()[4 * 7 + 1].uv.y, 4.0f / 16);
  img->SetSprite(nullptr);
  // A new size, of the rectangle or of one it stretches with, builds the
  // mesh again (a slider's fill moves its anchors).
  img->type = ImageType::Simple;
  img->SetVerticesDirty();
  UIRect* fill = Box("Fill", r, 0, 0, 0, 0);
  // Both horizontal anchors sit on the parent's left edge, so the fill has no width until its
  // right anchor moves: at 0.5 it is 50 wide and its right edge is at 25.
  fill->SetAnchorMin({0, 0});
  fill->SetAnchorMax({0, 1});
  auto* fillImg = fill->gameObject()->GetComponent<Image>();
  app.Step(0.016f);
  EXPECT_EQ(fillImg->mesh().vertices()[2].position.x, 0.0f);
  fill->SetAnchorMax({0.5f, 1});
  app.Step(0.016f);
  EXPECT_EQ(fillImg->mesh().vertices()[2].position.x, 25.0f);
  // Only the parent is resized; the fill, still anchored from 0 to 0.5, must become 100 wide and
  // rebuild too.
  r->SetSizeDelta({200, 20});
  app.Step(0.016f);
  EXPECT_EQ(img->mesh().vertices()[2].position, glm::vec3(100, 10, 0));
  EXPECT_EQ(fillImg->mesh().vertices()[2].position.x, 50.0f);

  auto* label = GameObject::Create("Label", root)->AddComponent<Text>();
  label->text = "a<b>bc</b>d\xc3\xa9";
  // Tags do not count, and the two bytes \xc3\xa9 are one UTF-8 character: a, b, c, d and that
  // one.
  EXPECT_EQ(label->characterCount(), 5);
  label->maxVisibleCharacters = 2;
  EXPECT_EQ(label->visibleText(), "a<b>b");
}

TEST_F(UITest, TemplatesHoldUIAndCopiesKeepItWorking) {
  // The JSON names component types, so they must be registered before BuildObject meets them.
  RegisterUIComponents();
  const char* json = R"({"name": "Dialog", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [300, 200], "anchoredPosition": [0, 50]}},
      {"type": "Image", "fields": {"color": [1, 1, 1, 0.5]}},
      {"type": "CanvasGroup", "fields": {"alpha": 0.5}}],
    "children": [{"name": "Ok", "components": [
      {"type": "UIRect", "fields": {"anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0],
                                    "sizeDelta": [80, 30], "anchoredPosition": [-10, 10]}},
      {"type": "Image"}, {"type": "Button", "fields": {"targetGraphic": "Dialog/Ok"}}]}]})";
  auto tpl = BuildObject(boost::json::parse(json));
  GameObject* dialog = Instantiate(*tpl, root);
  ASSERT_NE(dialog, nullptr);
  auto* ok = dialog->transform()->Find("Ok");
  ASSERT_NE(ok, nullptr);
  auto* okRect = dynamic_cast<UIRect*>(ok);
  ASSERT_NE(okRect, nullptr);
  EXPECT_EQ(okRect->anchoredPosition(), glm::vec2(-10, 10));
  // The parent's lower right corner is (150, -100) from its centre; adding the anchored (-10, 10)
  // gives (140, -90).
  EXPECT_EQ(glm::vec2(okRect->localPosition()), glm::vec2(140, -90));
  auto* button = ok->GetComponent<Button>();
  EXPECT_EQ(button->targetGraphic.get(), ok->GetComponent<Image>()) << "reference into the copy";
  int clicks = 0;
  button->onClick.Add([&] { ++clicks; });
  // The button's centre: (140 - 40, 50 - 90 + 15) from the canvas centre.
  events().PointerDown(At(100, -25));
  events().PointerUp(At(100, -25));
  EXPECT_EQ(clicks, 1);
  // The CanvasGroup's alpha is not multiplied into the image's own colour.
  EXPECT_FLOAT_EQ(dialog->GetComponent<Image>()->color.a, 0.5f);
}

// A sliced image's edges are the sprite's border in pixels, scaled by the
// canvas's reference pixels per unit over the sprite's, and divided by the
// image's multiplier; a sprite without a border slices nothing.
TEST_F(UITest, SlicedEdgesFollowTheSpritesPixelsPerUnit) {
  auto* scaler = canvasObject->AddComponent<CanvasScaler>();
  UIRect* r = Box("Frame", root, 0, 0, 200, 100);
  auto* img = r->gameObject()->GetComponent<Image>();
  img->type = ImageType::Sliced;
  // The edge is border * referencePpu / spritePpu / multiplier, for example 8 * 50 / 100 / 1 = 4.
  // The last case gives 800 a side, more than the box holds, so each side gets half of its 200.
  struct Case {
    float spritePpu, referencePpu, multiplier;
    glm::vec4 border;
    float edge;  // the left column's width; 0: drawn simple
  } cases[] = {
      {100, 100, 1, {8, 8, 8, 8}, 8},   {200, 100, 1, {8, 8, 8, 8}, 4}, {100, 50, 1, {8, 8, 8, 8}, 4},
      {50, 100, 1, {8, 8, 8, 8}, 16},   {100, 100, 4, {8, 8, 8, 8}, 2}, {100, 100, 1, {0, 0, 0, 0}, 0},
      {100, 100, 0.01f, {8, 8, 8, 8}, 100},  // edges wider than the box share it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spritePpu + c.referencePpu * 10 + c.multiplier);
    auto sprite = std::make_shared<Sprite>("s", Rect{0, 0, 64, 64});
    sprite->SetBorder(c.border);
    sprite->SetPixelsPerUnit(c.spritePpu);
    scaler->referencePixelsPerUnit = c.referencePpu;
    img->SetSprite(sprite.get());
    img->pixelsPerUnitMultiplier = c.multiplier;
    img->SetVerticesDirty();
    app.Step(0.016f);
    if (c.edge == 0) {
      EXPECT_EQ(img->mesh().vertexCount(), 4);
      continue;
    }
    // When the edges share the box, the middle and side cells have no area left, which leaves 4 *
    // 2 = 8 triangles.
    EXPECT_EQ(img->mesh().triangleCount(), c.edge < 50 ? 18 : 8) << "nine cells, or the four corners sharing the box";
    EXPECT_FLOAT_EQ(img->mesh().vertices()[2].position.x, -100 + c.edge);
    // Scaling changes the edge's width on screen but not the part of the sprite it shows: 8 of 64
    // pixels.
    EXPECT_FLOAT_EQ(img->mesh().vertices()[2].uv.x, 8.0f / 64) << "the edge shows the border's pixels";
  }
  // The borders on one axis may not add up to more than the sprite: 10 + 10 exceeds 16. Negative
  // borders and a zero pixels-per-unit are refused too.
  EXPECT_THROW(Sprite("s", Rect{0, 0, 16, 16}).SetBorder({10, 0, 10, 0}), ArgumentError);
  EXPECT_THROW(Sprite("s", Rect{0, 0, 16, 16}).SetBorder({-1, 0, 0, 0}), ArgumentError);
  EXPECT_THROW(Sprite("s", Rect{0, 0, 16, 16}).SetPixelsPerUnit(0), ArgumentError);
}

}  // namespace
}  // namespace engine
