/*
 * Opens and closes windows through a small state machine in each window, while the manager keeps
 * the registered windows, one layer per order and a stack of sets of open windows. Opening creates
 * the object if needed, has the manager close the open window of the same order, and only then
 * shows and animates the new one. Closing runs the caller's callback first, then releases or hides
 * the object. The machine rests with no state between the two, so a window at rest is either fully
 * open or closed. Init must come before Open, and the manager's Tick drives the windows.
 */
#include "host/ui/ui_manager.h"

#include <algorithm>
#include <glm/glm.hpp>

#include "engine/core/transform.h"
#include "engine/runtime/time.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_rect.h"
#include "host/core/log_system.h"
#include "host/resource/asset_name.h"
#include "host/resource/resource_manager.h"

namespace ostrel {

namespace {
// Local transform reset and, for a rectangle, no offsets from its anchors.
void FitToParent(engine::GameObject* go) {
  if (!go) return;
  ResourceManager::Identify(go);
  if (auto* r = dynamic_cast<engine::UIRect*>(go->transform())) {
    r->SetOffsetMin(glm::vec2(0.0f));
    r->SetOffsetMax(glm::vec2(0.0f));
  }
}
}  // namespace

// ---- window ----

UIBase::UIBase() = default;

UIBase::~UIBase() {
  // Dropped first, so that callbacks still held by buttons or by another window's close see that
  // this window is gone. The manager may already be gone when the last windows are destroyed,
  // hence the check below.
  alive_.reset();
  if (UIMananger::HasInstance()) UIMananger::instance().UnregisterUI(this);
}

// Builds each of the two states on first use and returns the same object afterwards; other ids
// give null. The states capture this and must not be used after the window.
std::shared_ptr<State> UIBase::BuiltInState(const std::string& id) {
  if (id == OPEN_STATE) {
    if (!default_open_state_)
      default_open_state_ = std::make_shared<InnerState>(
          OPEN_STATE, [this] { OnOpenEnter(); }, [this](float dt) { OnOpenTick(dt); }, [this] { OnOpenExit(); });
    return default_open_state_;
  }
  if (id == CLOSE_STATE) {
    if (!default_close_state_)
      default_close_state_ = std::make_shared<InnerState>(
          CLOSE_STATE, [this] { OnCloseEnter(); }, [this](float dt) { OnCloseTick(dt); }, [this] { OnCloseExit(); });
    return default_close_state_;
  }
  return nullptr;
}

void UIBase::CommonSetUp(int id, int order) {
  id_ = id;
  order_ = order;
  is_created_ = false;
  // The manager checks for duplicates by ID(), so id_ has to be set before this.
  UIMananger::instance().RegisterUI(this);
  isFullOcclusion = false;
  is_inited_ = true;
  fsm_ = std::make_unique<StateMachine>();
  fsm_->AddState(BuiltInState(OPEN_STATE));
  fsm_->AddState(BuiltInState(CLOSE_STATE));
}

void UIBase::Init(int id, const std::string& abname, const std::string& prefab, int order) {
  abname_ = abname;
  prefab_ = prefab;
  CommonSetUp(id, order);
  OnInit();
}

void UIBase::Init(int id, engine::GameObject* obj, int order) {
  CommonSetUp(id, order);
  ui_obj_ = obj;
  // Calls SetOrder directly: set_order would see the order unchanged and leave the object outside
  // its layer.
  SetOrder(order_);
  is_created_ = obj != nullptr;
  OnInit();
  OnCreate();
}

void UIBase::set_order(int order) {
  if (order != order_) SetOrder(order);
}

void UIBase::SetOrder(int order) {
  order_ = order;
  engine::GameObject* go = ui_obj_.get();
  if (!go) return;  // moved when it is created
  engine::UIRect* layer = UIMananger::instance().GetOrderRoot(order);
  if (layer) go->transform()->SetParent(layer, false);
  FitToParent(go);
}

bool UIBase::Create() {
  LogSystem::Info("==============tmp: on ui create {0}/{1}", abname_, prefab_);
  // Checked before the names reach the resource manager; a window with unusable names stays
  // uncreated.
  if (!IsSafeBundleName(abname_) || !IsSafeAssetName(prefab_)) {
    LogSystem::Error("ui {0} has no usable template {1}/{2}", id_, abname_, prefab_);
    return false;
  }
  engine::GameObject* go =
      ResourceManager::instance().Instantiate(abname_, prefab_, UIMananger::instance().GetOrderRoot(order_));
  if (!go) {
    // The resource manager has said what is missing; the window stays closed.
    LogSystem::Warn("ui {0} stays closed without its template", id_);
    return false;
  }
  is_created_ = true;
  // Set before OnCreate, so that an override can already look up children through Find.
  ui_obj_ = go;
  FitToParent(go);
  ui_anim_player_ = go->GetComponent<UIAnimPlayer>();
  OnCreate();
  return true;
}

void UIBase::Show(bool visible) {
  if (auto* go = ui_obj_.get()) go->SetActive(visible);
}

void UIBase::Open() {
  if (!is_inited_) {
    LogSystem::Error("ui can't open, it's not inited!");
    return;
  }
  // Already fully open: it stays open and visible.
  if (is_opening_ && !fsm_->curStateID() && ui_obj_.get()) return;
  // While the window is opening, a further call does nothing. During a close it switches to the
  // open state, and HideStep then finds the close state inactive and leaves the window alone.
  if (!fsm_->IsStateActive(OPEN_STATE)) fsm_->Goto(OPEN_STATE);
}

void UIBase::OnOpenEnter() {
  if (!is_created_ && !Create()) {
    // Leaves the open state again, so a later Open can retry the template.
    fsm_->Stop();
    return;
  }
  // Kept hidden until the other window of this order has closed, so the two are not seen together.
  Show(false);
  // That close can take many frames, and this window may be destroyed meanwhile. With no open
  // window on the order, the callback runs before CloseByOrder returns.
  std::weak_ptr<char> alive = alive_;
  UIMananger::instance().CloseByOrder(order_, [this, alive] {
    if (!alive.expired()) OnOtherCloseComplete();
  });
  // Still opening (a handover that ran at once has set it already).
  if (fsm_->IsStateActive(OPEN_STATE)) is_opening_ = true;
}

void UIBase::OnOtherCloseComplete() {
  // Closed (or re-opened) while waiting for the other window: nothing to continue.
  if (!fsm_->IsStateActive(OPEN_STATE)) return;
  Show(true);
  // Stays true after the opening has ended, for as long as the window is open; OnCloseEnter and
  // Release clear it.
  is_opening_ = true;
  OnOpen();
  UIAnimPlayer* player = ui_anim_player_.get();
  if (player) {
    if (!isOpenImmediately) {
      // The handler carries listener_key_, so OnOpenExit can remove it with an empty handler of
      // the same key. It is added before playing because a player without an open clip raises the
      // event at once.
      player->onOpenComplete.Add(engine::Event<>::Handler::Keyed(listener_key_.get(), [this] { OpenCompleteStep(); }));
      player->PlayOpenAnim();
      return;
    }
    player->PlayOpenAnimImmediately();
  }
  OpenCompleteStep();
}

void UIBase::OpenCompleteStep() {
  // A clip event that arrives after a close has begun must not complete the opening.
  if (!fsm_->IsStateActive(OPEN_STATE)) return;
  OnOpenComplete();
  fsm_->Stop();
}

void UIBase::OnOpenExit() {
  if (UIAnimPlayer* p = ui_anim_player_.get())
    p->onOpenComplete.Remove(engine::Event<>::Handler::Keyed(listener_key_.get(), [] {}));
}

void UIBase::Close(Action cb) {
  if (is_created_ && is_opening_) {
    OnClose();
    // Stored before the state change, because without an animation OnCloseEnter uses it up inside
    // Goto.
    close_cb_ = std::move(cb);
    fsm_->Goto(CLOSE_STATE);
  } else if (cb) {
    // There is nothing to close, so the callback runs at once; a window waiting for this one would
    // otherwise never continue.
    cb();
  }
}

void UIBase::OnCloseEnter() {
  is_close_cb_ = false;
  is_opening_ = false;
  UIAnimPlayer* player = ui_anim_player_.get();
  engine::GameObject* go = ui_obj_.get();
  // With no player or an inactive object no clip could report the end, so both steps run directly.
  if (!player || !go || !go->activeSelf()) {
    CloseCallbackStep();
    HideStep();
    return;
  }
  player->onCloseComplete.Add(engine::Event<>::Handler::Keyed(listener_key_.get(), [this] { CloseCallbackStep(); }));
  player->onHide.Add(engine::Event<>::Handler::Keyed(listener_key_.get(), [this] { HideStep(); }));
  // Comes after the listeners are added: without a close clip, onHide fires inside this call.
  player->PlayCloseAnim();
}

void UIBase::CloseCallbackStep() {
  // Both onCloseComplete and HideStep lead here; the flag lets the callback run once per close.
  if (is_close_cb_) return;
  is_close_cb_ = true;
  // Taken out of the member first, so a callback that closes this window again can store a new
  // one.
  Action cb = std::move(close_cb_);
  close_cb_ = nullptr;
  if (cb) cb();
  OnCloseCallback();
}

void UIBase::HideStep() {
  if (!fsm_->IsStateActive(CLOSE_STATE)) return;
  // The event the player adds to a close clip is only the hide one, so the callback step is often
  // still due here.
  if (!is_close_cb_) CloseCallbackStep();
  if (!fsm_->IsStateActive(CLOSE_STATE)) return;  // the callback opened it again
  // Done before Release drops ui_anim_player_, which OnCloseExit needs to take the listeners off.
  fsm_->Stop();
  // A window that may not be released is hidden instead.
  if (!isReleaseAfterClose || !Release()) {
    Show(false);
    OnHide();
  }
  OnCloseComplete();
}

void UIBase::OnCloseExit() {
  if (UIAnimPlayer* p = ui_anim_player_.get()) {
    auto key = engine::Event<>::Handler::Keyed(listener_key_.get(), [] {});
    p->onCloseComplete.Remove(key);
    p->onHide.Remove(key);
  }
}

bool UIBase::Release() {
  // Refused before anything is touched; HideStep then falls back to hiding the window.
  if (!isSupportRelease) {
    LogSystem::Warn("ui not support release! id=" + std::to_string(id_));
    return false;
  }
  LogSystem::Info("==============tmp: on ui release {0}/{1}", abname_, prefab_);
  if (is_created_) {
    // Makes the next Open instantiate the template again.
    is_created_ = false;
    is_opening_ = false;
    if (auto* go = ui_obj_.get()) engine::Object::Destroy(go);
    ui_obj_.reset();
    ui_anim_player_.reset();
  }
  OnRelease();
  return true;
}

void UIBase::Tick() {
  // The machine exists only after Init, so an earlier tick skips it.
  if (fsm_) fsm_->Tick(engine::Time::deltaTime());
  OnTick();
}

engine::Transform* UIBase::Find(const std::string& name) const {
  engine::GameObject* go = ui_obj_.get();
  return go ? go->transform()->Find(name) : nullptr;
}

bool UIBase::IsOpeningOrClosing() const {
  return fsm_ && (fsm_->IsStateActive(OPEN_STATE) || fsm_->IsStateActive(CLOSE_STATE));
}

void UIBase::AddState(const std::string& stateid, std::shared_ptr<State> state) {
  if (!fsm_) return;
  // A given state replaces the one with its own id, and stateid is not looked at. With null, the
  // built-in state for stateid is put back, or that id is simply removed if it has none.
  if (state) {
    fsm_->RemoveState(state->id());
    fsm_->AddState(std::move(state));
    return;
  }
  std::shared_ptr<State> builtIn = BuiltInState(stateid);
  fsm_->RemoveState(stateid);
  if (builtIn) fsm_->AddState(builtIn);
}

void UIBase::RegisterButtonAction(engine::Button* bt, Action onClick) {
  if (!bt) return;
  std::weak_ptr<char> alive = alive_;
  // The button can outlive the window, so alive is tested before id_ or fsm_ is read. Clicks
  // during the opening are dropped.
  bt->onClick.Add([this, alive, onClick = std::move(onClick)] {
    if (alive.expired() || !onClick) return;
    if (UIMananger::instance().CanClick(id_) && !fsm_->IsStateActive(OPEN_STATE)) onClick();
  });
}

// ---- manager ----

void UIMananger::Init(engine::UIRect* uiroot) { uiroot_ = uiroot; }

engine::UIRect* UIMananger::GetOrderRoot(int order) {
  auto it = order_root_dict_.find(order);
  // The entry remains when its layer object is destroyed; an empty reference leads to a new layer
  // under the same order.
  if (it != order_root_dict_.end() && it->second.get()) return it->second.get();
  engine::UIRect* root = uiroot_.get();
  if (!root) return nullptr;
  auto* go = engine::GameObject::Create("order_" + std::to_string(order) + "_root", root);
  auto* rect = go->AddComponent<engine::UIRect>();
  ResourceManager::Identify(go);
  rect->SetOffsetMin(glm::vec2(0.0f));
  rect->SetOffsetMax(glm::vec2(0.0f));
  // Anchors from 0 to 1 with zero offsets make the layer fill the root.
  rect->SetAnchorMin(glm::vec2(0.0f));
  rect->SetAnchorMax(glm::vec2(1.0f));
  order_root_dict_[order] = rect;
  // Renumbers all layers, since a new one may belong in the middle: adding 15 to 10 and 20 gives
  // them the indexes 0, 1 and 2 in ascending order.
  int index = 0;
  for (auto& [o, layer] : order_root_dict_)  // the map sorts the orders ascending
    if (auto* l = layer.get()) l->SetSiblingIndex(index++);
  return rect;
}

void UIMananger::RegisterUI(UIBase* ui) {
  if (!ui) return;
  // A second window with a taken id is not listed, so Find keeps returning the first.
  if (Find(ui->ID())) {
    LogSystem::Error("ui register failed, {0} already exist!", ui->ID());
    return;
  }
  ui_list_.push_back(ui);
}

void UIMananger::UnregisterUI(UIBase* ui) {
  // Compares pointers only, which works from the destructor and does nothing for a window that was
  // never listed.
  auto it = std::find(ui_list_.begin(), ui_list_.end(), ui);
  if (it != ui_list_.end()) ui_list_.erase(it);
}

UIBase* UIMananger::Find(int uiid) const {
  for (UIBase* w : ui_list_)
    if (w->ID() == uiid) return w;
  return nullptr;
}

void UIMananger::Open(int uiid) {
  if (UIBase* w = Find(uiid)) w->Open();
  else LogSystem::Warn("ui {0} is not registered, nothing opens", uiid);
}

bool UIMananger::CanClick(int uiId) const {
  UIBase* ui = Find(uiId);
  if (!ui || !ui->is_open()) return false;
  // Only higher orders block: a window on order 5 is covered by an open full-occlusion window on
  // 6, not by one on 5.
  for (UIBase* w : ui_list_)
    if (w->order() > ui->order() && w->is_open() && w->isFullOcclusion) return false;
  return true;
}

void UIMananger::CloseByOrder(int order, UIBase::Action cb) {
  for (UIBase* w : ui_list_) {
    if (w->order() == order && w->is_open()) {
      w->Close(std::move(cb));
      // Leaves the loop at once: cb has been moved away, and the close may run callbacks that
      // change ui_list_.
      return;
    }
  }
  if (cb) cb();
}

void UIMananger::HistoryPush() {
  std::vector<int> ids;
  for (UIBase* w : ui_list_)
    if (w->is_open()) ids.push_back(w->ID());
  if (!ui_stack_.empty()) {
    const auto& top = ui_stack_.back();
    // Ids are unique in the list, so equal size plus every id found means the same set: [2, 1] on
    // top of [1, 2] pushes nothing.
    bool same = top.size() == ids.size() && std::all_of(ids.begin(), ids.end(), [&top](int id) {
                  return std::find(top.begin(), top.end(), id) != top.end();
                });
    if (same) return;
  }
  ui_stack_.push_back(std::move(ids));
}

void UIMananger::HistoryPop() {
  if (ui_stack_.empty()) return;
  std::vector<int> ids = std::move(ui_stack_.back());
  ui_stack_.pop_back();
  // Closing can run callbacks that register or remove windows, so the loop walks a copy. With {1,
  // 2} saved and {2, 3} open, 3 is closed, 2 is left alone and 1 is opened.
  std::vector<UIBase*> windows = ui_list_;
  for (UIBase* w : windows)
    if (w->is_open() && std::find(ids.begin(), ids.end(), w->ID()) == ids.end()) w->Close();
  for (int id : ids)
    if (UIBase* w = Find(id); w && !w->is_open()) w->Open();
}

void UIMananger::Tick() {
  // Goes by index and reads the size each round, because a window's tick may register another and
  // move the list's storage.
  for (std::size_t i = 0; i < ui_list_.size(); ++i)
    if (ui_list_[i]->is_open() || ui_list_[i]->IsOpeningOrClosing()) ui_list_[i]->Tick();
}

}  // namespace ostrel
