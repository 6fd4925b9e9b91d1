/*
 * Keeps a slider's value within its limits and mirrors it in the anchors of the fill and handle.
 * Setters, scripts and the pointer end in Set, which skips an unchanged value, moves the visuals
 * and only then raises the event. The pointer path turns a screen position into a share of the
 * area's length, and that share into a value.
 */
#include "engine/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/ui/rect_util.h"
#include "engine/ui/ui_rect.h"
#include "lua/lua.h"

namespace engine {

namespace {
// The result indexes a vector's component: 0 is x, 1 is y.
int AxisOf(SliderDirection d) {
  return d == SliderDirection::LeftToRight || d == SliderDirection::RightToLeft ? 0 : 1;
}
bool Reversed(SliderDirection d) { return d == SliderDirection::RightToLeft || d == SliderDirection::TopToBottom; }
}  // namespace

void Slider::Set(float v, bool notify) {
  // The limits may be given in descending order, while std::clamp needs the lower one first.
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  if (v == value) return;
  value = v;
  UpdateVisuals();
  if (notify) onValueChanged.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, v);
}

void Slider::SetValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

float Slider::normalizedValue() const {
  // Equal limits would divide by zero. Descending limits work: from 10 to 0, a value of 7 gives -3
  // / -10 = 0.3.
  if (minValue == maxValue) return 0.0f;
  return Clamp01((value - minValue) / (maxValue - minValue));
}

void Slider::SetNormalizedValue(float v) { SetValue(minValue + (maxValue - minValue) * Clamp01(v)); }

// Set does nothing for an unchanged value, so the starting value is shown from here.
void Slider::OnEnable() { UpdateVisuals(); }

void Slider::UpdateVisuals() {
  const int a = AxisOf(direction);
  float n = normalizedValue();
  if (UIRect* fill = fillRect.get()) {
    glm::vec2 lo(0.0f), hi(1.0f);
    // A reversed fill grows from the far end: at n = 0.3 it spans 0.7 to 1. The other axis stays
    // stretched from 0 to 1.
    if (Reversed(direction))
      lo[a] = 1.0f - n;
    else
      hi[a] = n;
    fill->SetAnchorMin(lo);
    fill->SetAnchorMax(hi);
  }
  if (UIRect* handle = handleRect.get()) {
    glm::vec2 lo(0.0f), hi(1.0f);
    // Equal anchors pin the handle to one point along the axis.
    lo[a] = hi[a] = Reversed(direction) ? 1.0f - n : n;
    handle->SetAnchorMin(lo);
    handle->SetAnchorMax(hi);
  }
}

void Slider::UpdateDrag(const PointerEvent& e) {
  // Measured over the area the handle or fill moves in, else the slider.
  UIRect* area = handleRect ? handleRect->parentRect() : fillRect ? fillRect->parentRect() : nullptr;
  if (!area) area = dynamic_cast<UIRect*>(transform());
  if (!area) return;
  glm::vec2 local;
  if (!RectUtil::ScreenPointToLocalPointInRectangle(*area, e.position, e.pressEventCamera(), local)) return;
  const int a = AxisOf(direction);
  const Rect2D r = area->rect();
  // An area without length has no share to measure, and dividing by it would fail.
  if (r.size()[a] <= 0) return;
  // With the area starting at -50 and 200 long, a local position of 0 gives 50 / 200 = 0.25, or
  // 0.75 when reversed.
  float n = Clamp01((local[a] - r.min()[a]) / r.size()[a]);
  SetNormalizedValue(Reversed(direction) ? 1.0f - n : n);
}

void Slider::OnPointerDown(PointerEvent& e) {
  if (e.button != PointerButton::Left || !IsActive() || !IsInteractable()) return;
  UpdateDrag(e);
}

void Slider::OnDrag(PointerEvent& e) {
  if (e.button != PointerButton::Left || !IsActive() || !IsInteractable()) return;
  UpdateDrag(e);
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(slider) {
  using engine::Slider;
  ostrel::lua::Class<Slider>("engine", "Slider")
      .Base<engine::Selectable>()
      .Property("value", [](const Slider& s) { return s.value; }, &Slider::SetValue)
      .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
      .Event("onValueChanged", &Slider::onValueChanged)
      .Enum<engine::SliderDirection>("Direction");
}
