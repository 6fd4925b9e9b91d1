#pragma once
// Buttons and toggles: interactable controls that answer clicks. The
// effective interactable state includes the canvas groups above.
#include <boost/describe/class.hpp>

// Ref fields read and write as object paths (the JSON form lives there).
#include "engine/assets/component_registry.h"
#include "engine/base/delegate.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_behaviour.h"

namespace engine {

class Selectable : public UIBehaviour {
 public:
  bool interactable = true;
  Ref<Graphic> targetGraphic;

  // Interactable itself and allowed by every canvas group above it.
  bool IsInteractable() const;
  bool IsActive() const { return isActiveAndEnabled(); }
  void RemapReferences(const ObjectRemap& remap) override { RemapRefFields(*this, remap); }

  BOOST_DESCRIBE_CLASS(Selectable, (), (interactable, targetGraphic), (), ())

 protected:
  Selectable() = default;
  Selectable(const Selectable&) = default;
};

class Button : public Selectable, public PointerClickHandler {
 public:
  Button() = default;
  Button(const Button& o) : Selectable(o) {}

  // Raised by a primary-button click while active and interactable.
  Event<> onClick;

  // Clicks it as a pointer would.
  void Press();
  void OnPointerClick(PointerEvent& e) override;

  BOOST_DESCRIBE_CLASS(Button, (Selectable), (), (), ())
};

class Toggle;

// At most one toggle of the group is on (none when switching off is allowed).
class ToggleGroup : public UIBehaviour {
 public:
  bool allowSwitchOff = false;

  void NotifyToggleOn(Toggle& toggle, bool sendCallback = true);
  bool AnyTogglesOn() const;
  void SetAllTogglesOff(bool sendCallback = true);

  BOOST_DESCRIBE_CLASS(ToggleGroup, (), (allowSwitchOff), (), ())

 private:
  friend class Toggle;
  std::vector<Ref<Toggle>> toggles_;
};

class Toggle : public Selectable, public PointerClickHandler {
 public:
  Toggle() = default;
  Toggle(const Toggle& o) : Selectable(o), isOn(o.isOn), group(o.group) {}

  bool isOn = false;
  Ref<ToggleGroup> group;
  Event<bool> onValueChanged;

  // Raises onValueChanged when the value changes.
  void SetIsOn(bool value);
  void SetIsOnWithoutNotify(bool value);
  void RemapReferences(const ObjectRemap& remap) override { RemapRefFields(*this, remap); }
  void OnPointerClick(PointerEvent& e) override;

  void OnEnable() override;
  void OnDisable() override;

  BOOST_DESCRIBE_CLASS(Toggle, (Selectable), (isOn, group), (), ())

 private:
  friend class ToggleGroup;
  void Set(bool value, bool notify);
};

}  // namespace engine
