/*
 * Holds one screen rectangle for the scene and insets panels to it. ScreenSafeArea fills the
 * rectangle in Awake and replaces it in ChangeSafeArea, which then raises its event. Each adapter
 * fits its panel once in Start and again on that event, reading the rectangle and the caps back
 * from the ScreenSafeArea. An adapter looks for that object only in Start, so its Awake has to run
 * before then.
 */
#include "host/ui/safe_area.h"

#include <algorithm>
#include <cmath>

#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/ui/ui_rect.h"
#include "host/core/log_system.h"
#include "lua/lua.h"

namespace ostrel {

namespace {
engine::Ref<ScreenSafeArea>& Instance() {
  static engine::Ref<ScreenSafeArea> instance;
  return instance;
}
}  // namespace

ScreenSafeArea* ScreenSafeArea::instance() { return Instance().get(); }

void ScreenSafeArea::Awake() {
  if (!Instance())
    Instance() = this;
  else
    LogSystem::Error("ScreenSafeArea should be single!");
  const float w = static_cast<float>(engine::Screen::width());
  const float h = static_cast<float>(engine::Screen::height());
  safe_area_ = engine::Screen::safeArea();
  // The rectangle counts y from the bottom edge. On a 1000 x 2000 screen, pads of 100 on top and
  // 50 below give {0, 50, 1000, 1850}.
  if (isTest) safe_area_ = {0, testBottomPad, w, h - testTopPad - testBottomPad};
  // Tall screens that report no safe area are assumed to have a notch.
  if (h / w > 2.0f && std::fabs(safe_area_.height - h) < 0.00001f) safe_area_ = {0, 0, w, h - topMaxPad};
}

void ScreenSafeArea::OnDestroy() {
  // A duplicate component that goes away must not clear the slot the first one holds.
  if (Instance().get() == this) Instance().reset();
}

float ScreenSafeArea::GetLimitTopPad(float top) const { return isLimitPad ? std::min(top, topMaxPad) : top; }
float ScreenSafeArea::GetLimitBottomPad(float pad) const { return isLimitPad ? std::min(pad, bottomMaxPad) : pad; }

void ScreenSafeArea::Refresh() { ChangeSafeArea(engine::Screen::safeArea()); }

void ScreenSafeArea::ChangeSafeArea(engine::ScreenRect area) {
  // Stored before the event is raised, because the adapters fetch the new value through safeArea()
  // inside their handlers.
  safe_area_ = area;
  onSafeAreaChange.InvokeEach([](std::exception_ptr e) { engine::Log::Exception(e); });
}

void ScreenSafeAreaAdapter::Start() {
  // Null on an object whose transform is no UIRect; Adapt then returns without doing anything.
  rect_trans_ = dynamic_cast<engine::UIRect*>(transform());
  source_ = ScreenSafeArea::instance();
  if (!source_) {
    LogSystem::Error("ScreenSafeAreaAdapter on {0}: no ScreenSafeArea in the scene", gameObject()->name());
    return;
  }
  Adapt(source_->safeArea());
  source_->onSafeAreaChange.Add(engine::Delegate<void()>::Bind(this, &ScreenSafeAreaAdapter::OnSafeAreaChange));
}

void ScreenSafeAreaAdapter::OnDestroy() {
  // The delegate is built again from the same object and method, which is how the event finds the
  // entry added in Start.
  if (auto* s = source_.get())
    s->onSafeAreaChange.Remove(engine::Delegate<void()>::Bind(this, &ScreenSafeAreaAdapter::OnSafeAreaChange));
}

void ScreenSafeAreaAdapter::OnSafeAreaChange() {
  if (auto* s = source_.get()) Adapt(s->safeArea());
}

void ScreenSafeAreaAdapter::Adapt(engine::ScreenRect area) {
  auto* rect = rect_trans_.get();
  if (!rect) return;
  const float w = static_cast<float>(engine::Screen::width());
  const float h = static_cast<float>(engine::Screen::height());
  const float left = area.x;
  const float right = w - (area.x + area.width);
  // Turns the rectangle into margins: with {0, 50, 1000, 1850} on 1000 x 2000, top is 2000 - 1900
  // = 100 and bottom is 50. A topMaxPad of 80 with isLimitPad set then cuts top to 80.
  float top = h - (area.y + area.height);
  float bottom = area.y;
  if (auto* s = source_.get()) {
    top = s->GetLimitTopPad(top);
    bottom = s->GetLimitBottomPad(bottom);
  }
  rect->SetOffsetMin({left, bottom});
  rect->SetOffsetMax({-right, -top});
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(safe_area_classes) {
  using namespace ostrel;
  lua::Class<engine::ScreenRect>("engine", "ScreenRect")
      .Constructor<>()
      .Field("x", &engine::ScreenRect::x)
      .Field("y", &engine::ScreenRect::y)
      .Field("width", &engine::ScreenRect::width)
      .Field("height", &engine::ScreenRect::height);
  lua::Class<ScreenSafeArea>("ostrel", "ScreenSafeArea")
      .Base<engine::Component>()
      .StaticProperty("instance", [] { return ScreenSafeArea::instance(); })
      .Property("safeArea", &ScreenSafeArea::safeArea)
      .Event("onSafeAreaChange", &ScreenSafeArea::onSafeAreaChange)
      .Method("GetLimitTopPad", &ScreenSafeArea::GetLimitTopPad)
      .Method("GetLimitBottomPad", &ScreenSafeArea::GetLimitBottomPad)
      .Method("Refresh", &ScreenSafeArea::Refresh)
      .Method("ChangeSafeArea", &ScreenSafeArea::ChangeSafeArea);
  lua::Class<ScreenSafeAreaAdapter>("ostrel", "ScreenSafeAreaAdapter")
      .Base<engine::Component>()
      .Method("Adapt", &ScreenSafeAreaAdapter::Adapt)
      .Method("OnSafeAreaChange", &ScreenSafeAreaAdapter::OnSafeAreaChange);
}
