/*
 * Turns left clicks into button presses and toggle changes, and keeps the toggles of a group
 * exclusive. A click must pass the active and interactable checks before it reaches the event or
 * the setter. Toggles join their group's list on enable and leave it on disable, and the group
 * clears the others when one goes on. State is written before events are raised, so handlers read
 * the new values.
 */
#include "engine/ui/selectable.h"

#include <algorithm>

#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "lua/lua.h"

namespace engine {

namespace {

// Exceptions that InvokeEach hands to the callback go to the log instead of the caller of the
// control.
template <class... A>
void Raise(const Event<A...>& ev, A... args) {
  ev.InvokeEach([](std::exception_ptr e) { Log::Exception(e); }, args...);
}

}  // namespace

bool Selectable::IsInteractable() const { return interactable && CanvasGroup::AllowsInteraction(gameObject()); }

void Button::Press() {
  if (!IsActive() || !IsInteractable()) return;
  Raise(onClick);
}

void Button::OnPointerClick(PointerEvent& e) {
  if (e.button != PointerButton::Left) return;
  Press();
}

void Toggle::OnEnable() {
  if (ToggleGroup* g = group.get()) {
    g->toggles_.emplace_back(this);
    // A toggle that arrives already on wins over the current one, which goes off without an event.
    if (isOn) g->NotifyToggleOn(*this, false);
  }
}

void Toggle::OnDisable() {
  // The same pass drops entries whose toggle no longer exists.
  if (ToggleGroup* g = group.get()) std::erase_if(g->toggles_, [&](const Ref<Toggle>& t) { return t.get() == this || !t; });
}

void Toggle::Set(bool value, bool notify) {
  if (isOn == value) return;
  ToggleGroup* g = group.get();
  // The last toggle on in a group that must keep one stays on.
  if (!value && g && !g->allowSwitchOff && isActiveAndEnabled()) {
    bool other = std::any_of(g->toggles_.begin(), g->toggles_.end(),
                             [&](const Ref<Toggle>& t) { return t && t.get() != this && t->isOn; });
    if (!other) return;
  }
  // Written before the group is told, so a group-mate's handler already sees this toggle on.
  isOn = value;
  if (value && g && isActiveAndEnabled()) {
    // A group-mate's handler may destroy this toggle.
    const Ref<Toggle> self(this);
    g->NotifyToggleOn(*this, notify);
    if (!self) return;
  }
  // Reads isOn again rather than value, because a group-mate's handler may have changed it
  // meanwhile.
  if (notify) Raise(onValueChanged, isOn);
}

void Toggle::SetIsOn(bool value) { Set(value, true); }
void Toggle::SetIsOnWithoutNotify(bool value) { Set(value, false); }

void Toggle::OnPointerClick(PointerEvent& e) {
  if (e.button != PointerButton::Left || !IsActive() || !IsInteractable()) return;
  SetIsOn(!isOn);
}

void ToggleGroup::NotifyToggleOn(Toggle& toggle, bool sendCallback) {
  // Handlers may enable or disable toggles, which edits toggles_, so the loop walks a copy.
  auto list = toggles_;
  for (const Ref<Toggle>& t : list) {
    Toggle* other = t.get();
    if (!other || other == &toggle || !other->isOn) continue;
    other->isOn = false;
    if (sendCallback) Raise(other->onValueChanged, false);
  }
}

bool ToggleGroup::AnyTogglesOn() const {
  return std::any_of(toggles_.begin(), toggles_.end(), [](const Ref<Toggle>& t) { return t && t->isOn; });
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
  auto list = toggles_;
  for (const Ref<Toggle>& t : list) {
    if (Toggle* o = t.get(); o && o->isOn) {
      // Written directly, because Set would refuse to clear the last toggle when allowSwitchOff is
      // false.
      o->isOn = false;
      if (sendCallback) Raise(o->onValueChanged, false);
    }
  }
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(selectable) {
  using namespace engine;
  ostrel::lua::Class<Selectable>("engine", "Selectable")
      .Base<Component>()
      .Method("IsInteractable", &Selectable::IsInteractable);
  ostrel::lua::Class<Button>("engine", "Button").Base<Selectable>().Event("onClick", &Button::onClick).Method("Press", &Button::Press);
  ostrel::lua::Class<Toggle>("engine", "Toggle")
      .Base<Selectable>()
      .Property("isOn", [](const Toggle& t) { return t.isOn; }, &Toggle::SetIsOn)
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
      .Event("onValueChanged", &Toggle::onValueChanged);
  // The lambda fills in the default argument, so a script's SetAllTogglesOff raises the change
  // events.
  ostrel::lua::Class<ToggleGroup>("engine", "ToggleGroup")
      .Base<Component>()
      .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
      .Method("SetAllTogglesOff", [](ToggleGroup& g) { g.SetAllTogglesOff(); });
}
