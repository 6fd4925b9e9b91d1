#pragma once
// Host windows and the window manager. A window (UIBase) is bound to an id,
// an object template and a drawing order; it is created from its template on
// first opening, runs its open and close sequences as the states "open" and
// "close" of its own state machine (with the clips of a UIAnimPlayer on its
// root, when it has one), and is hidden or released when closed. The manager
// keeps one layer per order under the UI root, at most one open window per
// order, blocks clicks under full-occlusion windows of higher order and keeps
// a history of the open windows. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/delegate.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "host/core/singleton.h"
#include "host/core/state_machine.h"
#include "host/ui/ui_anim_player.h"

namespace engine {
class Button;
class UIRect;
}  // namespace engine

namespace ostrel {

class UIBase {
 public:
  static constexpr const char* OPEN_STATE = "open";
  static constexpr const char* CLOSE_STATE = "close";
  using Action = std::function<void()>;

  UIBase();
  virtual ~UIBase();
  UIBase(const UIBase&) = delete;
  UIBase& operator=(const UIBase&) = delete;

  // A window made later from the template `prefab` of bundle `abname`.
  void Init(int id, const std::string& abname, const std::string& prefab, int order);
  // A window around an existing scene object: created at once, no animation player.
  void Init(int id, engine::GameObject* obj, int order);
  void Open();
  void Close(Action cb = {});
  // Destroys the scene object when allowed; false (with a warning) when not.
  bool Release();
  void Tick();
  engine::Transform* Find(const std::string& name) const;
  bool IsOpeningOrClosing() const;
  // Replaces the open or close state; without a state the built-in one returns.
  void AddState(const std::string& stateid, std::shared_ptr<State> state);

  bool isFullOcclusion = false;
  bool isReleaseAfterClose = false;
  bool isSupportRelease = false;
  bool isOpenImmediately = false;

  int ID() const { return id_; }
  bool is_open() const { return is_opening_; }
  bool isInited() const { return is_inited_; }
  bool isCreated() const { return is_created_; }
  int order() const { return order_; }
  void set_order(int order);
  engine::GameObject* uiObj() const { return ui_obj_.get(); }
  UIAnimPlayer* animPlayer() const { return ui_anim_player_.get(); }
  StateMachine* fsm() const { return fsm_.get(); }

 protected:
  virtual void OnInit() {}
  virtual void OnTick() {}
  virtual void OnCreate() {}
  virtual void OnOpen() {}
  virtual void OnOpenComplete() {}
  virtual void OnClose() {}
  virtual void OnCloseCallback() {}
  virtual void OnCloseComplete() {}
  virtual void OnHide() {}
  virtual void OnRelease() {}
  virtual void OnCloseEnter();
  virtual void OnCloseTick(float dt) { (void)dt; }
  virtual void OnCloseExit();
  virtual void OnOpenEnter();
  virtual void OnOpenTick(float dt) { (void)dt; }
  virtual void OnOpenExit();

  // onClick runs only while the manager lets this window be clicked and no
  // open animation plays.
  void RegisterButtonAction(engine::Button* bt, Action onClick);

 private:
  void CommonSetUp(int id, int order);
  void SetOrder(int order);
  bool Create();
  void OnOtherCloseComplete();
  void OpenCompleteStep();
  void CloseCallbackStep();
  void HideStep();
  void Show(bool visible);
  std::shared_ptr<State> BuiltInState(const std::string& id);

  engine::Ref<engine::GameObject> ui_obj_;
  bool is_inited_ = false;
  bool is_created_ = false;
  bool is_opening_ = false;
  int id_ = 0;
  std::string abname_;
  std::string prefab_;
  int order_ = 0;
  std::unique_ptr<StateMachine> fsm_;
  std::shared_ptr<State> default_open_state_;
  std::shared_ptr<State> default_close_state_;
  Action close_cb_;
  engine::Ref<UIAnimPlayer> ui_anim_player_;
  bool is_close_cb_ = false;
  // Identity of this window's listeners on the player's events.
  std::shared_ptr<char> listener_key_ = std::make_shared<char>();
  // Expires with the window, so callbacks kept elsewhere do nothing after.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

class UIMananger : public Singleton<UIMananger> {
 public:
  void Init(engine::UIRect* uiroot);
  void RegisterUI(UIBase* ui);
  // A window that goes away leaves the manager.
  void UnregisterUI(UIBase* ui);
  void Open(int uiid);
  bool CanClick(int uiId) const;
  void CloseByOrder(int order, UIBase::Action cb);
  void HistoryPush();
  void HistoryPop();
  void HistoryClear() { ui_stack_.clear(); }
  int stackSize() const { return static_cast<int>(ui_stack_.size()); }
  void Tick();
  // The layer of `order`, created on first use; null before Init.
  engine::UIRect* GetOrderRoot(int order);
  UIBase* Find(int uiid) const;
  engine::UIRect* uiroot() const { return uiroot_.get(); }
  const std::vector<UIBase*>& windows() const { return ui_list_; }

 private:
  engine::Ref<engine::UIRect> uiroot_;
  std::map<int, engine::Ref<engine::UIRect>> order_root_dict_;
  std::vector<UIBase*> ui_list_;
  std::vector<std::vector<int>> ui_stack_;
};

}  // namespace ostrel
