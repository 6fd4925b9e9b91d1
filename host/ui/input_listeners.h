/*
 * Each component receives engine calls through the handler interfaces it inherits, keeps the
 * little state it needs, and passes the result on through public callbacks; those with time limits
 * check them in Update. The copy constructors carry over settings but not callbacks, timers or
 * flags, so a copied component starts idle and its scripts must attach again. Where a class has
 * settings, the same fields stand in its copy constructor and its BOOST_DESCRIBE_CLASS list, and a
 * new setting belongs in both. Relay is shared by the pointer components to call a callback if one
 * is set.
 */
#pragma once
// Components that turn the engine's pointer, enable and collision calls into
// callbacks scripts set: plain relays, click / double-click / long-press
// listeners, long press with auto-repeat, clicks inside or outside a UI
// area, screen touches off the UI, a two-state switch and a press-scale
// effect. Times are real (unscaled) seconds unless a component says so.
#include <functional>
#include <limits>
#include <memory>

#include <boost/describe/class.hpp>
#include <glm/glm.hpp>

#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/physics/contacts.h"
#include "engine/ui/event_system.h"

namespace engine {
class Button;
class GameObject;
class Image;
class Tween;
class Transform;
}  // namespace engine

namespace ostrel {

using PointerCallback = std::function<void(engine::PointerEvent)>;
using Callback = std::function<void()>;

// The plain relay: no timing and no state, each pointer call goes straight to the callback of the
// same kind.
class UIEventListener : public engine::Component,
                        public engine::PointerClickHandler,
                        public engine::PointerDownHandler,
                        public engine::PointerUpHandler,
                        public engine::BeginDragHandler,
                        public engine::DragHandler,
                        public engine::EndDragHandler,
                        public engine::DropHandler,
                        public engine::ScrollHandler {
 public:
  UIEventListener() = default;
  // Written out so that the callbacks stay empty in a copy; the default one would share the
  // original's script handlers.
  UIEventListener(const UIEventListener& o) : engine::Component(o) {}

  PointerCallback onClick, onPointerDown, onPointerUp, onBeginDrag, onDrag, onEndDrag, onDrop, onScroll;

  // The listener on the object, added when there is none.
  static UIEventListener* Get(engine::GameObject* go);

  void OnPointerClick(engine::PointerEvent& e) override { Relay(onClick, e); }
  void OnPointerDown(engine::PointerEvent& e) override { Relay(onPointerDown, e); }
  void OnPointerUp(engine::PointerEvent& e) override { Relay(onPointerUp, e); }
  void OnBeginDrag(engine::PointerEvent& e) override { Relay(onBeginDrag, e); }
  void OnDrag(engine::PointerEvent& e) override { Relay(onDrag, e); }
  void OnEndDrag(engine::PointerEvent& e) override { Relay(onEndDrag, e); }
  void OnDrop(engine::PointerEvent& e) override { Relay(onDrop, e); }
  void OnScroll(engine::PointerEvent& e) override { Relay(onScroll, e); }

  // Calls the callback (a copy, so it may replace itself) when set.
  static void Relay(const PointerCallback& cb, const engine::PointerEvent& e) {
    if (!cb) return;
    PointerCallback copy = cb;
    // PointerCallback takes the event by value, so a callback that changes its argument does not
    // alter the event the handler was given.
    copy(e);
  }
};

// Tells clicks, double clicks, long presses and drags apart for one object. OnPointerDown and
// OnPointerUp keep the times, and Update reports what can only be known after waiting.
class InputEventListener : public engine::Component,
                           public engine::PointerDownHandler,
                           public engine::PointerUpHandler,
                           public engine::BeginDragHandler,
                           public engine::DragHandler,
                           public engine::EndDragHandler {
 public:
  InputEventListener() = default;
  // Only the three settings are copied; the times fall back to kNever and the flags to false, so a
  // copy made during a press does not inherit it.
  InputEventListener(const InputEventListener& o)
      : engine::Component(o),
        doubleClickInterval(o.doubleClickInterval),
        longPressInterval(o.longPressInterval),
        enableLongPressWhenDrag(o.enableLongPressWhenDrag) {}

  // Gets only the screen position of the release, because it runs from Update, after the pointer
  // call is over.
  std::function<void(glm::vec2)> onClick;
  PointerCallback onDoubleClick, onBeginLongPress, onPointerDown, onPointerUp, onBeginDrag, onDrag, onEndDrag;
  // The longest gap between two releases that still makes a double click, and also the delay
  // before a single click is reported.
  float doubleClickInterval = 0.3f;
  float longPressInterval = 0.31f;
  bool enableLongPressWhenDrag = false;

  static InputEventListener* Get(engine::GameObject* go);

  void OnPointerDown(engine::PointerEvent& e) override;
  void OnPointerUp(engine::PointerEvent& e) override;
  void OnBeginDrag(engine::PointerEvent& e) override;
  void OnDrag(engine::PointerEvent& e) override;
  void OnEndDrag(engine::PointerEvent& e) override;
  void Update() override;

  BOOST_DESCRIBE_CLASS(InputEventListener, (), (doubleClickInterval, longPressInterval, enableLongPressWhenDrag), (), ())

 private:
  // Minus infinity makes now minus kNever infinite, which is longer than any finite interval. A
  // start value of 0 would turn a release within the first 0.3 s of running time into a double
  // click.
  static constexpr double kNever = -std::numeric_limits<double>::infinity();
  double last_pointer_down_time_ = kNever;
  double last_click_time_ = kNever;  // never: a first release is no double click
  bool is_click_down_ = false;
  bool is_long_press_ = false;
  bool check_click_ = false;
  bool is_drag_ = false;
  // The event of the latest press or drag call, kept for onBeginLongPress.
  engine::PointerEvent last_event_data_;
  glm::vec2 last_position_{0.0f};
};

// Splits a press into a short click or a long press with a begin and an end. Unlike
// InputEventListener it has no double click to wait for, so onClick runs directly on release.
class LongPressListener : public engine::Component, public engine::PointerDownHandler, public engine::PointerUpHandler {
 public:
  LongPressListener() = default;
  LongPressListener(const LongPressListener& o) : engine::Component(o), long_press_time(o.long_press_time) {}

  // Seconds the pointer must stay down before Update begins the long press.
  float long_press_time = 0.8f;
  Callback onPressDown, onPressUp, onLongPressBegin, onLongPressEnd, onClick;

  bool isLongPressing() const { return is_long_pressing_; }
  // Starts a long press at once.
  void OnLongPressBegin();

  void OnPointerDown(engine::PointerEvent& e) override;
  void OnPointerUp(engine::PointerEvent& e) override;
  void Update() override;

  BOOST_DESCRIBE_CLASS(LongPressListener, (), (long_press_time), (), ())

 private:
  bool is_press_down_ = false;
  bool is_long_pressing_ = false;
  // Read only while is_press_down_ is set, and OnPointerDown writes it first, so the starting 0 is
  // never compared.
  double last_down_time_ = 0;
};

// Adds repeated calls to a held press, such as a plus button that keeps counting. It needs a
// LongPressListener on the same object and fetches or adds it in Awake.
class LongPressRepeater : public engine::Component {
 public:
  LongPressRepeater() = default;
  LongPressRepeater(const LongPressRepeater& o) : engine::Component(o), repeatInterval(o.repeatInterval) {}

  // Seconds between repeats once the long press has begun; the wait before the first is the
  // listener's long_press_time.
  float repeatInterval = 0.3f;
  Callback onRepeat;

  // Null before Awake has run.
  LongPressListener* listener() const { return listener_.get(); }
  void OnRepeat();
  void OnLongPressBegin();
  // Takes effect at the next Update, which returns early while the flag is off.
  void OnLongPressEnd() { is_repeating_ = false; }

  void Awake() override;
  void Update() override;

  BOOST_DESCRIBE_CLASS(LongPressRepeater, (), (repeatInterval), (), ())

 private:
  engine::Ref<LongPressListener> listener_;
  bool is_repeating_ = false;
  double next_repeat_time_ = 0;
};

// Relays collision and trigger entries (from the physics world, after its
// fixed step) and enable / disable.
class ComponentEventListener : public engine::Component, public engine::ContactReceiver {
 public:
  ComponentEventListener() = default;
  ComponentEventListener(const ComponentEventListener& o) : engine::Component(o) {}

  // Receives its own copy of the collision, while onTriggerEnter below gets a pointer to the other
  // collider.
  std::function<void(engine::Collision)> onCollisionEnter;
  std::function<void(engine::Collider*)> onTriggerEnter;
  Callback onEnable, onDisable;

  static ComponentEventListener* Get(engine::GameObject* go);

  void OnCollisionEnter(const engine::Collision& collision) override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnEnable() override;
  void OnDisable() override;
};

// Watches left presses anywhere on screen and sorts them into inside or outside its own UI area,
// for example to close a popup when the player clicks elsewhere.
class GlobalClickAction : public engine::Component {
 public:
  GlobalClickAction() = default;
  GlobalClickAction(const GlobalClickAction& o) : engine::Component(o) {}

  // Each runs for one click and is cleared; scripts set it again.
  Callback onClickIn, onClickOther;

  // Whether any UI object lies under the screen position.
  static bool IsPointerOverUIObject(glm::vec2 screen);

  void Start() override;
  void Update() override;

 private:
  engine::Ref<engine::Transform> root_;
  // Refilled by each raycast; holds nothing of meaning between clicks.
  std::vector<engine::RaycastResult> hits_;
};

// Reports presses that begin off the UI. The first one awake is reachable through Instance(),
// which returns null when there is none.
class InputListener : public engine::Component {
 public:
  InputListener() = default;
  InputListener(const InputListener& o) : engine::Component(o) {}

  Callback onTouchDown, onTouchUp;

  static InputListener* Instance();
  void OnTouchDown();
  void OnTouchUp();
  // Whether this frame's press, release or first new touch is over the UI.
  static bool IsClickedUI();
  // Stays true from an accepted press until its release, not just in the frame of the press.
  bool isTouchDown() const { return is_touch_down_; }

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

 private:
  bool is_touch_down_ = false;
};

// Holds one bool and shows it with two images. Clicks and SetIsOn both end in RefreshStatus(true),
// so handlers hear of a change the same way from either.
class OnOffSwitch : public engine::Component {
 public:
  OnOffSwitch() = default;
  // button_ is left out because Start looks up the button on the copy's own object.
  OnOffSwitch(const OnOffSwitch& o) : engine::Component(o), onImg(o.onImg), offImg(o.offImg), m_isOn(o.m_isOn) {}

  engine::Event<bool> onValueChanged;
  engine::Ref<engine::Image> onImg;
  engine::Ref<engine::Image> offImg;
  bool m_isOn = false;  // the state at start

  bool isOn() const { return m_isOn; }
  // A different value shows and notifies; the same changes nothing.
  void SetIsOn(bool value);
  // Redraws from m_isOn; pass true to notify onValueChanged as well, even if the value is
  // unchanged.
  void RefreshStatus(bool isTriggerAction);
  void OnClick();

  void Start() override;
  void OnDestroy() override;
  void RemapReferences(const engine::ObjectRemap& remap) override;

  BOOST_DESCRIBE_CLASS(OnOffSwitch, (), (onImg, offImg, m_isOn), (), ())

 private:
  engine::Ref<engine::Button> button_;
};

// Shrinks the object on press and lets it grow back on release. The shrinking is played to its end
// even for a quick tap, so the release may have to wait for it.
class ButtonClickScale : public engine::Component, public engine::PointerDownHandler, public engine::PointerUpHandler {
 public:
  ButtonClickScale() = default;
  ButtonClickScale(const ButtonClickScale& o)
      : engine::Component(o), to(o.to), scaleTime(o.scaleTime), isDisableWithBtn(o.isDisableWithBtn) {}

  // A factor per axis applied to the resting scale, not an absolute scale.
  glm::vec3 to{0.95f, 0.95f, 0.95f};
  // Seconds for each direction, so a quick tap takes about twice this.
  float scaleTime = 0.07f;
  bool isDisableWithBtn = true;

  // Grows back at once, whatever the press flags say; the normal path comes here only when both
  // the release and the end of the shrinking have happened.
  void PlayUpAnim();
  void OnPressAnimComplete();
  // The scale found in Awake, and 1 on each axis before that.
  glm::vec3 restingScale() const { return ori_scale_; }

  void Awake() override;
  void OnDestroy() override;
  void OnPointerDown(engine::PointerEvent& e) override;
  void OnPointerUp(engine::PointerEvent& e) override;

  BOOST_DESCRIBE_CLASS(ButtonClickScale, (), (to, scaleTime, isDisableWithBtn), (), ())

 private:
  bool Ignored() const;
  void KillTween();

  glm::vec3 ori_scale_{1.0f};
  glm::vec3 target_scale_{1.0f};
  // True while no press is open. Together with is_press_anim_over_ it lets whichever comes last,
  // release or end of the shrinking, start the growing.
  bool is_uped_ = true;
  bool is_press_anim_over_ = false;
  engine::Ref<engine::Button> button_;
  // The running or last tween, kept so that the next one can stop it first.
  std::shared_ptr<engine::Tween> tween_;
};

}  // namespace ostrel

// A relay of the pointer calls with a long press on game time.
class UIEventTrigger : public engine::Component,
                       public engine::PointerClickHandler,
                       public engine::PointerDownHandler,
                       public engine::PointerUpHandler,
                       public engine::PointerEnterHandler,
                       public engine::PointerExitHandler,
                       public engine::BeginDragHandler,
                       public engine::DragHandler,
                       public engine::EndDragHandler,
                       public engine::ScrollHandler {
 public:
  UIEventTrigger() = default;
  UIEventTrigger(const UIEventTrigger& o)
      : engine::Component(o), m_LongPress(o.m_LongPress), m_LongPressTime(o.m_LongPressTime) {}

  // Scripts bind to these names as they are spelled, onPointerEnxit included; it is the callback
  // run by OnPointerExit.
  ostrel::PointerCallback onClick, onPointerDown, onPointerUp, onPointerEnter, onPointerEnxit, onBeginDrag, onDrag,
      onEndDrag, onScroll;
  // Gets the object itself instead of an event, since it is run from Update.
  std::function<void(engine::GameObject*)> onLongPress;
  // Off by default: without it no long press is reported, whatever onLongPress holds.
  bool m_LongPress = false;
  float m_LongPressTime = 3.0f;  // game seconds

  void OnPointerClick(engine::PointerEvent& e) override;
  void OnPointerDown(engine::PointerEvent& e) override;
  void OnPointerUp(engine::PointerEvent& e) override;
  void OnPointerEnter(engine::PointerEvent& e) override { ostrel::UIEventListener::Relay(onPointerEnter, e); }
  void OnPointerExit(engine::PointerEvent& e) override { ostrel::UIEventListener::Relay(onPointerEnxit, e); }
  void OnBeginDrag(engine::PointerEvent& e) override { ostrel::UIEventListener::Relay(onBeginDrag, e); }
  void OnDrag(engine::PointerEvent& e) override { ostrel::UIEventListener::Relay(onDrag, e); }
  void OnEndDrag(engine::PointerEvent& e) override { ostrel::UIEventListener::Relay(onEndDrag, e); }
  void OnScroll(engine::PointerEvent& e) override { ostrel::UIEventListener::Relay(onScroll, e); }
  void Awake() override;
  void Update() override;

  BOOST_DESCRIBE_CLASS(UIEventTrigger, (), (m_LongPress, m_LongPressTime), (), ())

 private:
  // Game time of the latest press, so a hold does not ripen while game time stands still.
  double m_PointerDownTime = 0;
  bool m_IsPointerDown = false;
};
