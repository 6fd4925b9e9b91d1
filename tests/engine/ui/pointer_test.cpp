/*
 * Sends pointer and key input into the UI event system and checks who receives what, in which
 * order. Small handler components append "object:event" lines to one shared log, which is cleared
 * before each test; widget tests count callbacks or read values instead. Boxes are placed relative
 * to their parent's centre, and At turns canvas coordinates into the screen points that the event
 * system takes, so expected hits can be read off the box sizes. The tests go from bubbling,
 * dragging and raycast order to buttons, toggles, sliders, polled input and canvases seen through
 * a camera.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "engine/ui/rect_util.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine {
namespace {

using testing::UITest;

// One list for the whole file, since the handler components have no link to the running test. It
// outlives each test, so SetUp has to empty it.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// Logs "object:event" for every pointer event it gets.
class Recorder : public Component,
                 public PointerDownHandler,
                 public PointerUpHandler,
                 public PointerClickHandler,
                 public BeginDragHandler,
                 public DragHandler,
                 public EndDragHandler,
                 public DropHandler,
                 public ScrollHandler {
 public:
  void OnPointerDown(PointerEvent&) override { Note("down"); }
  void OnPointerUp(PointerEvent&) override { Note("up"); }
  void OnPointerClick(PointerEvent&) override { Note("click"); }
  void OnBeginDrag(PointerEvent& e) override {
    Note("beginDrag");
    if (onBeginDrag) onBeginDrag(e);
  }
  void OnDrag(PointerEvent&) override { Note("drag"); }
  void OnEndDrag(PointerEvent&) override { Note("endDrag"); }
  void OnDrop(PointerEvent&) override { Note("drop"); }
  void OnScroll(PointerEvent&) override { Note("scroll"); }
  // Lets a test change the scene in the middle of a dispatch; left empty, it is skipped.
  std::function<void(PointerEvent&)> onBeginDrag;

 private:
  void Note(const char* what) { Log().push_back(gameObject()->name() + ":" + what); }
};

// Handles presses and clicks only.
class Pressable : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
 public:
  void OnPointerDown(PointerEvent&) override { Log().push_back(gameObject()->name() + ":down"); }
  void OnPointerUp(PointerEvent&) override { Log().push_back(gameObject()->name() + ":up"); }
  void OnPointerClick(PointerEvent&) override { Log().push_back(gameObject()->name() + ":click"); }
};

// Kept apart from the press and drag handlers, so tests without this component see no enter or
// exit lines although their pointer moves too.
class Hover : public Component, public PointerEnterHandler, public PointerExitHandler {
 public:
  void OnPointerEnter(PointerEvent&) override { Log().push_back(gameObject()->name() + ":enter"); }
  void OnPointerExit(PointerEvent&) override { Log().push_back(gameObject()->name() + ":exit"); }
};

class PointerTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    Log().clear();
  }
  // Press and release at one point with no move between, so no drag can start.
  void Click(glm::vec2 p) {
    events().PointerDown(p);
    events().PointerUp(p);
  }
  using Strings = std::vector<std::string>;
};

TEST_F(PointerTest, EventsBubbleToTheFirstHandlerAndReachEveryHandlerThere) {
  UIRect* panel = Box("Panel", root, 0, 0, 400, 400);
  panel->gameObject()->AddComponent<Pressable>();
  panel->gameObject()->AddComponent<Pressable>();
  Box("Icon", panel, 0, 0, 50, 50);  // an image without handlers
  // The icon is hit but handles nothing, so the events go up to the panel. Both of its handlers
  // get one event before the next event is sent.
  Click(At(10, 10));
  EXPECT_EQ(Log(), (Strings{"Panel:down", "Panel:down", "Panel:up", "Panel:up", "Panel:click", "Panel:click"}));

  // A press elsewhere and a release over the icon is no click.
  Log().clear();
  UIRect* other = Box("Other", root, 300, 0, 100, 100);
  other->gameObject()->AddComponent<Pressable>();
  // Other spans 250 to 350, clear of the panel, which ends at 200. The release goes to the object
  // that was pressed, not to the one under the pointer, and neither gets a click because the two
  // differ.
  events().PointerDown(At(300, 0));
  events().PointerUp(At(0, 0));
  EXPECT_EQ(Log(), (Strings{"Other:down", "Other:up"}));
}

TEST_F(PointerTest, ReleaseOrderIsUpClickDropEndDrag) {
  UIRect* item = Box("Item", root, 0, 0, 200, 200);
  item->gameObject()->AddComponent<Recorder>();
  events().PointerDown(At(0, 0));
  // A move of 5 is enough to start a drag with the default threshold. Item is both the pressed and
  // the dragged object and is still under the pointer at release, so it keeps its click and even
  // receives its own drop.
  events().PointerMove(At(5, 0));
  events().PointerUp(At(5, 0));
  EXPECT_EQ(Log(), (Strings{"Item:down", "Item:beginDrag", "Item:drag", "Item:up", "Item:click", "Item:drop",
                            "Item:endDrag"}));
}

TEST_F(PointerTest, DragThresholdAndAPressTargetLosingItsClickToADrag) {
  events().dragThreshold = 10;
  UIRect* list = Box("List", root, 0, 0, 600, 600);
  auto* rec = list->gameObject()->AddComponent<Recorder>();
  (void)rec;
  UIRect* button = Box("Button", list, 0, 0, 100, 100);
  button->gameObject()->AddComponent<Pressable>();
  UIRect* target = Box("Target", root, 250, 0, 50, 50);
  // Only a drop handler, so it takes the drop but not the drag.
  struct DropOnly : Component, DropHandler {
    void OnDrop(PointerEvent&) override { Log().push_back(gameObject()->name() + ":drop"); }
  };
  target->gameObject()->AddComponent<DropOnly>();

  events().PointerDown(At(0, 0));
  events().PointerMove(At(6, 0));  // under the threshold: nothing
  EXPECT_EQ(Log(), (Strings{"Button:down"}));
  // Button has no drag handler, so the drag goes to List above it. Because the dragged object is
  // not the pressed one, Button gets its up right away, between List's beginDrag and drag, and no
  // click on release.
  events().PointerMove(At(250, 0));
  // Target lies over List as the later sibling, so it is the one hit and takes the drop, while
  // endDrag goes to List, which was being dragged.
  events().PointerUp(At(250, 0));
  EXPECT_EQ(Log(), (Strings{"Button:down", "List:beginDrag", "Button:up", "List:drag", "Target:drop", "List:endDrag"}));
}

TEST_F(PointerTest, RaycastsSkipGroupsThatDoNotBlockAndPointsOutsideMasks) {
  UIRect* back = Box("Back", root, 0, 0, 500, 500);
  UIRect* panel = Box("Panel", root, 0, 0, 400, 400);
  UIRect* front = Box("Front", panel, 0, 0, 100, 100);
  // Gives the name of the frontmost hit, or "none", so that a miss shows as a failed comparison
  // and front() is not called on an empty list.
  auto first = [&](glm::vec2 p) {
    auto hits = events().RaycastAll(p);
    return hits.empty() ? std::string("none") : hits.front().gameObject->name();
  };
  EXPECT_EQ(first(At(0, 0)), "Front");
  EXPECT_EQ(events().RaycastAll(At(0, 0)).size(), 3u);

  auto* group = panel->gameObject()->AddComponent<CanvasGroup>();
  // Takes out the panel and also Front, which sits below the panel and inherits the setting,
  // leaving only Back.
  group->blocksRaycasts = false;
  EXPECT_EQ(first(At(0, 0)), "Back");
  // A group below that ignores its parents decides for itself.
  auto* own = front->gameObject()->AddComponent<CanvasGroup>();
  own->ignoreParentGroups = true;
  EXPECT_EQ(first(At(0, 0)), "Front");
  // Both groups go back to blocking as before, so that the mask checks below start from the full
  // stack.
  group->blocksRaycasts = true;
  own->ignoreParentGroups = false;

  // The mask clips everything under it to its own rectangle.
  UIRect* masked = Box("Masked", root, 0, 0, 100, 100);
  masked->gameObject()->AddComponent<RectMask>();
  Box("Wide", masked, 0, 0, 800, 800);
  EXPECT_EQ(first(At(20, 0)), "Wide");
  // Wide is 800 across, but the mask ends at 50, so 150 falls through to the panel. At 240 the
  // panel has ended too, at 200, and Back, reaching 250, is hit.
  EXPECT_EQ(first(At(150, 0)), "Panel");
  EXPECT_EQ(first(At(240, 0)), "Back");
  // Inactive objects, disabled graphics and non-targets are not hit.
  back->gameObject()->GetComponent<Image>()->raycastTarget = false;
  EXPECT_EQ(first(At(240, 0)), "none");
  EXPECT_FALSE(events().IsPointerOverUI(At(240, 0)));
  masked->gameObject()->SetActive(false);
  EXPECT_EQ(first(At(0, 0)), "Front");
  front->gameObject()->SetActive(false);
  EXPECT_EQ(first(At(0, 0)), "Panel");
}

TEST_F(PointerTest, SortingOrderDecidesBetweenCanvasesThenDrawOrder) {
  Box("Low", root, 0, 0, 100, 100);
  GameObject* top = GameObject::Create("Top");
  auto* topCanvas = top->AddComponent<Canvas>();
  topCanvas->sortingOrder = 5;
  // The test body does not step the application, so the new canvas is given its rectangle by hand
  // before anything is placed in it or hit.
  topCanvas->UpdateRootRect();
  Box("High", top->transform(), 0, 0, 100, 100);
  auto first = [&] { return events().RaycastAll(At(0, 0)).front().gameObject->name(); };
  EXPECT_EQ(first(), "High");
  topCanvas->sortingOrder = -1;
  EXPECT_EQ(first(), "Low");
  // A nested canvas with its own order comes out on top of both.
  UIRect* holder = Box("Holder", top->transform(), 0, 0, 100, 100, false);
  auto* nested = holder->gameObject()->AddComponent<Canvas>();
  nested->overrideSorting = true;
  nested->sortingOrder = 10;
  Box("Popup", holder, 0, 0, 50, 50);
  EXPECT_EQ(first(), "Popup");
  // Without the override the nested canvas sorts with its root again, whose order is -1, so the
  // popup falls behind Low.
  nested->overrideSorting = false;
  EXPECT_EQ(first(), "Low");
  // Inside one canvas the later sibling is in front.
  topCanvas->sortingOrder = 0;
  // Takes the holder, the nested canvas and the popup with it; topCanvas and nested must not be
  // used after this.
  Object::DestroyImmediate(top);
  Box("Later", root, 0, 0, 100, 100);
  EXPECT_EQ(first(), "Later");
}

TEST_F(PointerTest, EnterAndExitFollowTheHoveredChain) {
  UIRect* panel = Box("Panel", root, 0, 0, 400, 200);
  panel->gameObject()->AddComponent<Hover>();
  UIRect* a = Box("A", panel, -100, 0, 100, 100);
  a->gameObject()->AddComponent<Hover>();
  UIRect* b = Box("B", panel, 100, 0, 100, 100);
  b->gameObject()->AddComponent<Hover>();
  events().PointerMove(At(-100, 0));
  // The innermost object is told first, then its parents.
  EXPECT_EQ(Log(), (Strings{"A:enter", "Panel:enter"}));
  Log().clear();
  events().PointerMove(At(100, 0));
  // Panel contains both A and B, so it stays hovered and gets neither an exit nor an enter.
  EXPECT_EQ(Log(), (Strings{"A:exit", "B:enter"}));
  Log().clear();
  events().PointerMove(At(450, 0));
  EXPECT_EQ(Log(), (Strings{"B:exit", "Panel:exit"}));
}

TEST_F(PointerTest, ReleaseRaycastSeesGroupsChangedDuringTheDrag) {
  UIRect* slot = Box("Slot", root, 200, 0, 100, 100);
  slot->gameObject()->AddComponent<Recorder>();
  UIRect* item = Box("Item", root, 0, 0, 100, 100);
  auto* rec = item->gameObject()->AddComponent<Recorder>();
  auto* group = item->gameObject()->AddComponent<CanvasGroup>();
  // The dragged item stops blocking raycasts so the slot below gets the drop.
  rec->onBeginDrag = [&](PointerEvent&) { group->blocksRaycasts = false; };
  events().PointerDown(At(0, 0));
  events().PointerMove(At(10, 0));
  // The handler only logs, so the test moves the item by hand to where the pointer will be.
  item->SetAnchoredPosition({200, 0});  // dragged over the slot
  events().PointerUp(At(200, 0));
  // The release moves the pointer first: one more drag.
  EXPECT_EQ(Log(), (Strings{"Item:down", "Item:beginDrag", "Item:drag", "Item:drag", "Item:up", "Slot:drop",
                            "Item:endDrag"}));
}

TEST_F(PointerTest, ButtonsClickOnlyWhenInteractableAndTogglesKeepOneOnInAGroup) {
  UIRect* r = Box("Button", root, 0, 0, 100, 100);
  auto* button = r->gameObject()->AddComponent<Button>();
  int clicks = 0;
  button->onClick.Add([&] { ++clicks; });
  Click(At(0, 0));
  EXPECT_EQ(clicks, 1);
  events().PointerDown(At(0, 0), PointerButton::Right);
  events().PointerUp(At(0, 0), PointerButton::Right);
  EXPECT_EQ(clicks, 1) << "secondary button";
  auto* group = root->gameObject()->AddComponent<CanvasGroup>();
  // The group sits on the canvas root, above the button, and still switches it off.
  group->interactable = false;
  EXPECT_FALSE(button->IsInteractable());
  Click(At(0, 0));
  EXPECT_EQ(clicks, 1);
  group->interactable = true;
  button->onClick.Add([] { throw std::runtime_error("handler fault"); });
  button->onClick.Add([&] { ++clicks; });
  Click(At(0, 0));
  // One click so far, plus one from each of the two counting handlers around the one that throws.
  EXPECT_EQ(clicks, 3) << "a throwing handler does not stop the others";

  GameObject* g = GameObject::Create("Group", root);
  auto* tg = g->AddComponent<ToggleGroup>();
  auto make = [&](const char* name, float x) {
    UIRect* t = Box(name, root, x, 200, 50, 50);
    auto* toggle = t->gameObject()->AddComponent<Toggle>();
    toggle->group = tg;
    // The group was assigned after the component was added, so disabling and enabling again is
    // what registers the toggle with it.
    toggle->SetEnabled(false);
    toggle->SetEnabled(true);  // joins the group
    return toggle;
  };
  Toggle* a = make("A", -100);
  Toggle* b = make("B", 100);
  std::vector<std::string> changes;
  a->onValueChanged.Add([&](bool on) { changes.push_back(on ? "A on" : "A off"); });
  b->onValueChanged.Add([&](bool on) { changes.push_back(on ? "B on" : "B off"); });
  Click(At(-100, 200));
  Click(At(100, 200));
  Click(At(100, 200));  // the last one on stays on
  // Turning B on first turns A off, so "A off" comes before "B on". The second click on B changes
  // nothing and raises nothing.
  EXPECT_EQ(changes, (Strings{"A on", "A off", "B on"}));
  EXPECT_TRUE(b->isOn);
}

// Handlers that destroy what is being pressed or toggled: the dispatch goes on
// with handles that read null (the sanitizer build reads freed memory
// otherwise), and a button number no pointer has is an error.
TEST_F(PointerTest, HandlersDestroyingTheirObjectMidDispatchAndBadButtons) {
  UIRect* r = Box("Slider", root, 0, 0, 200, 20);
  auto* slider = r->gameObject()->AddComponent<Slider>();
  slider->fillRect = Box("Fill", r, 0, 0, 0, 0);
  // The press itself sets the value, so the slider is destroyed inside PointerDown. The stored
  // press target must then read as null, and the later release must cope with having none.
  slider->onValueChanged.Add([&](float) { Object::DestroyImmediate(r->gameObject()); });
  events().PointerDown(At(-50, 0));
  EXPECT_FALSE(events().pointer(PointerButton::Left).pointerPress);
  events().PointerUp(At(-50, 0));

  GameObject* g = GameObject::Create("Group", root);
  auto* tg = g->AddComponent<ToggleGroup>();
  std::vector<Toggle*> toggles;
  for (float x : {-100.0f, 100.0f}) {
    auto* t = Box(x < 0 ? "A" : "B", root, x, 200, 50, 50)->gameObject()->AddComponent<Toggle>();
    t->group = tg;
    t->SetEnabled(false);
    t->SetEnabled(true);
    toggles.push_back(t);
  }
  Toggle* b = toggles[1];
  // Done before the handler is added, so the handler only hears A being turned off later.
  toggles[0]->SetIsOn(true);
  // A turned off by B turning on destroys B.
  toggles[0]->onValueChanged.Add([&](bool on) {
    if (!on) Object::DestroyImmediate(b->gameObject());
  });
  bool bRaised = false;
  b->onValueChanged.Add([&](bool) { bRaised = true; });
  // B asks the group to turn A off, A's handler destroys B, and control returns to a toggle that
  // is gone. It must stop there: its own change event is not raised.
  Click(At(100, 200));
  EXPECT_FALSE(bRaised);
  EXPECT_FALSE(GameObject::Find("B"));

  EXPECT_THROW(events().PointerDown(At(0, 0), static_cast<PointerButton>(200000)), ArgumentError);
  EXPECT_THROW(events().PointerUp(At(0, 0), static_cast<PointerButton>(-1)), ArgumentError);
}

TEST_F(PointerTest, PolledInputSeesTheFrameOfAPress) {
  // Begins a frame, so the input sent next belongs to it. "Down" and "up" queries hold until the
  // following Step, while "held" queries last until the release.
  Application::current()->Step(0.016f);
  events().SetKey(KeyCode::E, true);
  events().PointerDown({10, 20});
  EXPECT_TRUE(events().GetMouseButtonDown(0));
  EXPECT_TRUE(events().GetMouseButton(0));
  EXPECT_TRUE(events().GetKeyDown(KeyCode::E));
  // The mouse is also reported as a touch, which goes from Began to Stationary to Moved as frames
  // pass and the pointer moves.
  ASSERT_EQ(events().touches().size(), 1u);
  EXPECT_EQ(events().touches()[0].phase, TouchPhase::Began);
  Application::current()->Step(0.016f);
  EXPECT_FALSE(events().GetMouseButtonDown(0));
  EXPECT_TRUE(events().GetMouseButton(0));
  EXPECT_FALSE(events().GetKeyDown(KeyCode::E));
  EXPECT_TRUE(events().GetKey(KeyCode::E));
  EXPECT_EQ(events().touches()[0].phase, TouchPhase::Stationary);
  events().PointerMove({30, 20});
  // The phase changes as soon as the move arrives, without waiting for a Step.
  EXPECT_EQ(events().touches()[0].phase, TouchPhase::Moved);
  EXPECT_FLOAT_EQ(events().mouseDelta().x, 20);
  events().PointerUp({30, 20});
  EXPECT_TRUE(events().GetMouseButtonUp(0));
  Application::current()->Step(0.016f);
  // The ended touch is still listed in the frame of the release and is gone from the next one.
  EXPECT_TRUE(events().touches().empty());
  EXPECT_FALSE(events().GetMouseButton(0));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(PointerTest, SlidersFollowThePressAndTheDragAlongTheirDirection) {
  UIRect* r = Box("Slider", root, 0, 0, 200, 20);
  auto* slider = r->gameObject()->AddComponent<Slider>();
  UIRect* fill = Box("Fill", r, 0, 0, 0, 0);
  slider->fillRect = fill;
  slider->minValue = 0;
  slider->maxValue = 10;
  std::vector<float> seen;
  slider->onValueChanged.Add([&](float v) { seen.push_back(v); });
  events().dragThreshold = 10;  // sliders drag at once whatever the threshold
  // The slider spans -100 to 100, so -50 is a quarter of the way: 2.5 out of 10. The fill shows
  // the same share through its anchor.
  events().PointerDown(At(-50, 0));
  EXPECT_FLOAT_EQ(slider->value, 2.5f);
  EXPECT_FLOAT_EQ(fill->anchorMax().x, 0.25f);
  // A move of only 5, half the threshold, yet the value follows: 55 / 200 * 10 = 2.75.
  events().PointerMove(At(-45, 0));
  EXPECT_FLOAT_EQ(slider->value, 2.75f);
  events().PointerMove(At(300, 0));  // past the end: clamped
  events().PointerUp(At(300, 0));
  EXPECT_FLOAT_EQ(slider->value, 10);
  // Each change is reported once; the release at the same clamped position adds nothing.
  EXPECT_EQ(seen, (std::vector<float>{2.5f, 2.75f, 10}));
  slider->direction = SliderDirection::RightToLeft;
  slider->wholeNumbers = true;
  // Measured from the right, -50 is three quarters of the way, which is 7.5 before rounding.
  events().PointerDown(At(-50, 0));
  events().PointerUp(At(-50, 0));
  EXPECT_FLOAT_EQ(slider->value, 8);  // 7.5 rounded
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(PointerTest, CameraCanvasesRaycastThroughTheirCamera) {
  GameObject* camObject = GameObject::Create("Camera");
  camObject->transform()->SetPosition({0, 0, -10});
  auto* cam = camObject->AddComponent<Camera>();
  cam->fieldOfView = 90;
  GameObject* go = GameObject::Create("World UI");
  auto* c = go->AddComponent<Canvas>();
  c->renderMode = RenderMode::ScreenSpaceCamera;
  c->worldCamera = cam;
  // The camera is at z = -10, so the canvas plane falls on z = 0. With a 90 degree view the
  // visible half height there is 10 world units over 400 pixels, or 0.025 per pixel.
  c->planeDistance = 10;
  c->sortingOrder = 1;
  c->UpdateRootRect();
  Box("Right", go->transform(), 300, 0, 100, 100);
  // 300 canvas units at 0.025 world units each, seen from 10 away.
  auto hits = events().RaycastAll({800, 400});
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front().gameObject->name(), "Right");
  EXPECT_EQ(hits.front().camera.get(), cam);
  EXPECT_NEAR(hits.front().worldPosition.x, 7.5f, 1e-3f);
  // 900 is 400 right of the centre, and the box ends at 350.
  EXPECT_TRUE(events().RaycastAll({900, 400}).empty());
  glm::vec2 local;
  // A box's transform is its UIRect, which the cast gets back from the hit object.
  auto* rt = dynamic_cast<UIRect*>(hits.front().gameObject->transform());
  ASSERT_TRUE(RectUtil::ScreenPointToLocalPointInRectangle(*rt, {810, 400}, cam, local));
  // 10 pixels: 0.02 of the half width, 0.25 world units at 10 away, 10 canvas units.
  EXPECT_NEAR(local.x, 10.0f, 1e-2f);
}

}  // namespace
}  // namespace engine
