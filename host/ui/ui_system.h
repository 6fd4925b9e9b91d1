#pragma once
// Wires the window manager to the scene's "Canvas" and registers the host's
// windows (the ad test window and the debug panel) from the table
// "UIConfig". Start-up calls Init once the tables are loaded; Init puts the
// manager's Tick on the tick manager, which the entry component ticks.
#include <memory>
#include <vector>

#include "host/core/singleton.h"
#include "host/ui/ui_manager.h"

namespace gameplay {

class UISystem : public ostrel::Singleton<UISystem> {
 public:
  UISystem();
  ~UISystem();

  bool isAnim = false;

  void Init();
  void Open(int uiid);
  // Closes the window of that id (nothing when it is not open).
  void Close(int uiid);
  void HistoryPush();
  void HistoryPop();
  void HistoryClear();
  void Tick();
  // A window of the game's own from its row of "UIConfig"; false (logged)
  // when the row is missing or the id is taken.
  bool RegisterWindow(int uiid);
  engine::GameObject* GetWindowObject(int uiid) const;
  bool CanClick(int uiid) const;

  ostrel::UIBase& adtestui() { return adtestui_; }
  ostrel::UIBase& gmui() { return gmui_; }

 private:
  void PreInit(engine::UIRect* uiroot);
  bool InitFromConfig(ostrel::UIBase& ui, int id);

  ostrel::UIBase adtestui_;
  ostrel::UIBase gmui_;
  std::vector<std::unique_ptr<ostrel::UIBase>> game_windows_;
  bool ticking_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Plugs the window manager into start-up.
void InstallUI();

}  // namespace gameplay
