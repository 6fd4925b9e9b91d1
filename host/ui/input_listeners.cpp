/*
 * Turns pointer, contact and mouse calls into clicks, double clicks, long presses, repeats,
 * toggles and a press animation. The handlers record flags and times of a press or release, and
 * Update compares those with the clock for whatever has to wait: a single click until the
 * double-click window closes, a long press until the hold is long enough. Callbacks held in
 * std::function members are copied or moved out before they run, so a script may replace one from
 * inside itself. The block at the end gives the classes to Lua under the names scripts use.
 */
#include "host/ui/input_listeners.h"

#include "engine/assets/component_registry.h"
#include "engine/base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/runtime/time.h"
#include "engine/tween/tweens.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "lua/lua.h"

namespace ostrel {

namespace {
// A null object gives null instead of a component, so callers that may pass null check the result.
// A second call finds the component added by the first, so repeated Get calls share one listener
// and its callbacks.
template <class T>
T* GetOrAdd(engine::GameObject* go) {
  if (!go) return nullptr;
  if (auto* c = go->GetComponent<T>()) return c;
  return go->AddComponent<T>();
}
void Call(const Callback& cb) {
  if (!cb) return;
  // If the callback assigns to the member it came from, the std::function being executed would be
  // destroyed under it; the copy keeps it alive until it returns.
  Callback copy = cb;
  copy();
}
// Being unscaled, hold times and click windows keep their real length while game time is slowed or
// stopped.
double Now() { return engine::Time::unscaledTime(); }
}  // namespace

UIEventListener* UIEventListener::Get(engine::GameObject* go) { return GetOrAdd<UIEventListener>(go); }
InputEventListener* InputEventListener::Get(engine::GameObject* go) { return GetOrAdd<InputEventListener>(go); }
ComponentEventListener* ComponentEventListener::Get(engine::GameObject* go) {
  return GetOrAdd<ComponentEventListener>(go);
}

// InputEventListener

void InputEventListener::OnPointerDown(engine::PointerEvent& e) {
  // A new press also clears is_long_press_, which stays set after a long press is released, so one
  // press begins at most one long press.
  is_click_down_ = true;
  is_long_press_ = false;
  last_event_data_ = e;
  last_pointer_down_time_ = Now();
  UIEventListener::Relay(onPointerDown, e);
}

void InputEventListener::OnBeginDrag(engine::PointerEvent& e) {
  last_event_data_ = e;
  // While this is set a release does not count as a click, and no long press begins unless
  // enableLongPressWhenDrag allows it.
  is_drag_ = true;
  UIEventListener::Relay(onBeginDrag, e);
}

void InputEventListener::OnDrag(engine::PointerEvent& e) {
  last_event_data_ = e;
  UIEventListener::Relay(onDrag, e);
}

void InputEventListener::OnEndDrag(engine::PointerEvent& e) {
  last_event_data_ = e;
  // OnPointerUp reads is_drag_, so a drag's release is kept from being a click only if it arrives
  // before this call clears the flag.
  is_drag_ = false;
  UIEventListener::Relay(onEndDrag, e);
}

// Decides between single and double click. A first release only opens the window and Update
// reports the click later; a second release inside the window reports the double click at once and
// cancels the pending single one.
void InputEventListener::OnPointerUp(engine::PointerEvent& e) {
  last_position_ = e.position;
  if (!is_drag_ && !is_long_press_) {
    const double now = Now();
    // With the default 0.3 s, releases at 10.0 and 10.2 make a double click, while releases at
    // 10.0 and 10.5 do not. The test here is <= and the one in Update is >, so a given moment
    // falls on one side only.
    if (now - last_click_time_ <= doubleClickInterval) {
      // Going back to kNever makes a third quick release start a new single click rather than a
      // second double click.
      last_click_time_ = kNever;
      check_click_ = false;
      UIEventListener::Relay(onDoubleClick, e);
    } else {
      last_click_time_ = now;
      check_click_ = true;
    }
  }
  // Cleared after a drag or a long press too, so Update stops timing the hold in every case.
  is_click_down_ = false;
  UIEventListener::Relay(onPointerUp, e);
}

void InputEventListener::Update() {
  const double now = Now();
  // The window has closed with no second release, so the pending click was a single one. The cost
  // of telling the two apart is that onClick runs at least doubleClickInterval after the release.
  if (check_click_ && now - last_click_time_ > doubleClickInterval) {
    check_click_ = false;
    if (onClick) {
      auto copy = onClick;
      copy(last_position_);
    }
  }
  // The hold must still be down, not yet reported, and not a drag unless enableLongPressWhenDrag
  // is set. A press at 5.0 with the default 0.31 s begins its long press on the first Update at or
  // after about 5.31.
  if (is_click_down_ && (enableLongPressWhenDrag || !is_drag_) && !is_long_press_ &&
      now - last_pointer_down_time_ >= longPressInterval) {
    // Set before the callback so later frames of the same hold do not report it again; it also
    // stops the coming release from counting as a click.
    is_long_press_ = true;
    // There is no pointer call in this frame, so the event stored by the latest press or drag call
    // is passed on.
    UIEventListener::Relay(onBeginLongPress, last_event_data_);
  }
}

// LongPressListener

void LongPressListener::OnPointerDown(engine::PointerEvent&) {
  last_down_time_ = Now();
  is_press_down_ = true;
  // Reset here as well as on release, so a press starts its own timing even if the last long press
  // never saw its release.
  is_long_pressing_ = false;
  Call(onPressDown);
}

void LongPressListener::OnLongPressBegin() {
  // Setting the flag first makes isLongPressing() true inside the callback and keeps Update from
  // beginning the same long press again, also when a script called this method directly.
  is_long_pressing_ = true;
  Call(onLongPressBegin);
}

void LongPressListener::Update() {
  if (is_press_down_ && !is_long_pressing_ && Now() - last_down_time_ >= long_press_time) OnLongPressBegin();
}

// Runs onPressUp first and then exactly one of onLongPressEnd and onClick. With the default 0.8 s,
// a hold of 0.5 s ends in onClick and a hold of 1 s in onLongPressEnd, provided an Update ran
// after the 0.8 s mark.
void LongPressListener::OnPointerUp(engine::PointerEvent&) {
  is_press_down_ = false;
  Call(onPressUp);
  if (is_long_pressing_) {
    // Cleared before the callback, so isLongPressing() is already false when onLongPressEnd runs.
    is_long_pressing_ = false;
    Call(onLongPressEnd);
  } else {
    Call(onClick);
  }
}

// LongPressRepeater

void LongPressRepeater::Awake() {
  // Shares a LongPressListener already on the object, or adds one. The repeater does no press
  // timing itself; it only reacts to the begin and end of that listener's long press.
  listener_ = GetOrAdd<LongPressListener>(gameObject());
  if (!listener_) return;
  // The handlers hold a handle, so a repeater destroyed first is not called.
  engine::Ref<LongPressRepeater> self = this;
  // This assignment and the next replace the handlers the listener had. A script that later sets
  // its own onLongPressBegin or onLongPressEnd on the same listener disconnects the repeater.
  listener_->onLongPressBegin = [self] {
    if (auto* r = self.get()) r->OnLongPressBegin();
  };
  listener_->onLongPressEnd = [self] {
    if (auto* r = self.get()) r->OnLongPressEnd();
  };
}

void LongPressRepeater::OnRepeat() { Call(onRepeat); }

void LongPressRepeater::OnLongPressBegin() {
  // The first repeat comes at once with the long press, and the interval is counted from there.
  // With the defaults, a press at 0 repeats at about 0.8, 1.1 and 1.4 s.
  OnRepeat();
  is_repeating_ = true;
  next_repeat_time_ = Now() + repeatInterval;
}

void LongPressRepeater::Update() {
  if (!is_repeating_) return;
  const double now = Now();
  if (now >= next_repeat_time_) {
    // Adding to the due time instead of to now keeps a late frame from shifting the rhythm: if 1.1
    // is served at 1.15, the next is still due at 1.4. At most one repeat runs per frame, so a
    // long stall is caught up over the following frames.
    next_repeat_time_ += repeatInterval;
    OnRepeat();
  }
}

// ComponentEventListener

void ComponentEventListener::OnCollisionEnter(const engine::Collision& collision) {
  if (!onCollisionEnter) return;
  // Copied for the same reason as in Call, which takes callbacks without arguments only.
  auto cb = onCollisionEnter;
  cb(collision);
}

void ComponentEventListener::OnTriggerEnter(engine::Collider& other) {
  if (!onTriggerEnter) return;
  auto cb = onTriggerEnter;
  cb(&other);
}

void ComponentEventListener::OnEnable() { Call(onEnable); }
void ComponentEventListener::OnDisable() { Call(onDisable); }

// GlobalClickAction

bool GlobalClickAction::IsPointerOverUIObject(glm::vec2 screen) {
  return engine::EventSystem::current().IsPointerOverUI(screen);
}

// Remembered so Update can tell this action's own area from that of another GlobalClickAction.
void GlobalClickAction::Start() { root_ = transform(); }

void GlobalClickAction::Update() {
  auto& events = engine::EventSystem::current();
  if (!events.GetMouseButtonDown(0)) return;
  // hits_ is a member so that its storage can be used again from click to click.
  events.RaycastAll(events.mousePosition(), hits_);
  bool inside = false;
  for (const auto& hit : hits_) {
    // A hit whose object is gone is passed over.
    auto* go = hit.gameObject.get();
    if (!go) continue;
    // The first hit with a GlobalClickAction at or above it decides, and hits with none are
    // skipped. If that action is another one, or none is found, the click counts as outside.
    if (auto* owner = go->GetComponentInParent<GlobalClickAction>()) {
      inside = owner->transform() == root_.get();
      break;
    }
  }
  Callback& slot = inside ? onClickIn : onClickOther;
  if (!slot) return;
  // The slot is emptied before the call, not after, so that a callback can set the slot again for
  // the next click without having it wiped. The explicit null is needed because a moved-from
  // std::function has an unspecified value.
  Callback fn = std::move(slot);
  slot = nullptr;
  fn();
}

// InputListener

namespace {
// A handle inside a function, so it is created on first use and does not depend on the start order
// of other statics.
engine::Ref<InputListener>& TheInputListener() {
  static engine::Ref<InputListener> instance;
  return instance;
}
}  // namespace

InputListener* InputListener::Instance() { return TheInputListener().get(); }

void InputListener::Awake() {
  // The first listener to wake stays the instance; later ones do not displace it.
  if (!TheInputListener()) TheInputListener() = this;
}

void InputListener::OnDestroy() {
  // Only the instance itself clears the handle, so destroying a second listener leaves the first
  // one reachable.
  if (TheInputListener().get() == this) TheInputListener().reset();
}

bool InputListener::IsClickedUI() {
  auto& events = engine::EventSystem::current();
  // Mouse presses and releases are tested before touches; a touch is looked at only in frames
  // without either.
  if (events.GetMouseButtonDown(0) || events.GetMouseButtonUp(0)) return events.IsPointerOverUI(events.mousePosition());
  if (events.touchCount() > 0) {
    const engine::Touch& t = events.GetTouch(0);
    if (t.phase == engine::TouchPhase::Began) return events.IsPointerOverGameObject(t.fingerId);
  }
  return false;
}

void InputListener::OnTouchDown() {
  is_touch_down_ = true;
  Call(onTouchDown);
}

void InputListener::OnTouchUp() {
  // A release without a recorded press is dropped, so onTouchUp runs at most once for each
  // onTouchDown, also when scripts call these methods.
  if (!is_touch_down_) return;
  is_touch_down_ = false;
  Call(onTouchUp);
}

void InputListener::Update() {
  auto& events = engine::EventSystem::current();
  // Only the press is tested against the UI. One that began on the UI sets no flag, so its release
  // is silent; one that began off the UI reports its release even over the UI. Two separate ifs
  // let a press and release in one frame both be reported, in that order.
  if (events.GetMouseButtonDown(0) && !IsClickedUI()) OnTouchDown();
  if (events.GetMouseButtonUp(0) && is_touch_down_) OnTouchUp();
}

// OnOffSwitch

void OnOffSwitch::Start() {
  button_ = gameObject()->GetComponent<engine::Button>();
  // The switch also works without a button, through SetIsOn. OnDestroy must build its delegate
  // from the same object and method for Remove to match this one.
  if (button_) button_->onClick.Add(engine::Delegate<void()>::Bind(this, &OnOffSwitch::OnClick));
  // Shows the initial state without notifying, since nothing has changed yet.
  RefreshStatus(false);
}

void OnOffSwitch::OnDestroy() {
  if (auto* b = button_.get()) b->onClick.Remove(engine::Delegate<void()>::Bind(this, &OnOffSwitch::OnClick));
}

void OnOffSwitch::RemapReferences(const engine::ObjectRemap& remap) { engine::RemapRefFields(*this, remap); }

// Shows exactly one of the two images, as far as they are set, and notifies only when
// isTriggerAction is true. Handlers run after the images were switched.
void OnOffSwitch::RefreshStatus(bool isTriggerAction) {
  if (auto* on = onImg.get()) on->gameObject()->SetActive(m_isOn);
  if (auto* off = offImg.get()) off->gameObject()->SetActive(!m_isOn);
  // An exception from a handler is passed to this function and logged.
  if (isTriggerAction) onValueChanged.InvokeEach([](std::exception_ptr e) { engine::Log::Exception(e); }, m_isOn);
}

void OnOffSwitch::OnClick() {
  // Flipped before the refresh, so handlers that read isOn() see the same value they are given.
  m_isOn = !m_isOn;
  RefreshStatus(true);
}

void OnOffSwitch::SetIsOn(bool value) {
  if (value == m_isOn) return;
  m_isOn = value;
  RefreshStatus(true);
}

// ButtonClickScale

void ButtonClickScale::Awake() {
  button_ = gameObject()->GetComponent<engine::Button>();
  // Taken once, before any press, so growing back leads to the true resting scale even if a press
  // interrupts an animation half-way.
  ori_scale_ = transform()->localScale();
  // Multiplied per axis: a resting scale of 2 with the default 0.95 shrinks to 1.9.
  target_scale_ = ori_scale_ * to;
}

void ButtonClickScale::OnDestroy() { KillTween(); }

// Without a button, or with isDisableWithBtn off, presses are accepted; only a button that is not
// interactable blocks them.
bool ButtonClickScale::Ignored() const {
  if (!isDisableWithBtn) return false;
  auto* b = button_.get();
  return b && !b->IsInteractable();
}

// Called before a new tween starts, so two tweens do not write the scale at once, and on
// destruction, so none goes on with this transform.
void ButtonClickScale::KillTween() {
  if (tween_) tween_->Kill();
  tween_.reset();
}

void ButtonClickScale::OnPointerDown(engine::PointerEvent&) {
  if (Ignored()) return;
  is_uped_ = false;
  // Each press plays its own press animation in full.
  is_press_anim_over_ = false;
  KillTween();
  tween_ = engine::Tweens::Scale(transform(), target_scale_, scaleTime);
  // The tween may finish after this component is gone, so it holds a handle and checks it.
  engine::Ref<ButtonClickScale> self = this;
  tween_->OnComplete([self] {
    if (auto* s = self.get()) s->OnPressAnimComplete();
  });
}

void ButtonClickScale::OnPressAnimComplete() {
  is_press_anim_over_ = true;
  // The release came while the button was still shrinking and was put off until now. With 0.07 s
  // each way, a tap released at 0.03 s shrinks until 0.07 and is back at about 0.14.
  if (is_uped_) PlayUpAnim();
}

void ButtonClickScale::OnPointerUp(engine::PointerEvent&) {
  // is_uped_ starts true, so a release that follows no accepted press does nothing.
  if (is_uped_ || Ignored()) return;
  is_uped_ = true;
  if (is_press_anim_over_) PlayUpAnim();
}

void ButtonClickScale::PlayUpAnim() {
  KillTween();
  tween_ = engine::Tweens::Scale(transform(), ori_scale_, scaleTime);
}

}  // namespace ostrel

// UIEventTrigger

void UIEventTrigger::Awake() {
  // A stored time of 0 would make a hold count as long on the next Update; it is read as unset and
  // becomes the default.
  if (m_LongPressTime == 0) m_LongPressTime = 3.0f;
}

void UIEventTrigger::OnPointerDown(engine::PointerEvent& e) {
  m_PointerDownTime = engine::Time::time();
  m_IsPointerDown = true;
  ostrel::UIEventListener::Relay(onPointerDown, e);
  engine::Log::Info("OnPointerDown");
}

void UIEventTrigger::OnPointerUp(engine::PointerEvent& e) {
  m_IsPointerDown = false;
  ostrel::UIEventListener::Relay(onPointerUp, e);
  engine::Log::Info("OnPointerUp");
}

void UIEventTrigger::OnPointerClick(engine::PointerEvent& e) {
  // A click ends the hold as well, so Update cannot report a long press after it.
  m_IsPointerDown = false;
  ostrel::UIEventListener::Relay(onClick, e);
  engine::Log::Info("OnPointerClick");
}

void UIEventTrigger::Update() {
  if (m_LongPress && m_IsPointerDown && engine::Time::time() - m_PointerDownTime >= m_LongPressTime) {
    // Ending the hold here makes the long press run once per press. It does not hold back onClick,
    // which is relayed whenever the click call arrives.
    m_IsPointerDown = false;
    if (onLongPress) {
      auto copy = onLongPress;
      copy(gameObject());
    }
  }
}

OSTREL_SCRIPT_CLASSES(input_listener_classes) {
  using namespace ostrel;
  // The quoted names are what scripts refer to, so renaming a C++ member must leave its string as
  // it is.
  lua::Class<UIEventListener>("ostrel", "UIEventListener")
      .Base<engine::Component>()
      .Static("Get", &UIEventListener::Get)
      .Field("onClick", &UIEventListener::onClick)
      .Field("onPointerDown", &UIEventListener::onPointerDown)
      .Field("onPointerUp", &UIEventListener::onPointerUp)
      .Field("onBeginDrag", &UIEventListener::onBeginDrag)
      .Field("onDrag", &UIEventListener::onDrag)
      .Field("onEndDrag", &UIEventListener::onEndDrag)
      .Field("onDrop", &UIEventListener::onDrop)
      .Field("onScroll", &UIEventListener::onScroll);
  lua::Class<UIEventTrigger>("", "UIEventTrigger")
      .Base<engine::Component>()
      .Field("onClick", &UIEventTrigger::onClick)
      .Field("onPointerDown", &UIEventTrigger::onPointerDown)
      .Field("onPointerUp", &UIEventTrigger::onPointerUp)
      .Field("onPointerEnter", &UIEventTrigger::onPointerEnter)
      .Field("onPointerEnxit", &UIEventTrigger::onPointerEnxit)
      .Field("onBeginDrag", &UIEventTrigger::onBeginDrag)
      .Field("onDrag", &UIEventTrigger::onDrag)
      .Field("onEndDrag", &UIEventTrigger::onEndDrag)
      .Field("onScroll", &UIEventTrigger::onScroll)
      .Field("onLongPress", &UIEventTrigger::onLongPress);
  lua::Class<InputEventListener>("ostrel", "InputEventListener")
      .Base<engine::Component>()
      .Static("Get", &InputEventListener::Get)
      .Field("onClick", &InputEventListener::onClick)
      .Field("onDoubleClick", &InputEventListener::onDoubleClick)
      .Field("onBeginLongPress", &InputEventListener::onBeginLongPress)
      .Field("onPointerDown", &InputEventListener::onPointerDown)
      .Field("onPointerUp", &InputEventListener::onPointerUp)
      .Field("onBeginDrag", &InputEventListener::onBeginDrag)
      .Field("onDrag", &InputEventListener::onDrag)
      .Field("onEndDrag", &InputEventListener::onEndDrag);
  lua::Class<LongPressListener>("ostrel", "LongPressListener")
      .Base<engine::Component>()
      .Field("onPressDown", &LongPressListener::onPressDown)
      .Field("onPressUp", &LongPressListener::onPressUp)
      .Field("onLongPressBegin", &LongPressListener::onLongPressBegin)
      .Field("onLongPressEnd", &LongPressListener::onLongPressEnd)
      .Field("onClick", &LongPressListener::onClick)
      .Method("isLongPressing", &LongPressListener::isLongPressing)
      .Method("OnLongPressBegin", &LongPressListener::OnLongPressBegin);
  lua::Class<LongPressRepeater>("ostrel", "LongPressRepeater")
      .Base<engine::Component>()
      .Field("onRepeat", &LongPressRepeater::onRepeat)
      .Property("listener", &LongPressRepeater::listener)
      .Method("OnRepeat", &LongPressRepeater::OnRepeat)
      .Method("OnLongPressBegin", &LongPressRepeater::OnLongPressBegin)
      .Method("OnLongPressEnd", &LongPressRepeater::OnLongPressEnd);
  lua::Class<ComponentEventListener>("ostrel", "ComponentEventListener")
      .Base<engine::Component>()
      .Static("Get", &ComponentEventListener::Get)
      .Field("onCollisionEnter", &ComponentEventListener::onCollisionEnter)
      .Field("onTriggerEnter", &ComponentEventListener::onTriggerEnter)
      .Field("onEnable", &ComponentEventListener::onEnable)
      .Field("onDisable", &ComponentEventListener::onDisable);
  lua::Class<GlobalClickAction>("ostrel", "GlobalClickAction")
      .Base<engine::Component>()
      .Field("onClickIn", &GlobalClickAction::onClickIn)
      .Field("onClickOther", &GlobalClickAction::onClickOther)
      .Static("IsPointerOverUIObject", &GlobalClickAction::IsPointerOverUIObject);
  lua::Class<InputListener>("ostrel", "InputListener")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return InputListener::Instance(); })
      .Field("onTouchDown", &InputListener::onTouchDown)
      .Field("onTouchUp", &InputListener::onTouchUp)
      .Method("OnTouchDown", &InputListener::OnTouchDown)
      .Method("OnTouchUp", &InputListener::OnTouchUp)
      .Static("IsClickedUI", &InputListener::IsClickedUI);
  // Assigning isOn from a script goes through SetIsOn, so it updates the images and notifies;
  // calling RefreshStatus(false) only redraws.
  lua::Class<OnOffSwitch>("ostrel", "OnOffSwitch")
      .Base<engine::Component>()
      .Property("isOn", &OnOffSwitch::isOn, &OnOffSwitch::SetIsOn)
      .Event("onValueChanged", &OnOffSwitch::onValueChanged)
      .Method("RefreshStatus", &OnOffSwitch::RefreshStatus)
      .Method("OnClick", &OnOffSwitch::OnClick);
  lua::Class<ButtonClickScale>("ostrel", "ButtonClickScale")
      .Base<engine::Component>()
      .Method("PlayUpAnim", &ButtonClickScale::PlayUpAnim)
      .Method("OnPressAnimComplete", &ButtonClickScale::OnPressAnimComplete);
}
