/*
 * Sets windows up from configuration rows and forwards opening, closing, history and click
 * questions to the window manager, so that state lives there and not here. The two member windows
 * and those added by RegisterWindow go through the same InitFromConfig. Init gives the manager its
 * root before it sets up a window, and adds the repeated tick last. Scripts reach the same
 * singleton through the binding at the end.
 */
#include "host/ui/ui_system.h"

#include "host/ui/popup_mask.h"
#include "engine/core/game_object.h"
#include "engine/ui/ui_rect.h"
#include "host/boot/boot_services.h"
#include "host/boot/config_manager.h"
#include "host/boot/game_ids.h"
#include "host/core/log_system.h"
#include "host/core/tick_manager.h"
#include "lua/lua.h"

namespace gameplay {

UISystem::UISystem() = default;

UISystem::~UISystem() {
  // Expiring the token first turns a tick callback still held elsewhere into a no-op, since it
  // only has a weak pointer to it.
  alive_.reset();
  // The ticker built here shares just the key `this` with the one added in Init; its empty body is
  // a placeholder for the removal.
  if (ticking_ && ostrel::InstanceSlot<ostrel::TickManager>::Peek())
    ostrel::TickManager::instance().Remove(ostrel::Ticker::Keyed(this, [] {}));
}

void UISystem::PreInit(engine::UIRect* uiroot) {
  if (uiroot) engine::Object::DontDestroyOnLoad(uiroot->gameObject());
}

void UISystem::Init() {
  engine::GameObject* canvas = engine::GameObject::Find("Canvas");
  auto* root = canvas ? dynamic_cast<engine::UIRect*>(canvas->transform()) : nullptr;
  // Covers a missing canvas as well as one whose transform is no UIRect. Nothing has changed by
  // then, so a later Init can start afresh.
  if (!root) {
    ostrel::LogSystem::Error("the window manager found no \"Canvas\" with a rectangle");
    return;
  }
  PreInit(root);
  ostrel::UIMananger::instance().Init(root);
  // The results are ignored: a missing row leaves that one window without its set-up, while the
  // other window and the tick still go ahead.
  InitFromConfig(adtestui_, UIID::AD_TEST_UI);
  InitFromConfig(gmui_, UIID::GM_UI);
  // Keeps a repeated Init from adding a second ticker.
  if (!ticking_) {
    std::weak_ptr<char> alive = alive_;
    ostrel::TickManager::instance().Add(ostrel::Ticker::Keyed(this, [this, alive] {
      if (!alive.expired()) Tick();
    }));
    ticking_ = true;
  }
}

bool UISystem::InitFromConfig(ostrel::UIBase& ui, int id) {
  const auto& datas = ConfigManager::ui_config().GetDatas();
  auto it = datas.find(id);
  if (it == datas.end() || !it->second) {
    ostrel::LogSystem::Error("not find ui by config id " + std::to_string(id));
    return false;
  }
  const ostrel::UIConfig& c = *it->second;
  // Tested before ui.Init, so a refused id leaves `ui` as it was.
  if (ostrel::UIMananger::instance().Find(id)) {
    ostrel::LogSystem::Error("ui register failed, {0} already exist!", id);
    return false;
  }
  ui.Init(id, c.ABName, c.Prefab, c.Order);
  ui.isFullOcclusion = c.IsFullOcclusion;
  ui.isReleaseAfterClose = c.IsReleaseAfterClose;
  ui.isSupportRelease = c.IsSupportRelease;
  return true;
}

bool UISystem::RegisterWindow(int uiid) {
  auto ui = std::make_unique<ostrel::UIBase>();
  if (!InitFromConfig(*ui, uiid)) return false;
  // The manager lists windows by bare pointer, so they are owned here; being on the heap, each
  // keeps its address when this vector grows.
  game_windows_.push_back(std::move(ui));
  return true;
}

void UISystem::Open(int uiid) { ostrel::UIMananger::instance().Open(uiid); }

void UISystem::Close(int uiid) {
  if (ostrel::UIBase* w = ostrel::UIMananger::instance().Find(uiid)) w->Close();
  else ostrel::LogSystem::Warn("ui {0} is not registered, nothing closes", uiid);
}

void UISystem::HistoryPush() { ostrel::UIMananger::instance().HistoryPush(); }
void UISystem::HistoryPop() { ostrel::UIMananger::instance().HistoryPop(); }
void UISystem::HistoryClear() { ostrel::UIMananger::instance().HistoryClear(); }
void UISystem::Tick() { ostrel::UIMananger::instance().Tick(); }

engine::GameObject* UISystem::GetWindowObject(int uiid) const {
  ostrel::UIBase* w = ostrel::UIMananger::instance().Find(uiid);
  // Null for an unknown id as well as for a window without a scene object.
  return w ? w->uiObj() : nullptr;
}

bool UISystem::CanClick(int uiid) const { return ostrel::UIMananger::instance().CanClick(uiid); }

void InstallUI() {
  ostrel::RegisterUITypes();
  BootServices::instance().uiInit = [] { UISystem::instance().Init(); };
}

}  // namespace gameplay

OSTREL_SCRIPT_CLASSES(ui_system) {
  using gameplay::UISystem;
  ostrel::lua::Class<UISystem>("gameplay", "UISystem")
      .StaticProperty("instance", [] { return &UISystem::instance(); })
      .Method("Open", &UISystem::Open)
      .Method("Close", &UISystem::Close)
      .Method("HistoryPush", &UISystem::HistoryPush)
      .Method("HistoryPop", &UISystem::HistoryPop)
      .Method("HistoryClear", &UISystem::HistoryClear)
      .Method("RegisterWindow", &UISystem::RegisterWindow)
      .Method("GetWindowObject", &UISystem::GetWindowObject)
      .Method("CanClick", &UISystem::CanClick)
      .Property("stackSize", [](UISystem&) { return ostrel::UIMananger::instance().stackSize(); })
      .Property("isAnim", [](UISystem& s) { return s.isAnim; }, [](UISystem& s, bool v) { s.isAnim = v; });
}
