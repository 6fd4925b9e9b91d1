/*
 * Moves content inside a viewport and reports the change. The bounds of both are kept in viewport
 * space; input and setters refresh them, work out a new anchored position and write it.
 * CalculateOffset gives the correction that brings content back within its limits, shared by
 * drags, the wheel and LateUpdate. LateUpdate runs the spring and the glide, derives velocity
 * while dragging, and last compares with the previous state to raise onValueChanged.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/runtime/time.h"
#include "engine/ui/rect_util.h"
#include "engine/ui/ui_rect.h"
#include "lua/lua.h"

namespace engine {

namespace {

// Damps an overshoot so that it nears viewSize without passing it, keeping its sign: 100 past the
// edge of a 200 view gives (1 - 1 / 1.275) * 200, about 43.
float RubberDelta(float overStretching, float viewSize) {
  if (viewSize <= 0) return 0;
  return (1.0f - 1.0f / (std::fabs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize *
         (overStretching < 0 ? -1.0f : 1.0f);
}

}  // namespace

UIRect* ScrollRectangle::viewRect() const {
  if (UIRect* v = viewport.get()) return v;
  return dynamic_cast<UIRect*>(transform());
}

void ScrollRectangle::UpdateBounds() {
  UIRect* view = viewRect();
  UIRect* c = content.get();
  if (!view) return;
  view_bounds_ = view->rect();
  if (!c) {
    content_bounds_ = Rect2D{};
    return;
  }
  // The content's corners in viewport space.
  const glm::mat4 toView = view->worldToLocalMatrix();
  // Taking the box around all the transformed corners also covers content that is rotated or
  // scaled against the view.
  glm::vec2 lo(INFINITY), hi(-INFINITY);
  for (const glm::vec3& w : c->GetWorldCorners()) {
    glm::vec2 p(toView * glm::vec4(w, 1.0f));
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  content_bounds_ = Rect2D::MinMax(lo, hi);
}

// delta is a move not yet made; the result is what to add to it. With a view of 0 to 200 and
// content of 0 to 500, a delta of 30 would leave a gap on the left, so x returns -30.
glm::vec2 ScrollRectangle::CalculateOffset(glm::vec2 delta) const {
  glm::vec2 offset(0.0f);
  if (movementType == MovementType::Unrestricted) return offset;
  // Content smaller than the view is treated as view-sized around its pivot,
  // so it rests at the place its pivot gives it.
  glm::vec2 cmin = content_bounds_.min(), cmax = content_bounds_.max();
  const glm::vec2 vmin = view_bounds_.min(), vmax = view_bounds_.max();
  if (UIRect* c = content.get()) {
    const glm::vec2 excess = view_bounds_.size() - content_bounds_.size();
    for (int a = 0; a < 2; ++a) {
      if (excess[a] > 0) {
        cmin[a] -= excess[a] * c->pivot()[a];
        cmax[a] += excess[a] * (1.0f - c->pivot()[a]);
      }
    }
  }
  cmin += delta;
  cmax += delta;
  if (horizontal) {
    if (cmin.x > vmin.x)
      offset.x = vmin.x - cmin.x;
    else if (cmax.x < vmax.x)
      offset.x = vmax.x - cmax.x;
  }
  if (vertical) {
    if (cmax.y < vmax.y)
      offset.y = vmax.y - cmax.y;
    else if (cmin.y > vmin.y)
      offset.y = vmin.y - cmin.y;
  }
  return offset;
}

// Not clamped: overscrolled content reads below 0 or above 1. A 200 wide view at 0 over 500 wide
// content at -150 gives 150 / 300 = 0.5.
float ScrollRectangle::horizontalNormalizedPosition() {
  UpdateBounds();
  const float hidden = content_bounds_.width - view_bounds_.width;
  if (hidden <= 0) return 0.0f;
  return (view_bounds_.x - content_bounds_.x) / hidden;
}

float ScrollRectangle::verticalNormalizedPosition() {
  UpdateBounds();
  const float hidden = content_bounds_.height - view_bounds_.height;
  if (hidden <= 0) return 0.0f;
  return (view_bounds_.y - content_bounds_.y) / hidden;
}

glm::vec2 ScrollRectangle::normalizedPosition() {
  return {horizontalNormalizedPosition(), verticalNormalizedPosition()};
}

void ScrollRectangle::SetNormalizedPosition(glm::vec2 v) {
  SetNormalized(v.x, 0);
  SetNormalized(v.y, 1);
}
void ScrollRectangle::SetHorizontalNormalizedPosition(float v) { SetNormalized(v, 0); }
void ScrollRectangle::SetVerticalNormalizedPosition(float v) { SetNormalized(v, 1); }

// Inverts the getters: with 300 hidden and the view starting at 0, v = 0.25 puts the content's
// start at -75. v is not clamped, and movementType is not consulted. A real move clears that
// axis's velocity, so a glide doesn't carry it on.
void ScrollRectangle::SetNormalized(float v, int axis) {
  UIRect* c = content.get();
  if (!c) return;
  UpdateBounds();
  const float hidden = content_bounds_.size()[axis] - view_bounds_.size()[axis];
  const float boundsMin = view_bounds_.min()[axis] - v * hidden;
  const float shift = boundsMin - content_bounds_.min()[axis];
  glm::vec2 ap = c->anchoredPosition();
  if (std::fabs(shift) > 1e-6f) {
    ap[axis] += shift;
    c->SetAnchoredPosition(ap);
    velocity[axis] = 0;
    UpdateBounds();
  }
}

void ScrollRectangle::SetContentAnchoredPosition(glm::vec2 p) {
  UIRect* c = content.get();
  if (!c) return;
  const glm::vec2 cur = c->anchoredPosition();
  // A locked axis keeps its present value, whatever the caller asked for.
  if (!horizontal) p.x = cur.x;
  if (!vertical) p.y = cur.y;
  if (p != cur) {
    c->SetAnchoredPosition(p);
    UpdateBounds();
  }
}

void ScrollRectangle::OnInitializePotentialDrag(PointerEvent& e) {
  if (e.button != PointerButton::Left) return;
  velocity = glm::vec2(0.0f);
}

void ScrollRectangle::OnBeginDrag(PointerEvent& e) {
  if (e.button != PointerButton::Left || !isActiveAndEnabled() || !content) return;
  UIRect* view = viewRect();
  if (!view) return;
  UpdateBounds();
  // Stands if the conversion below fails, as it then leaves pointer_start_ unwritten.
  pointer_start_ = glm::vec2(0.0f);
  // From the press, so the content follows the whole movement, threshold included.
  RectUtil::ScreenPointToLocalPointInRectangle(*view, e.pressPosition, e.pressEventCamera(), pointer_start_);
  content_start_ = content->anchoredPosition();
  dragging_ = true;
}

void ScrollRectangle::OnDrag(PointerEvent& e) {
  if (!dragging_ || e.button != PointerButton::Left || !isActiveAndEnabled() || !content) return;
  UIRect* view = viewRect();
  glm::vec2 local;
  if (!view || !RectUtil::ScreenPointToLocalPointInRectangle(*view, e.position, e.pressEventCamera(), local)) return;
  UpdateBounds();
  // Measured from the drag's start, so errors don't add up from event to event.
  glm::vec2 position = content_start_ + (local - pointer_start_);
  glm::vec2 offset = CalculateOffset(position - content->anchoredPosition());
  position += offset;
  // position now sits at the limit; subtracting the damped offset lets part of the overshoot show.
  // Dragged 100 too far in a 200 view, it ends about 43 past the limit.
  if (movementType == MovementType::Elastic) {
    for (int a = 0; a < 2; ++a)
      if (offset[a] != 0) position[a] -= RubberDelta(offset[a], view_bounds_.size()[a]);
  }
  SetContentAnchoredPosition(position);
}

void ScrollRectangle::OnEndDrag(PointerEvent& e) {
  if (e.button != PointerButton::Left) return;
  // velocity is left alone here, for LateUpdate to glide on.
  dragging_ = false;
}

void ScrollRectangle::OnScroll(PointerEvent& e) {
  if (!isActiveAndEnabled() || !content) return;
  UpdateBounds();
  glm::vec2 delta = e.scrollDelta;
  // Wheel down scrolls the content up.
  delta.y *= -1;
  if (vertical && !horizontal) {
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal && !vertical) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  glm::vec2 position = content->anchoredPosition() + delta * scrollSensitivity;
  // Elastic content may go past its limit here; LateUpdate springs it back.
  if (movementType == MovementType::Clamped) position += CalculateOffset(position - content->anchoredPosition());
  SetContentAnchoredPosition(position);
}

void ScrollRectangle::OnEnable() {
  // Recording the present state keeps enabling from counting as a change.
  UpdateBounds();
  UpdatePrevData();
}

void ScrollRectangle::OnDisable() {
  dragging_ = false;
  velocity = glm::vec2(0.0f);
}

void ScrollRectangle::UpdatePrevData() {
  prev_position_ = content ? content->anchoredPosition() : glm::vec2(0.0f);
  prev_view_bounds_ = view_bounds_;
  prev_content_bounds_ = content_bounds_;
}

void ScrollRectangle::LateUpdate() {
  UIRect* c = content.get();
  if (!c) return;
  UpdateBounds();
  const float dt = Time::unscaledDeltaTime();
  const glm::vec2 offset = CalculateOffset(glm::vec2(0.0f));
  if (!dragging_ && (offset != glm::vec2(0.0f) || velocity != glm::vec2(0.0f))) {
    glm::vec2 position = c->anchoredPosition();
    for (int a = 0; a < 2; ++a) {
      if (movementType == MovementType::Elastic && offset[a] != 0) {
        float speed = velocity[a];
        position[a] = SmoothDamp(position[a], position[a] + offset[a], speed, elasticity, dt);
        if (std::fabs(speed) < 1) speed = 0;
        velocity[a] = speed;
      } else if (inertia) {
        // Decays by time, not by frames: at a rate of 0.135, a velocity of 1000 drops to 135 after
        // a second, however many updates that took.
        velocity[a] *= std::pow(decelerationRate, dt);
        if (std::fabs(velocity[a]) < 1) velocity[a] = 0;
        position[a] += velocity[a] * dt;
      } else {
        velocity[a] = 0;
      }
    }
    if (movementType == MovementType::Clamped) {
      UpdateBounds();
      position += CalculateOffset(position - c->anchoredPosition());
    }
    SetContentAnchoredPosition(position);
  }
  if (dragging_ && inertia && dt > 0) {
    // prev_position_ must still hold the last recorded place here, so UpdatePrevData stays below.
    // The blend weight is dt * 10: 0.2 at 0.02 seconds, and from 0.1 seconds on the fresh value
    // replaces the old.
    const glm::vec2 fresh = (c->anchoredPosition() - prev_position_) / dt;
    velocity = glm::mix(velocity, fresh, std::min(1.0f, dt * 10.0f));
  }
  if (view_bounds_ != prev_view_bounds_ || content_bounds_ != prev_content_bounds_ ||
      c->anchoredPosition() != prev_position_) {
    const glm::vec2 n = normalizedPosition();
    // Before the handlers, which may destroy the view.
    UpdatePrevData();
    // Nothing of this object is touched after the call. An exception from a handler goes to the
    // log.
    onValueChanged.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, n);
  }
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(scroll_rect) {
  using engine::ScrollRectangle;
  // The normalized setters clear velocity when they move the content, so a script that wants both
  // sets velocity last.
  ostrel::lua::Class<ScrollRectangle>("engine", "ScrollRectangle")
      .Base<engine::Component>()
      .Property("normalizedPosition", &ScrollRectangle::normalizedPosition, &ScrollRectangle::SetNormalizedPosition)
      .Property("horizontalNormalizedPosition", &ScrollRectangle::horizontalNormalizedPosition,
                &ScrollRectangle::SetHorizontalNormalizedPosition)
      .Property("verticalNormalizedPosition", &ScrollRectangle::verticalNormalizedPosition,
                &ScrollRectangle::SetVerticalNormalizedPosition)
      .Property("velocity", [](const ScrollRectangle& s) { return s.velocity; },
                [](ScrollRectangle& s, glm::vec2 v) { s.velocity = v; })
      .Property("isDragging", &ScrollRectangle::isDragging)
      .Method("StopMovement", &ScrollRectangle::StopMovement)
      .Event("onValueChanged", &ScrollRectangle::onValueChanged)
      .Enum<engine::MovementType>("MovementType");
}
