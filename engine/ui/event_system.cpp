/*
 * Turns pointer, touch, scroll and key input into handler calls on scene objects and into state
 * that can be polled. A pointer call first raycasts through the root canvases, then updates the
 * pointer's event record, advances any drag, sends enter and exit calls, and last presses or
 * releases. The mouse has three records, one for each button, while a touch gets a record of its
 * own from down to up. The raycast works in member buffers that are cleared at its start.
 * EndFrame() must run once the frame's input has been read, because it drops the one-frame flags
 * and finished touches.
 */
#include "engine/ui/event_system.h"

#include <algorithm>
#include <typeinfo>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "lua/lua.h"

namespace engine {

namespace ui_events {

GameObject* FindHandler(GameObject* go, bool (*has)(Component&)) {
  // Goes upward from the object that was hit, so a press on a label inside a button can reach the
  // button. Components that are inactive or disabled are passed over.
  for (GameObject* g = go; g; g = g->parentObject()) {
    for (int i = 0, n = g->componentCount(); i < n; ++i) {
      Component* c = g->GetComponentAt(i);
      if (c->isActiveAndEnabled() && has(*c)) return g;
    }
  }
  return nullptr;
}

bool ExecuteOn(GameObject* go, bool (*has)(Component&), void (*call)(Component&, PointerEvent&), PointerEvent& e) {
  if (!go) return false;
  // Over a snapshot: handlers may add, remove or destroy components.
  std::vector<Ref<Component>> targets;
  for (int i = 0, n = go->componentCount(); i < n; ++i) {
    Component* c = go->GetComponentAt(i);
    if (c->isActiveAndEnabled() && has(*c)) targets.emplace_back(c);
  }
  for (const Ref<Component>& r : targets) {
    Component* c = r.get();
    // Checked a second time because a handler that ran earlier in this loop may have destroyed or
    // disabled this one.
    if (!c || !c->isActiveAndEnabled()) continue;
    try {
      call(*c, e);
    } catch (const std::exception& ex) {
      // A handler that throws is logged and the remaining ones still run.
      Log::Exception(ex);
    }
  }
  // Tells whether there were handlers when the call began, even if one threw or was skipped since.
  return !targets.empty();
}

}  // namespace ui_events

using namespace ui_events;

EventSystem& EventSystem::current() {
  Application* app = Application::current();
  if (!app) throw InvalidOperationError("the event system needs an application");
  return app->system<EventSystem>();
}

// What the objects above pass down during a raycast. Visit() takes it by value, so a change made
// for one subtree does not leak into its siblings.
struct EventSystem::Walk {
  int layer;
  int order;
  bool blocks;
  Camera* camera;
};

namespace {

// The ray in the child's space: undo its position, rotation and scale. Rays
// keep their parameter through affine maps, so one distance t names the same
// point in every space along the walk.
Ray IntoLocal(const Transform& t, const Ray& r) {
  const glm::quat& q = t.localRotation();
  const glm::vec3& s = t.localScale();
  // The undo order is translation, rotation, scale, the reverse of how a local transform is
  // applied. The direction takes no translation, and it must not be normalized afterwards, or the
  // distance would mean something different in each space.
  glm::vec3 o = r.origin - t.localPosition();
  glm::vec3 d = r.direction;
  if (q != glm::quat(1, 0, 0, 0)) {
    // For a unit quaternion the conjugate is the inverse, and it is cheaper to compute.
    const glm::quat inv = glm::conjugate(q);
    o = inv * o;
    d = inv * d;
  }
  if (s == glm::vec3(1.0f)) return {o, d};
  return {o / s, d / s};
}

// Where the ray meets the z = 0 plane; false when it runs parallel or the
// plane is behind it.
bool HitPlane(const Ray& r, float& t) {
  if (std::fabs(r.direction.z) < 1e-12f) return false;
  // Solves origin.z + t * direction.z = 0: an overlay ray starting at z = -100 with direction z =
  // 1 meets an unscaled plane at z = 0 when t = 100.
  t = -r.origin.z / r.direction.z;
  return t >= 0;
}

}  // namespace

UIBehaviour* EventSystem::AsUI(Component* c) {
  // A walk meets the same few component types again and again; remember
  // which are UI behaviours instead of casting each one through the
  // hierarchy. UIBehaviour is a single, non-virtual base of Component's
  // line, so the static cast is exact once the type is known.
  const Kind* k = KindOf(c);
  // No cached answer is available here, so the slower cast decides. The result is the same either
  // way.
  if (!k) return dynamic_cast<UIBehaviour*>(c);
  return k->ui ? static_cast<UIBehaviour*>(c) : nullptr;
}

UIRect* EventSystem::AsRect(Transform* t) {
  const Kind* k = KindOf(t);
  if (!k) return dynamic_cast<UIRect*>(t);
  return k->rect ? static_cast<UIRect*>(t) : nullptr;
}

const EventSystem::Kind* EventSystem::KindOf(Component* c) {
  // Types are compared by the address of their descriptor, so a lookup is a short scan over
  // pointers.
  const ComponentType* type = &c->componentType();
  if (!type->clone) return nullptr;  // no type information: the caller casts
  for (int i = 0; i < kinds_used_; ++i)
    if (kinds_[static_cast<std::size_t>(i)].type == type) return &kinds_[static_cast<std::size_t>(i)];
  // A full table is no error: types that did not fit get a null here and are cast by the caller on
  // each visit.
  if (kinds_used_ == static_cast<int>(kinds_.size())) return nullptr;
  kinds_[static_cast<std::size_t>(kinds_used_)] = {type, dynamic_cast<UIBehaviour*>(c) != nullptr,
                                                   dynamic_cast<UIRect*>(c) != nullptr};
  return &kinds_[static_cast<std::size_t>(kinds_used_++)];
}

// Walks the tree depth first, parent before children and siblings in order, collecting graphics
// under the pointer. The ray is brought into local space one level at a time, which avoids a
// matrix inversion per object.
void EventSystem::Visit(GameObject* go, const Ray& parentRay, glm::vec2 parentSize, glm::vec2 parentPivot, Walk walk,
                        const Ray& worldRay, glm::vec2 screen) {
  // An inactive object ends the walk for its whole subtree.
  if (!go->activeSelf()) return;
  Transform* t = go->transform();
  UIRect* rt = AsRect(t);
  // The parent's geometry comes down the walk, so no rectangle looks up.
  glm::vec2 size(0.0f), pivot(0.0f);
  if (rt) {
    size = rt->SyncUnder(parentSize, parentPivot);
    pivot = rt->pivot();
  }
  // The rectangle relative to the pivot, which is the local origin: 100x50 with its pivot at the
  // centre becomes x -50, y -25, width 100, height 50.
  const Rect2D own{-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
  const Ray ray = IntoLocal(*t, parentRay);

  Graphic* graphic = nullptr;
  Canvas* nested = nullptr;
  bool mask = false, groups = false, groupsBlock = true, groupsIgnore = false;
  for (int i = 0, n = go->componentCount(); i < n; ++i) {
    Component* c = go->GetComponentAt(i);
    if (c == t) continue;
    UIBehaviour* u = AsUI(c);
    if (!u) continue;
    if (u->uiKind() == UIBehaviour::Kind::Canvas) {
      // A disabled canvas hides everything under it.
      if (!u->enabled()) return;
      nested = static_cast<Canvas*>(u);
      continue;
    }
    if (!u->enabled()) continue;
    switch (u->uiKind()) {
      case UIBehaviour::Kind::CanvasGroup: {
        auto* g = static_cast<CanvasGroup*>(u);
        groups = true;
        groupsBlock = groupsBlock && g->blocksRaycasts;
        groupsIgnore = groupsIgnore || g->ignoreParentGroups;
        break;
      }
      case UIBehaviour::Kind::RectMask:
        mask = true;
        break;
      case UIBehaviour::Kind::Graphic:
        // The first enabled graphic stands for the object; later ones on it are ignored.
        if (!graphic) graphic = static_cast<Graphic*>(u);
        break;
      default:
        break;
    }
  }
  // Without an override a nested canvas sorts with its parent, so the inherited layer and order
  // stay.
  if (nested && nested->overrideSorting) {
    walk.layer = nested->sortingLayerID;
    walk.order = nested->sortingOrder;
  }
  // With a blocking parent, a group that does not block turns its subtree off. If a group here
  // ignores its parents, the inherited value is dropped and the groups on this object decide
  // alone.
  if (groups) walk.blocks = groupsIgnore ? groupsBlock : (walk.blocks && groupsBlock);
  const bool pushed = mask && rt;
  // Pushed before the graphic is tested, so a mask also clips the graphic on its own object. The
  // local ray is stored beside the rectangle so that descendants can test against it without going
  // back up.
  if (pushed) masks_.push_back({ray, own});

  if (graphic) {
    // A number is used up even by graphics that cannot be hit, so depth reflects the position in
    // the walk and does not shift when raycastTarget is toggled.
    const int depth = depth_counter_++;
    if (graphic->raycastTarget && walk.blocks && rt) {
      float dist = 0;
      if (HitPlane(ray, dist) && own.Contains(glm::vec2(ray.GetPoint(dist)))) {
        bool inside = true;
        // The hit must lie inside all the masks above. The same distance is put into each mask's
        // own ray, which gives the hit point in that mask's space.
        for (const Mask& mk : masks_) {
          if (!mk.rect.Contains(glm::vec2(mk.local.GetPoint(dist)))) {
            inside = false;
            break;
          }
        }
        // The graphic's own test comes last, after the rectangle and mask checks have ruled out
        // most misses.
        if (inside && graphic->Raycast(screen, walk.camera))
          hits_.push_back({graphic, walk.camera, worldRay.GetPoint(dist), dist, walk.layer, walk.order, depth});
      }
    }
  }
  for (int i = 0; i < go->childCount(); ++i) Visit(go->GetChildObject(i), ray, size, pivot, walk, worldRay, screen);
  // Must match the push above, or the mask would go on clipping objects outside its subtree.
  if (pushed) masks_.pop_back();
}

void EventSystem::RaycastAll(glm::vec2 screen, std::vector<RaycastResult>& out) {
  out.clear();
  hits_.clear();
  masks_.clear();
  depth_counter_ = 0;
  UISystem* ui = UISystem::current();
  if (!ui) return;
  for (std::size_t i = 0; i < ui->canvases.size(); ++i) {
    Canvas* c = ui->canvases[i];
    // Nested canvases are reached from their root by Visit(), so starting from them too would
    // report their graphics twice.
    if (!c->isRootCanvas() || !c->isActiveAndEnabled()) continue;
    GameObject* go = c->gameObject();
    Camera* cam = c->eventCamera();
    Ray ray;
    if (cam) {
      // Outside the camera's viewport the canvas cannot be hit.
      if (!cam->pixelRect().Contains(screen)) continue;
      ray = cam->ScreenPointToRay(screen);
    } else {
      // Overlay canvases live in screen pixels: look along +z through the point.
      ray.origin = glm::vec3(screen, -100.0f);
    }
    // Visit() reads groups from the canvas's object downward, so the effect of groups above it has
    // to be worked out here.
    Walk walk{c->sortingLayerID, c->sortingOrder, CanvasGroup::BlocksRaycasts(go->parentObject()), cam};
    Transform* parent = go->transform()->parent();
    auto* parentRect = dynamic_cast<UIRect*>(parent);
    Ray inParent = ray;
    if (parent) {
      // Visit() expects a ray in the parent's space. The fourth component of 1 lets the
      // translation move the origin, and 0 keeps it from moving the direction.
      const glm::mat4 toParent = parent->worldToLocalMatrix();
      inParent.origin = glm::vec3(toParent * glm::vec4(ray.origin, 1.0f));
      inParent.direction = glm::vec3(toParent * glm::vec4(ray.direction, 0.0f));
    }
    Visit(go, inParent, parentRect ? parentRect->size() : glm::vec2(0.0f),
          parentRect ? parentRect->pivot() : glm::vec2(0.0f), walk, ray, screen);
  }
  // Puts the topmost hit first: higher layer, then higher order, then later in the walk. Distance
  // plays no part. Depth counts on across canvases, so no two hits tie and the order is fully
  // determined.
  std::sort(hits_.begin(), hits_.end(), [](const Hit& a, const Hit& b) {
    if (a.layer != b.layer) return a.layer > b.layer;
    if (a.order != b.order) return a.order > b.order;
    return a.depth > b.depth;
  });
  out.reserve(hits_.size());
  for (const Hit& h : hits_) {
    RaycastResult r;
    r.gameObject = h.graphic->gameObject();
    r.graphic = h.graphic;
    r.camera = h.camera;
    r.worldPosition = h.world;
    r.screenPosition = screen;
    r.distance = h.distance;
    r.sortingLayer = h.layer;
    r.sortingOrder = h.order;
    r.depth = h.depth;
    out.push_back(std::move(r));
  }
}

std::vector<RaycastResult> EventSystem::RaycastAll(glm::vec2 screen) {
  std::vector<RaycastResult> out;
  RaycastAll(screen, out);
  return out;
}

bool EventSystem::IsPointerOverUI(glm::vec2 screen) {
  RaycastAll(screen, scratch_);
  return !scratch_.empty();
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  if (auto t = TouchPointer(pointerId)) return t->pointerCurrentRaycast.gameObject != nullptr;
  // Mouse ids run downward: -1 is index 0, -2 is 1 and -3 is 2, and lower ids are clamped to 2. An
  // id of 0 or more without a live touch falls back to the left button's record.
  int index = pointerId >= 0 ? 0 : std::clamp(-pointerId - 1, 0, 2);
  return pointers_[static_cast<std::size_t>(index)].pointerCurrentRaycast.gameObject != nullptr;
}

RaycastResult EventSystem::RaycastFirst(glm::vec2 screen) {
  RaycastAll(screen, scratch_);
  return scratch_.empty() ? RaycastResult{} : scratch_.front();
}

void EventSystem::Move(glm::vec2 screen, bool processDrag) {
  const glm::vec2 delta = screen - mouse_position_;
  mouse_position_ = screen;
  mouse_delta_ += delta;
  // One raycast serves all three buttons, since they share a position.
  const RaycastResult hit = RaycastFirst(screen);
  for (int b = 0; b < 3; ++b) {
    PointerEvent& e = pointers_[static_cast<std::size_t>(b)];
    e.pointerId = -1 - b;
    e.button = static_cast<PointerButton>(b);
    e.position = screen;
    e.delta = delta;
    e.pointerCurrentRaycast = hit;
  }
  // While the left button is held, finger 0 mirrors the mouse. A touch that began this frame keeps
  // its Began phase, so code polling later in the frame still sees the start.
  if (held_[0] && delta != glm::vec2(0.0f)) {
    for (Touch& t : touches_) {
      if (t.fingerId != 0) continue;
      if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
      t.deltaPosition += delta;
      t.position = screen;
    }
  }
  if (processDrag)
    for (int b = 0; b < 3; ++b)
      if (held_[static_cast<std::size_t>(b)]) ProcessDrag(pointers_[static_cast<std::size_t>(b)]);
  // Hover is tracked on the left button's record alone, so an object is told once and not three
  // times.
  HandleEnterExit(pointers_[0], hit.gameObject.get());
}

void EventSystem::ProcessDrag(PointerEvent& e) {
  if (!e.IsPointerMoving() || !e.pointerDrag) return;
  if (!e.dragging) {
    const glm::vec2 moved = e.position - e.pressPosition;
    // Squared lengths are compared to avoid a root. With a threshold of 10, a move of (6, 8) from
    // the press position gives 100 against 100 and starts the drag.
    if (!e.useDragThreshold || glm::dot(moved, moved) >= dragThreshold * dragThreshold) {
      Execute<BeginDragHandler, &BeginDragHandler::OnBeginDrag>(e.pointerDrag.get(), e);
      e.dragging = true;
    }
  }
  // The move that crosses the threshold falls through, so the object gets OnBeginDrag and then
  // OnDrag from the same event.
  if (!e.dragging) return;
  // The drag takes the press over: its target is released without a click.
  if (e.pointerPress != e.pointerDrag) {
    Execute<PointerUpHandler, &PointerUpHandler::OnPointerUp>(e.pointerPress.get(), e);
    e.eligibleForClick = false;
    e.pointerPress = nullptr;
    e.rawPointerPress = nullptr;
  }
  Execute<DragHandler, &DragHandler::OnDrag>(e.pointerDrag.get(), e);
}

void EventSystem::HandleEnterExit(PointerEvent& e, GameObject* newEnter) {
  // Moving from C to D in a tree where A holds B and D, and B holds C, calls exit on C and B, then
  // enter on D. A contains both and hears nothing.
  GameObject* old = e.pointerEnter.get();
  if (old == newEnter) return;
  // The nearest object both chains share gets neither call.
  GameObject* common = nullptr;
  for (GameObject* a = old; a && !common; a = a->parentObject())
    for (GameObject* b = newEnter; b; b = b->parentObject())
      if (a == b) {
        common = a;
        break;
      }
  Ref<GameObject> target(newEnter);
  std::vector<Ref<GameObject>> chain;
  // The chain is collected before any call, because a handler may reparent or destroy objects and
  // break the walk upward.
  for (GameObject* g = old; g && g != common; g = g->parentObject()) chain.emplace_back(g);
  for (const Ref<GameObject>& g : chain) Execute<PointerExitHandler, &PointerExitHandler::OnPointerExit>(g.get(), e);
  // Set between the two rounds, so exit handlers see the old object in the event and enter
  // handlers the new one.
  e.pointerEnter = target;
  chain.clear();
  // Read through the handle again, since an exit handler may have destroyed the new target; the
  // chain is then empty.
  for (GameObject* g = target.get(); g && g != common; g = g->parentObject()) chain.emplace_back(g);
  for (const Ref<GameObject>& g : chain) Execute<PointerEnterHandler, &PointerEnterHandler::OnPointerEnter>(g.get(), e);
}

namespace {
// Scripts pass any number as a button.
void CheckButton(PointerButton button) {
  const auto b = static_cast<int>(button);
  // The number becomes an array index later, so it is rejected before any state has changed.
  if (b < 0 || b > 2) throw ArgumentError("no pointer button " + std::to_string(b) + " (0 left, 1 right, 2 middle)");
}
}  // namespace

void EventSystem::PointerDown(glm::vec2 screen, PointerButton button) {
  ENGINE_ASSERT_MAIN_THREAD();
  CheckButton(button);
  // Raycast now: the scene may have changed since the last event.
  Move(screen, true);
  const auto b = static_cast<std::size_t>(button);
  down_[b] = held_[b] = true;
  if (button == PointerButton::Left) {
    // Finger 0 may still have an ended entry from earlier in this frame; removing it keeps one
    // entry per finger.
    std::erase_if(touches_, [](const Touch& t) { return t.fingerId == 0; });
    touches_.push_back({0, TouchPhase::Began, screen, glm::vec2(0.0f)});
  }
  Press(pointers_[b], screen);
}

void EventSystem::Press(PointerEvent& e, glm::vec2 screen) {
  e.eligibleForClick = true;
  e.delta = glm::vec2(0.0f);
  e.dragging = false;
  e.useDragThreshold = true;
  e.pressPosition = screen;
  e.pointerPressRaycast = e.pointerCurrentRaycast;
  // Handlers may destroy what they were called on: held as handles.
  const Ref<GameObject> over = e.pointerCurrentRaycast.gameObject;
  // The nearest object with a down handler takes the press. Failing that, the nearest with a click
  // handler does, so an object that handles just clicks can still be clicked.
  Ref<GameObject> pressed = ExecuteHierarchy<PointerDownHandler, &PointerDownHandler::OnPointerDown>(over.get(), e);
  if (!pressed) pressed = GetEventHandler<PointerClickHandler>(over.get());
  const float now = static_cast<float>(Time::unscaledTime());
  // The count grows when the same object is pressed again in less than multiClickTime, measured
  // from press to press. With a limit of 0.3, presses at 1.0 and 1.2 give 2; another object or a
  // longer gap starts again at 1.
  if (pressed && pressed.get() == e.lastPress.get() && now - e.clickTime < multiClickTime)
    ++e.clickCount;
  else
    e.clickCount = 1;
  e.clickTime = now;
  e.pointerPress = pressed;
  e.rawPointerPress = over;
  // Looked up apart from the press target, so a button in a scroll list can take the press while
  // the list takes the drag.
  e.pointerDrag = GetEventHandler<DragHandler>(over.get());
  if (e.pointerDrag)
    Execute<InitializePotentialDragHandler, &InitializePotentialDragHandler::OnInitializePotentialDrag>(
        e.pointerDrag.get(), e);
}

void EventSystem::PointerMove(glm::vec2 screen) {
  ENGINE_ASSERT_MAIN_THREAD();
  Move(screen, true);
}

void EventSystem::PointerUp(glm::vec2 screen, PointerButton button) {
  ENGINE_ASSERT_MAIN_THREAD();
  CheckButton(button);
  // Raycast at release, with the canvas groups as they are now.
  Move(screen, true);
  const auto b = static_cast<std::size_t>(button);
  // A release with no press before it leaves no up flag for polling.
  if (held_[b]) up_[b] = true;
  held_[b] = false;
  if (button == PointerButton::Left)
    for (Touch& t : touches_)
      if (t.fingerId == 0) t.phase = TouchPhase::Ended;
  Release(pointers_[b]);
}

std::shared_ptr<PointerEvent> EventSystem::TouchPointer(int fingerId) const {
  for (const auto& t : touch_pointers_)
    if (t->pointerId == fingerId) return t;
  return nullptr;
}

void EventSystem::MoveTouch(PointerEvent& e, glm::vec2 screen) {
  // Must come before the position is overwritten, as it is the distance from the old one.
  e.delta = screen - e.position;
  e.position = screen;
  e.pointerCurrentRaycast = RaycastFirst(screen);
  for (Touch& t : touches_) {
    if (t.fingerId != e.pointerId || e.delta == glm::vec2(0.0f)) continue;
    // Began is left alone here, so a finger that lands and moves in one frame still reads as newly
    // down.
    if (t.phase == TouchPhase::Stationary) t.phase = TouchPhase::Moved;
    t.deltaPosition += e.delta;
    t.position = screen;
  }
  ProcessDrag(e);
  HandleEnterExit(e, e.pointerCurrentRaycast.gameObject.get());
}

void EventSystem::TouchDown(int fingerId, glm::vec2 screen) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (fingerId < 0) throw ArgumentError("finger ids are 0 and up");
  // A finger pressed again without a lift first: the old touch ends.
  if (TouchPointer(fingerId)) TouchUp(fingerId, screen, true);
  std::erase_if(touches_, [&](const Touch& t) { return t.fingerId == fingerId; });
  touches_.push_back({fingerId, TouchPhase::Began, screen, glm::vec2(0.0f)});
  auto e = std::make_shared<PointerEvent>();
  e->pointerId = fingerId;
  // Starting at the touch point makes the first delta zero, so the MoveTouch() below does the
  // raycast and enter calls without reporting movement.
  e->position = screen;
  touch_pointers_.push_back(e);
  MoveTouch(*e, screen);
  Press(*e, screen);
}

void EventSystem::TouchMove(int fingerId, glm::vec2 screen) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (auto e = TouchPointer(fingerId)) MoveTouch(*e, screen);
}

void EventSystem::TouchUp(int fingerId, glm::vec2 screen, bool canceled) {
  ENGINE_ASSERT_MAIN_THREAD();
  // This copy of the shared pointer keeps the record alive after it is taken out of the list
  // below.
  auto e = TouchPointer(fingerId);
  if (!e) return;
  MoveTouch(*e, screen);
  for (Touch& t : touches_)
    if (t.fingerId == fingerId) t.phase = canceled ? TouchPhase::Canceled : TouchPhase::Ended;
  std::erase(touch_pointers_, e);
  // A canceled touch still gets its release calls, but no click.
  if (canceled) e->eligibleForClick = false;
  Release(*e);
  // A lifted finger hovers over nothing.
  HandleEnterExit(*e, nullptr);
}

const Touch& EventSystem::GetTouch(int index) const {
  if (index < 0 || index >= touchCount())
    throw ArgumentError("no touch " + std::to_string(index) + " (" + std::to_string(touchCount()) + " now)");
  return touches_[static_cast<std::size_t>(index)];
}

// The calls go out in a fixed order: pointer up, click, drop, then end of drag. The fields that
// handlers read are cleared in between, so moving a line changes what they see.
void EventSystem::Release(PointerEvent& e) {
  const Ref<GameObject> over = e.pointerCurrentRaycast.gameObject;
  Execute<PointerUpHandler, &PointerUpHandler::OnPointerUp>(e.pointerPress.get(), e);
  GameObject* clickTarget = GetEventHandler<PointerClickHandler>(over.get());
  // A click needs press and release to resolve to the same object. It also needs eligibility,
  // which a drag has removed if it took the press from another object.
  if (e.eligibleForClick && clickTarget && e.pointerPress.get() == clickTarget)
    Execute<PointerClickHandler, &PointerClickHandler::OnPointerClick>(clickTarget, e);
  if (e.pointerDrag && e.dragging) {
    // The object under the pointer may have changed during the calls above.
    ExecuteHierarchy<DropHandler, &DropHandler::OnDrop>(e.pointerCurrentRaycast.gameObject.get(), e);
  }
  e.eligibleForClick = false;
  // Saved before the press is cleared, because the next Press() compares against it to count
  // repeated clicks.
  e.lastPress = e.pointerPress;
  e.pointerPress = nullptr;
  e.rawPointerPress = nullptr;
  // The dragging flag and pointerDrag are still set during this call and reset right after, while
  // the press target is already gone.
  if (e.pointerDrag && e.dragging) Execute<EndDragHandler, &EndDragHandler::OnEndDrag>(e.pointerDrag.get(), e);
  e.dragging = false;
  e.pointerDrag = nullptr;
}

void EventSystem::Scroll(glm::vec2 delta) {
  ENGINE_ASSERT_MAIN_THREAD();
  PointerEvent& e = pointers_[0];
  e.scrollDelta = delta;
  // Goes to whatever the last raycast found, without a new one, so a scroll depends on an earlier
  // pointer call having set the position.
  ExecuteHierarchy<ScrollHandler, &ScrollHandler::OnScroll>(e.pointerCurrentRaycast.gameObject.get(), e);
  e.scrollDelta = glm::vec2(0.0f);
}

void EventSystem::SetKey(KeyCode k, bool down) {
  const int i = Key(k);
  // The down flag marks the change from up to down, so repeated down reports for a held key set
  // nothing new. A press and release within one frame leaves both flags set.
  if (down && !keys_held_[i]) keys_down_[i] = true;
  if (!down && keys_held_[i]) keys_up_[i] = true;
  keys_held_[i] = down;
}

void EventSystem::EndFrame() {
  down_.fill(false);
  up_.fill(false);
  mouse_delta_ = glm::vec2(0.0f);
  keys_down_.reset();
  keys_up_.reset();
  // Finished touches have to go before the loop below, which would turn them into Stationary ones
  // that stay in the list.
  std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (Touch& t : touches_) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = glm::vec2(0.0f);
  }
}

}  // namespace engine

namespace {
// The polled input as scripts see it.
struct Input {};
}  // namespace

// Scripts reach the system through static functions that look up the current application's
// instance on each call, so they throw when there is no application. Buttons, keys and phases
// cross the border as plain integers.
OSTREL_SCRIPT_CLASSES(event_system) {
  using namespace engine;
  ostrel::lua::Class<PointerEvent>("engine", "PointerEvent")
      .Property("position", [](const PointerEvent& e) { return e.position; })
      .Property("delta", [](const PointerEvent& e) { return e.delta; })
      .Property("pressPosition", [](const PointerEvent& e) { return e.pressPosition; })
      .Property("scrollDelta", [](const PointerEvent& e) { return e.scrollDelta; })
      .Property("button", [](const PointerEvent& e) { return static_cast<int>(e.button); })
      .Property("pointerId", [](const PointerEvent& e) { return e.pointerId; })
      .Property("dragging", [](const PointerEvent& e) { return e.dragging; })
      .Property("clickCount", [](const PointerEvent& e) { return e.clickCount; })
      .Property("pointerPress", [](const PointerEvent& e) { return e.pointerPress.get(); })
      .Property("pointerDrag", [](const PointerEvent& e) { return e.pointerDrag.get(); })
      .Property("pointerEnter", [](const PointerEvent& e) { return e.pointerEnter.get(); })
      .Property("currentObject", [](const PointerEvent& e) { return e.pointerCurrentRaycast.gameObject.get(); });
  ostrel::lua::Class<EventSystem>("engine", "EventSystem")
      .StaticProperty("dragThreshold", [] { return EventSystem::current().dragThreshold; },
                      [](float v) { EventSystem::current().dragThreshold = v; })
      .Static("IsPointerOverUI", [](glm::vec2 p) { return EventSystem::current().IsPointerOverUI(p); })
      .Static("IsPointerOverGameObject", [] { return EventSystem::current().IsPointerOverGameObject(); })
      .Static("PointerDown", [](glm::vec2 p) { EventSystem::current().PointerDown(p); })
      .Static("PointerDown",
              [](glm::vec2 p, int b) { EventSystem::current().PointerDown(p, static_cast<PointerButton>(b)); })
      .Static("PointerMove", [](glm::vec2 p) { EventSystem::current().PointerMove(p); })
      .Static("PointerUp", [](glm::vec2 p) { EventSystem::current().PointerUp(p); })
      .Static("PointerUp", [](glm::vec2 p, int b) { EventSystem::current().PointerUp(p, static_cast<PointerButton>(b)); })
      .Static("Scroll", [](glm::vec2 d) { EventSystem::current().Scroll(d); });
  ostrel::lua::Class<Input>("engine", "Input")
      .Static("GetMouseButtonDown", [](int b) { return EventSystem::current().GetMouseButtonDown(b); })
      .Static("GetMouseButtonUp", [](int b) { return EventSystem::current().GetMouseButtonUp(b); })
      .Static("GetMouseButton", [](int b) { return EventSystem::current().GetMouseButton(b); })
      .Static("GetKeyDown", [](int k) { return EventSystem::current().GetKeyDown(static_cast<KeyCode>(k)); })
      .Static("GetKeyUp", [](int k) { return EventSystem::current().GetKeyUp(static_cast<KeyCode>(k)); })
      .Static("GetKey", [](int k) { return EventSystem::current().GetKey(static_cast<KeyCode>(k)); })
      .StaticProperty("mousePosition", [] { return EventSystem::current().mousePosition(); })
      .StaticProperty("touchCount", [] { return EventSystem::current().touchCount(); })
      .Static("GetTouch", [](int i) { return EventSystem::current().GetTouch(i); })
      .Enum<TouchPhase>("TouchPhase");
  ostrel::lua::Class<Touch>("engine", "Touch")
      .Property("fingerId", [](const Touch& t) { return t.fingerId; })
      .Property("position", [](const Touch& t) { return t.position; })
      .Property("deltaPosition", [](const Touch& t) { return t.deltaPosition; })
      .Property("phase", [](const Touch& t) { return static_cast<int>(t.phase); });
}
