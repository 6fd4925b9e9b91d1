/*
 * Tests a popup that glides to a screen edge when dropped, a mask with a hole over a target, and a
 * frame of four rectangles around a hole. The popup is driven by calling its drag handlers and
 * stepping frames. The mask is checked both by its mesh and by pointer events sent through the
 * event system, since the hole must be open to the eye and to clicks alike. Canvas and screen are
 * both 1000 x 1000 in the first two tests, so sizes can be compared directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/transform.h"
#include "engine/io/screen.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_util.h"
#include "host/ui/popup_mask.h"
#include "lua/lua.h"
#include "ui_fixture.h"

namespace ostrel::testing {
namespace {

class PopupMaskTest : public UIFixture {
 protected:
  engine::UIRect* Canvas() { return UIMananger::instance().uiroot(); }
  // Without a parent the rectangle goes on the root canvas. `at` is its anchored position there.
  engine::UIRect* Rect(const char* name, glm::vec2 size, glm::vec2 at, engine::Transform* parent = nullptr) {
    auto* go = engine::GameObject::Create(name, parent ? parent : Canvas());
    auto* r = go->AddComponent<engine::UIRect>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(at);
    return r;
  }
};

TEST_F(PopupMaskTest, PopupSnapsToTheNearestEdgeAndGlides) {
  struct Case {
    glm::vec2 drop, target;
  };
  // Canvas 1000 x 1000 (the root canvas follows the screen), popup 100 x 100 (half size 50).
  engine::Screen::SetResolution(1000, 1000);
  // The canvas reaches 500 from its centre and the popup's half size is 50, so its centre comes to
  // rest at 450. The drop at (-400, 100) is 100 from the left edge and 400 from the top, so it
  // goes left. The drop at (480, -490) is 10 from the bottom and 20 from the right, so it goes
  // down, and x is held at 450.
  const Case cases[] = {
      {{-400, 100}, {-450, 100}},   // near the left edge: its height kept
      {{100, 420}, {100, 450}},     // near the top
      {{0, 0}, {0, 450}},           // the centre: ties go to the top or bottom
      {{480, -490}, {450, -450}},   // a corner: the bottom, x held inside the screen
      {{-600, 0}, {-450, 0}},       // dropped past the edge
  };
  engine::UIRect* r = Rect("Popup", {100, 100}, {0, 0});
  auto* group = r->gameObject()->AddComponent<engine::CanvasGroup>();
  auto* popup = r->gameObject()->AddComponent<gameplay::Popup>();
  popup->isChangeCanvasAlpha = true;
  // The frame must run before the first drag, because the edge positions depend on the half size.
  Step(0.05f);  // Start: the half size
  EXPECT_EQ(popup->halfSize, glm::vec2(50, 50));
  engine::PointerEvent e;
  for (const Case& c : cases) {
    popup->OnBeginDrag(e);
    // Placed by hand between the start and end of the drag, in place of real pointer moves.
    r->SetLocalPosition(glm::vec3(c.drop, 0));
    popup->OnPointerClick(e);
    // The case before left the popup dimmed at 0.5, so by now it must be fully visible again.
    EXPECT_EQ(group->alpha, 1.0f);
    popup->OnEndDrag(e);
    EXPECT_EQ(popup->glideTarget(), glm::vec3(c.target, 0)) << c.drop.x << "," << c.drop.y;
    // Five frames of 0.05 s are enough for the glide from each of the drops.
    Step(0.05f, 5);  // a quarter second
    EXPECT_NEAR(r->localPosition().x, c.target.x, 1e-3);
    EXPECT_NEAR(r->localPosition().y, c.target.y, 1e-3);
    EXPECT_EQ(group->alpha, 1.0f) << "dims one frame after arriving";
    Step(0.05f);
    EXPECT_EQ(group->alpha, 0.5f);
    EXPECT_FALSE(popup->isGliding());
  }
  popup->Hide();
  // Hiding also ends interaction, since a group at alpha 0 could otherwise still take input.
  EXPECT_FALSE(group->interactable);
  EXPECT_EQ(group->alpha, 0.0f);
}

// Relies on four vertices per quad with the first and third at opposite corners, and on sides
// parallel to the axes. The absolute value makes the order of the corners irrelevant.
double QuadArea(const engine::MeshBuilder& m, int quad) {
  const auto& v = m.vertices();
  glm::vec3 a = v[std::size_t(quad * 4)].position, b = v[std::size_t(quad * 4 + 2)].position;
  return std::abs((b.x - a.x) * (b.y - a.y));
}

TEST_F(PopupMaskTest, MaskMeshHoleAndClickThrough) {
  engine::Screen::SetResolution(1000, 1000);
  auto* targetRect = Rect("Target", {100, 50}, {200, 100});
  auto* button = targetRect->gameObject()->AddComponent<engine::Button>();
  targetRect->gameObject()->AddComponent<engine::Image>();
  auto* maskGo = engine::GameObject::Create("Mask", Canvas());
  auto* maskRect = maskGo->AddComponent<engine::UIRect>();
  maskRect->SetSizeDelta({1000, 1000});
  auto* mask = maskGo->AddComponent<gameplay::UIMask>();
  mask->targetRectTransform = targetRect;
  std::vector<bool> reports;
  mask->clickEventFun = [&reports](bool inside) { reports.push_back(inside); };
  Step();
  ASSERT_TRUE(mask->isValid());
  const auto& mesh = mask->mesh();
  // Four quads of four vertices and two triangles each, one band for each side of the hole.
  ASSERT_EQ(mesh.vertexCount(), 16);
  EXPECT_EQ(mesh.triangleCount(), 8);
  double area = 0;
  for (int q = 0; q < 4; ++q) area += QuadArea(mesh, q);
  // 1,000,000 - 5,000 = 995,000. A gap between bands would lower the sum and an overlap would
  // raise it.
  EXPECT_NEAR(area, 1000.0 * 1000.0 - 100.0 * 50.0, 1e-3) << "four bands: the screen less the hole";

  // A click inside the hole reaches the target; one outside is caught.
  int clicks = 0;
  button->onClick.Add([&clicks] { ++clicks; });
  const glm::vec2 inside = engine::RectUtil::WorldToScreenPoint(nullptr, targetRect->position());
  auto& events = engine::EventSystem::current();
  events.PointerDown(inside);
  events.PointerUp(inside);
  EXPECT_EQ(clicks, 1);
  // Stops the test here if nothing was reported, as back() on an empty vector is undefined.
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(reports.back());
  // The target covers x 150 to 250 on the canvas, so 200 further right, at 400, is outside the
  // hole.
  events.PointerDown(inside + glm::vec2(200, 0));
  events.PointerUp(inside + glm::vec2(200, 0));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(reports.back());

  // The target away: no mesh and every click through; back: the hole again at once.
  targetRect->gameObject()->SetActive(false);
  // Refresh applies the target's new state at once, so no frame is needed before the mesh is
  // checked.
  mask->Refresh();
  EXPECT_EQ(mask->mesh().vertexCount(), 0);
  // False means the mask does not take the pointer at this point, so a missing target cannot leave
  // the screen blocked.
  EXPECT_FALSE(mask->IsRaycastLocationValid(inside, nullptr));
  targetRect->gameObject()->SetActive(true);
  mask->Refresh();
  EXPECT_EQ(mask->mesh().vertexCount(), 16);

  // Scripts set the target and listen.
  lua::LuaEnv env;
  env.SetGlobal("mask", static_cast<gameplay::UIMask*>(mask));
  env.DoString(R"(
    hits = 0
    mask:SetClickEventFun(function(inside) if inside then hits = hits + 1 end end)
    valid = mask.isValid and mask.target ~= nil
  )");
  events.PointerDown(inside);
  events.PointerUp(inside);
  EXPECT_TRUE(env.Eval<bool>("return valid"));
  // At least one, because the test does not fix how many times a single click is reported.
  EXPECT_GE(env.Eval<int>("return hits"), 1);
}

TEST_F(PopupMaskTest, MaskHoleAdjust) {
  struct Case {
    glm::vec2 at;
    // Expected widths of the side masks, then the lower edge of the upper mask measured from the
    // frame's top and the upper edge of the lower mask measured from its bottom.
    float left, right, upBottom, downTop;
  };
  // Frame 800 x 600, hole 100 x 50.
  const Case cases[] = {
      {{0, 0}, 350, 350, -275, 275},
      {{100, 50}, 450, 250, -225, 325},
  };
  for (const Case& c : cases) {
    engine::UIRect* frame = Rect("Frame", {800, 600}, {0, 0});
    engine::UIRect* hole = Rect("Hole", {100, 50}, {0, 0}, frame);
    auto* mh = frame->gameObject()->AddComponent<MaskHole>();
    mh->outFrame = frame;
    mh->hole = hole;
    mh->maskLeft = Rect("L", {0, 0}, {0, 0});
    mh->maskRight = Rect("R", {0, 0}, {0, 0});
    mh->maskUp = Rect("U", {0, 0}, {0, 0});
    mh->maskDown = Rect("D", {0, 0}, {0, 0});
    // Runs while the hole is still centred; the masks must follow its later move through Adjust
    // alone.
    mh->InitMask();
    hole->SetAnchoredPosition(c.at);
    mh->Adjust();
    EXPECT_FLOAT_EQ(mh->maskLeft->rect().width, c.left);
    EXPECT_FLOAT_EQ(mh->maskRight->rect().width, c.right);
    // The side masks are only as tall as the hole, so they do not overlap the masks above and
    // below.
    EXPECT_FLOAT_EQ(mh->maskLeft->rect().height, 50);
    EXPECT_FLOAT_EQ(mh->maskUp->offsetMin().y, c.upBottom);
    EXPECT_FLOAT_EQ(mh->maskDown->offsetMax().y, c.downTop);
    // The masks were created on the root canvas and have been moved under the frame, whose edges
    // their offsets refer to.
    EXPECT_EQ(mh->maskLeft->parent(), frame);
    mh->PrintInfo();
  }
}

}  // namespace
}  // namespace ostrel::testing
