#pragma once
// Pointer events and polled input, one event system per application.
//
// Tests and tools drive it with PointerDown / PointerMove / PointerUp /
// Scroll, each delivered at once:
// - a raycast finds the graphics under the point, front first;
// - each event goes to the first object from the hit upwards that handles
//   it, and there to every enabled handler component on that object;
// - down goes to the first down handler upwards (else the first click
//   handler); a drag begins on the first drag handler upwards once the
//   pointer moved dragThreshold pixels from the press; when that object is
//   not the press target, the press target gets "up" at once and loses its
//   click;
// - release order: up, click (released over the same click target), drop
//   (drop handler upwards from the object under the pointer, while
//   dragging), end drag;
// - enter / exit follow the hovered object's chain.
// The same calls feed the polled input state (buttons, the first touch),
// which, like keys, is valid until the end of the frame.
//
// Touches (TouchDown / TouchMove / TouchUp) are pointers of their own, with
// the finger id as pointerId, each delivered as the left button is, and
// listed in touches(). The left mouse button stands in for finger 0.
#include <array>
#include <memory>
#include <bitset>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>

#include "engine/core/ref.h"
#include "engine/runtime/application.h"
#include "engine/ui/camera.h"

namespace engine {

class Canvas;
class UIBehaviour;
class UIRect;
class GameObject;
class Graphic;

enum class PointerButton { Left = 0, Right = 1, Middle = 2 };

struct RaycastResult {
  Ref<GameObject> gameObject;
  Ref<Graphic> graphic;
  Ref<Camera> camera;  // null for overlay canvases
  glm::vec3 worldPosition{0.0f};
  glm::vec2 screenPosition{0.0f};
  float distance = 0;
  int sortingLayer = 0;
  int sortingOrder = 0;
  int depth = 0;  // draw order, later is in front
  bool isValid() const { return gameObject != nullptr; }
};

struct PointerEvent {
  int pointerId = -1;
  PointerButton button = PointerButton::Left;
  glm::vec2 position{0.0f};
  glm::vec2 delta{0.0f};  // since the previous event of this pointer
  glm::vec2 pressPosition{0.0f};
  glm::vec2 scrollDelta{0.0f};
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  Ref<GameObject> pointerEnter;
  Ref<GameObject> pointerPress;
  Ref<GameObject> rawPointerPress;
  Ref<GameObject> pointerDrag;
  Ref<GameObject> lastPress;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  bool used = false;
  float clickTime = 0;  // unscaled
  int clickCount = 0;

  Camera* pressEventCamera() const { return pointerPressRaycast.camera.get(); }
  Camera* enterEventCamera() const { return pointerCurrentRaycast.camera.get(); }
  bool IsPointerMoving() const { return delta != glm::vec2(0.0f); }
  void Use() { used = true; }
};

// Handler interfaces; a component implements those it wants.
struct PointerDownHandler { virtual ~PointerDownHandler() = default; virtual void OnPointerDown(PointerEvent& e) = 0; };
struct PointerUpHandler { virtual ~PointerUpHandler() = default; virtual void OnPointerUp(PointerEvent& e) = 0; };
struct PointerClickHandler { virtual ~PointerClickHandler() = default; virtual void OnPointerClick(PointerEvent& e) = 0; };
struct PointerEnterHandler { virtual ~PointerEnterHandler() = default; virtual void OnPointerEnter(PointerEvent& e) = 0; };
struct PointerExitHandler { virtual ~PointerExitHandler() = default; virtual void OnPointerExit(PointerEvent& e) = 0; };
struct InitializePotentialDragHandler {
  virtual ~InitializePotentialDragHandler() = default;
  virtual void OnInitializePotentialDrag(PointerEvent& e) = 0;
};
struct BeginDragHandler { virtual ~BeginDragHandler() = default; virtual void OnBeginDrag(PointerEvent& e) = 0; };
struct DragHandler { virtual ~DragHandler() = default; virtual void OnDrag(PointerEvent& e) = 0; };
struct EndDragHandler { virtual ~EndDragHandler() = default; virtual void OnEndDrag(PointerEvent& e) = 0; };
struct DropHandler { virtual ~DropHandler() = default; virtual void OnDrop(PointerEvent& e) = 0; };
struct ScrollHandler { virtual ~ScrollHandler() = default; virtual void OnScroll(PointerEvent& e) = 0; };

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };
BOOST_DESCRIBE_ENUM(TouchPhase, Began, Moved, Stationary, Ended, Canceled)

struct Touch {
  int fingerId = 0;
  TouchPhase phase = TouchPhase::Began;
  glm::vec2 position{0.0f};
  glm::vec2 deltaPosition{0.0f};
};

enum class KeyCode : int {
  None = 0, Backspace = 8, Tab = 9, Return = 13, Escape = 27, Space = 32,
  Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Delete = 127, UpArrow = 273, DownArrow, RightArrow, LeftArrow,
};

class EventSystem : public FrameSystem {
 public:
  // The current application's; InvalidOperationError without one.
  static EventSystem& current();

  // Pixels the pointer must move from the press before a drag begins.
  float dragThreshold = 10.0f;
  // Unscaled seconds between presses that count as one multi-click.
  float multiClickTime = 0.3f;

  // Graphics under the screen point, front first: higher sorting layer,
  // then higher sorting order, then drawn later.
  void RaycastAll(glm::vec2 screen, std::vector<RaycastResult>& out);
  std::vector<RaycastResult> RaycastAll(glm::vec2 screen);
  bool IsPointerOverUI(glm::vec2 screen);
  // Whether the given pointer (the mouse buttons are -1, -2, -3, touches
  // their finger id) is over a UI object after its last event.
  bool IsPointerOverGameObject(int pointerId = -1) const;

  void PointerDown(glm::vec2 screen, PointerButton button = PointerButton::Left);
  void PointerMove(glm::vec2 screen);
  void PointerUp(glm::vec2 screen, PointerButton button = PointerButton::Left);
  void Scroll(glm::vec2 delta);

  // A finger (id 0 and up) pressed, moved or lifted; `canceled` ends the
  // touch without a click (the system took it away).
  void TouchDown(int fingerId, glm::vec2 screen);
  void TouchMove(int fingerId, glm::vec2 screen);
  void TouchUp(int fingerId, glm::vec2 screen, bool canceled = false);

  // Polled input.
  bool GetMouseButtonDown(int button) const { return down_[Index(button)]; }
  bool GetMouseButtonUp(int button) const { return up_[Index(button)]; }
  bool GetMouseButton(int button) const { return held_[Index(button)]; }
  glm::vec2 mousePosition() const { return mouse_position_; }
  // Pixels moved this frame, for the "Mouse X" / "Mouse Y" axes.
  glm::vec2 mouseDelta() const { return mouse_delta_; }
  const std::vector<Touch>& touches() const { return touches_; }
  int touchCount() const { return static_cast<int>(touches_.size()); }
  // The index-th touch in press order; ArgumentError when there is none.
  const Touch& GetTouch(int index) const;
  bool GetKeyDown(KeyCode k) const { return keys_down_[Key(k)]; }
  bool GetKeyUp(KeyCode k) const { return keys_up_[Key(k)]; }
  bool GetKey(KeyCode k) const { return keys_held_[Key(k)]; }
  void SetKey(KeyCode k, bool down);

  // The pointer data of a mouse button (for tests and tools).
  const PointerEvent& pointer(PointerButton button) const { return pointers_[static_cast<int>(button)]; }

  void EndFrame() override;

 private:
  static int Index(int button) { return button >= 0 && button < 3 ? button : 0; }
  static int Key(KeyCode k) {
    int v = static_cast<int>(k);
    return v >= 0 && v < 512 ? v : 0;
  }
  RaycastResult RaycastFirst(glm::vec2 screen);
  void Move(glm::vec2 screen, bool processDrag);
  void Press(PointerEvent& e, glm::vec2 screen);
  std::shared_ptr<PointerEvent> TouchPointer(int fingerId) const;
  void MoveTouch(PointerEvent& e, glm::vec2 screen);
  void ProcessDrag(PointerEvent& e);
  void HandleEnterExit(PointerEvent& e, GameObject* newEnter);
  void Release(PointerEvent& e);

  std::array<PointerEvent, 3> pointers_;
  // Fingers down now; shared, so a handler lifting or pressing fingers
  // leaves the one being delivered in place.
  std::vector<std::shared_ptr<PointerEvent>> touch_pointers_;
  std::vector<RaycastResult> scratch_;
  struct Hit {
    Graphic* graphic;
    Camera* camera;
    glm::vec3 world;
    float distance;
    int layer, order, depth;
  };
  struct Mask {
    Ray local;  // the pointer's ray in the mask's space
    Rect2D rect;
  };
  struct Walk;
  void Visit(GameObject* go, const Ray& parentRay, glm::vec2 parentSize, glm::vec2 parentPivot, Walk walk,
             const Ray& worldRay, glm::vec2 screen);
  struct Kind {
    const ComponentType* type;
    bool ui;
    bool rect;
  };
  const Kind* KindOf(Component* c);
  UIBehaviour* AsUI(Component* c);
  UIRect* AsRect(Transform* t);
  std::array<Kind, 32> kinds_{};
  int kinds_used_ = 0;
  std::vector<Hit> hits_;
  std::vector<Mask> masks_;
  int depth_counter_ = 0;

  glm::vec2 mouse_position_{0.0f};
  glm::vec2 mouse_delta_{0.0f};
  std::array<bool, 3> down_{}, up_{}, held_{};
  std::vector<Touch> touches_;
  std::bitset<512> keys_down_, keys_up_, keys_held_;
};

// Delivery helpers: the first object from `go` upwards with an enabled
// handler of type H, and a call to every such handler on one object
// (exceptions are logged, the others still run).
namespace ui_events {
GameObject* FindHandler(GameObject* go, bool (*has)(Component&));
template <class H>
bool Has(Component& c) {
  return dynamic_cast<H*>(&c) != nullptr;
}
template <class H>
GameObject* GetEventHandler(GameObject* go) {
  return FindHandler(go, &Has<H>);
}
bool ExecuteOn(GameObject* go, bool (*has)(Component&), void (*call)(Component&, PointerEvent&), PointerEvent& e);
template <class H, void (H::*M)(PointerEvent&)>
bool Execute(GameObject* go, PointerEvent& e) {
  return ExecuteOn(go, &Has<H>, [](Component& c, PointerEvent& ev) { (dynamic_cast<H&>(c).*M)(ev); }, e);
}
// The handler may destroy its object: the result then reads null.
template <class H, void (H::*M)(PointerEvent&)>
Ref<GameObject> ExecuteHierarchy(GameObject* go, PointerEvent& e) {
  Ref<GameObject> target = GetEventHandler<H>(go);
  if (target) Execute<H, M>(target.get(), e);
  return target;
}
}  // namespace ui_events

}  // namespace engine
