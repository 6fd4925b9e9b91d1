/*
 * Checks the layout arithmetic of UI rectangles against numbers worked out by hand, then the
 * canvas, scaler and camera conversions built around it. A rectangle is described by anchors
 * (fractions of the parent), a pivot, an anchored position and a size delta; its size and local
 * position follow from these and from the parent's size. Most tests set one side of that relation
 * and read the other, often again after the parent has changed. The expected numbers depend on a
 * 1000 x 800 screen and on parents with a centred pivot.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/runtime/application.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_util.h"
#include "tests/engine/ui/ui_fixture.h"
#include "engine/ui/ui_rect.h"

namespace engine {
namespace {

using testing::UITest;

// Compares with a tolerance of 0.001; the label tells which of a test's many checks failed.
void ExpectVec(glm::vec2 got, glm::vec2 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
}

struct RectCase {
  const char* name;
  // The inputs. Size is the anchor span times the parent size plus sizeDelta: anchors 0 to 1 with
  // a delta of -20 in a parent 400 wide give 380. When the anchors coincide the span is zero and
  // sizeDelta is the size itself.
  glm::vec2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
  // Hand-computed in a 400 x 300 parent with its pivot at the centre.
  glm::vec2 size, local, offsetMin, offsetMax;
  // After the parent grows to 800 x 600.
  glm::vec2 localAfter, sizeAfter;
};

// Take the last case: its anchor is the parent's corner at (200, 150), so the local position is
// (190, 140). The offsets are the edges measured from the anchors: x runs from -10 - 0.25 * 40 =
// -20 to -10 + 0.75 * 40 = 20. In the larger parent the corner moves to (400, 300) and the
// position to (390, 290).
const RectCase kCases[] = {
    {"pinned centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 20}, {100, 50},
     {100, 50}, {10, 20}, {-40, -5}, {60, 45}, {10, 20}, {100, 50}},
    {"stretched both ways", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -10},
     {380, 290}, {0, 0}, {10, 5}, {-10, -5}, {0, 0}, {780, 590}},
    {"pinned top left, pivot top left", {0, 1}, {0, 1}, {0, 1}, {5, -5}, {50, 40},
     {50, 40}, {-195, 145}, {5, -45}, {55, -5}, {-395, 295}, {50, 40}},
    {"stretched along the bottom", {0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {-40, 30},
     {360, 30}, {0, -140}, {20, 10}, {-20, 40}, {0, -290}, {760, 30}},
    {"pinned top right, pivot off centre", {1, 1}, {1, 1}, {0.25f, 0.75f}, {-10, -10}, {40, 20},
     {40, 20}, {190, 140}, {-20, -25}, {20, -5}, {390, 290}, {40, 20}},
};

TEST_F(UITest, RectMathsMatchHandComputedCases) {
  for (const RectCase& c : kCases) {
    SCOPED_TRACE(c.name);
    UIRect* parent = Box("Parent", root, 0, 0, 400, 300, false);
    GameObject* go = GameObject::Create("Child", parent);
    auto* rt = go->AddComponent<UIRect>();
    rt->SetAnchorMin(c.anchorMin);
    rt->SetAnchorMax(c.anchorMax);
    rt->SetPivot(c.pivot);
    rt->SetSizeDelta(c.sizeDelta);
    rt->SetAnchoredPosition(c.anchored);
    ExpectVec(rt->size(), c.size, "size");
    ExpectVec(glm::vec2(rt->localPosition()), c.local, "local position");
    ExpectVec(rt->offsetMin(), c.offsetMin, "offsetMin");
    ExpectVec(rt->offsetMax(), c.offsetMax, "offsetMax");
    const Rect2D r = rt->rect();
    // The rectangle is expressed in its own space with the pivot at the origin, so its lower
    // corner is minus the pivot share of the size.
    ExpectVec(r.min(), -c.pivot * c.size, "rect min");
    ExpectVec(r.size(), c.size, "rect size");

    // Only the parent changes. The anchored position and size delta are what is kept, while local
    // position and size are derived anew.
    parent->SetSizeDelta({800, 600});
    ExpectVec(rt->anchoredPosition(), c.anchored, "anchored position kept");
    ExpectVec(glm::vec2(rt->localPosition()), c.localAfter, "local after resize");
    ExpectVec(rt->size(), c.sizeAfter, "size after resize");
    Object::DestroyImmediate(parent->gameObject());
  }
}

TEST_F(UITest, OffsetAndSizeSettersMoveOnlyTheEdgeAsked) {
  UIRect* parent = Box("Parent", root, 0, 0, 400, 300, false);
  UIRect* a = Box("A", parent, 10, 20, 100, 50, false);
  // A starts with edges -40 and 60 in x. Moving the left one to -60 makes the width 120 and puts
  // the centre at 0, so both the size delta and the anchored position change to keep the right
  // edge at 60.
  a->SetOffsetMin({-60, -5});  // left edge 20 further left
  ExpectVec(a->sizeDelta(), {120, 50}, "sizeDelta");
  ExpectVec(a->anchoredPosition(), {0, 20}, "AP");
  ExpectVec(a->offsetMax(), {60, 45}, "other edge kept");

  UIRect* b = Box("B", parent, 10, 20, 100, 50, false);
  b->SetOffsetMax({80, 45});
  ExpectVec(b->sizeDelta(), {120, 50}, "sizeDelta");
  ExpectVec(b->anchoredPosition(), {20, 20}, "AP");
  ExpectVec(b->offsetMin(), {-40, -5}, "other edge kept");

  UIRect* c = Box("C", parent, 0, 0, 0, 0, false);
  c->SetAnchorMin({0, 0});
  c->SetAnchorMax({1, 1});
  // The anchors already span 400, so a width of 100 needs a size delta of -300. The vertical axis
  // is left alone and still fills 300.
  c->SetSizeWithCurrentAnchors(UIRect::Axis::Horizontal, 100);
  EXPECT_FLOAT_EQ(c->sizeDelta().x, -300);
  EXPECT_FLOAT_EQ(c->size().x, 100);
  EXPECT_FLOAT_EQ(c->size().y, 300);
}

TEST_F(UITest, NestedStretchedRectsFollowEveryResize) {
  UIRect* parent = Box("Parent", root, 0, 0, 400, 300, false);
  UIRect* mid = Box("Mid", parent, 0, 0, -20, -10, false);
  // Changing the anchors leaves the size delta as it was, so -20 and -10 turn from a size into
  // insets.
  mid->SetAnchorMin({0, 0});
  mid->SetAnchorMax({1, 1});
  UIRect* leaf = Box("Leaf", mid, 0, 0, 10, 10, false);
  leaf->SetAnchorMin({1, 1});
  leaf->SetAnchorMax({1, 1});
  ExpectVec(glm::vec2(leaf->localPosition()), {190, 145}, "leaf at mid's corner");
  // The change has to pass through two levels: mid becomes 180 x 90, and the leaf, pinned to mid's
  // upper right corner, moves to half of that.
  parent->SetSizeDelta({200, 100});
  ExpectVec(mid->size(), {180, 90}, "mid");
  ExpectVec(glm::vec2(leaf->localPosition()), {90, 45}, "leaf follows");
  ExpectVec(leaf->anchoredPosition(), {0, 0}, "leaf AP kept");
}

TEST_F(UITest, MovingThroughTheTransformSetsTheAnchoredPosition) {
  UIRect* parent = Box("Parent", root, 0, 0, 400, 300, false);
  UIRect* a = Box("A", parent, 0, 0, 50, 40, false);
  a->SetAnchorMin({0, 1});
  a->SetAnchorMax({0, 1});
  // The anchor is the parent's top left at (-200, 150), so a local position of (-100, 100) is
  // (100, -50) from it. The z value passes through unchanged.
  a->SetLocalPosition({-100, 100, 7});
  ExpectVec(a->anchoredPosition(), {100, -50}, "from local");
  EXPECT_FLOAT_EQ(a->anchoredPosition3D().z, 7);
  a->SetPosition(a->position() + glm::vec3(10, 0, 0));
  ExpectVec(a->anchoredPosition(), {110, -50}, "from world");

  // Reparenting without keeping the world position keeps the anchored one.
  UIRect* other = Box("Other", root, 0, 0, 100, 100, false);
  a->SetParent(other, false);
  ExpectVec(a->anchoredPosition(), {110, -50}, "kept");
  // The top left of the 100 x 100 parent is (-50, 50); adding (110, -50) gives (60, 0).
  ExpectVec(glm::vec2(a->localPosition()), {60, 0}, "re-derived in the new parent");
}

TEST_F(UITest, RootCanvasCoversTheScreenInPixels) {
  canvas->scaleFactor = 2;
  canvas->UpdateRootRect();
  // The 1000 x 800 screen divided by a scale of 2.
  ExpectVec(root->size(), {500, 400}, "canvas size = screen / scale");
  GameObject* go = GameObject::Create("Corner", root);
  auto* rt = go->AddComponent<UIRect>();
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetSizeDelta({10, 10});
  auto corners = rt->GetWorldCorners();
  ExpectVec(glm::vec2(corners[0]), {0, 0}, "lower left at the screen's");
  ExpectVec(glm::vec2(corners[2]), {20, 20}, "upper right, scaled");
  EXPECT_TRUE(RectUtil::RectangleContainsScreenPoint(*rt, {19, 1}, nullptr));
  EXPECT_FALSE(RectUtil::RectangleContainsScreenPoint(*rt, {21, 1}, nullptr));
  glm::vec2 local;
  // The result is in canvas units from the rectangle's pivot, here its lower left corner, so
  // pixels are halved.
  ASSERT_TRUE(RectUtil::ScreenPointToLocalPointInRectangle(*rt, {10, 4}, nullptr, local));
  ExpectVec(local, {5, 2}, "screen to local");

  Screen::SetResolution(600, 400);
  // The canvas picks up the new resolution during the step, keeping its scale of 2.
  app.Step(0.016f);
  ExpectVec(root->size(), {300, 200}, "follows the screen each frame");
  corners = rt->GetWorldCorners();
  ExpectVec(glm::vec2(corners[0]), {0, 0}, "still at the corner");
}

TEST_F(UITest, CanvasScalerMatchesWidthOrHeight) {
  CanvasScaler s;
  s.uiScaleMode = ScaleMode::ScaleWithScreenSize;
  s.referenceResolution = {500, 1000};
  s.matchWidthOrHeight = 0;
  // The width ratio is 1000 / 500 = 2 and the height ratio 800 / 1000 = 0.8; match 0 takes the
  // first and match 1 the second.
  EXPECT_FLOAT_EQ(s.ComputeScaleFactor({1000, 800}, 96), 2.0f);
  s.matchWidthOrHeight = 1;
  EXPECT_FLOAT_EQ(s.ComputeScaleFactor({1000, 800}, 96), 0.8f);
  s.matchWidthOrHeight = 0.5f;
  // Halfway is the geometric mean, the root of 2 * 0.8, and not the average of 1.4.
  EXPECT_NEAR(s.ComputeScaleFactor({1000, 800}, 96), std::sqrt(1.6f), 1e-5f);
  s.screenMatchMode = ScreenMatchMode::Expand;
  // Expand takes the smaller of the two ratios and ignores the match value still set to 0.5.
  EXPECT_FLOAT_EQ(s.ComputeScaleFactor({1000, 800}, 96), 0.8f);
}

TEST_F(UITest, CameraConvertsBetweenWorldScreenAndRays) {
  GameObject* go = GameObject::Create("Camera");
  auto* cam = go->AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), cam);
  go->transform()->SetPosition({0, 0, -10});
  // 90 degrees: at distance d the half height is d.
  cam->fieldOfView = 90;
  glm::vec3 s = cam->WorldToScreenPoint({0, 0, 0});
  ExpectVec(glm::vec2(s), {500, 400}, "centre");
  // The z of a screen point is the distance in front of the camera, and ScreenToWorldPoint below
  // takes it in the same sense.
  EXPECT_FLOAT_EQ(s.z, 10);
  s = cam->WorldToScreenPoint({0, 10, 0});
  ExpectVec(glm::vec2(s), {500, 800}, "top edge");
  glm::vec3 w = cam->ScreenToWorldPoint({1000, 400, 10});
  EXPECT_NEAR(w.x, 12.5f, 1e-4f);  // aspect 1.25
  Ray ray = cam->ScreenPointToRay({500, 800});
  // The top edge lies 45 degrees above the view axis, so the unit direction has a y of sqrt(0.5).
  EXPECT_NEAR(ray.direction.y, std::sqrt(0.5f), 1e-5f);
  cam->orthographic = true;
  cam->orthographicSize = 4;
  // The orthographic size is the half height, so y = 4 meets the top edge at whatever depth.
  ExpectVec(glm::vec2(cam->WorldToScreenPoint({0, 4, 3})), {500, 800}, "orthographic top");
}

}  // namespace
}  // namespace engine
