#pragma once
// The screen the player sees from start until the scripts take over: what
// the content update does, the download's size and speed, the update's
// alerts with their confirm and skip buttons, and the start-up progress.
// It is the update driver's view. Built from the built-in template
// "UI/FirstLoadingUI" under the scene object "Canvas"; its texts come from
// the start-up language set.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/ref.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "host/boot/boot_services.h"
#include "host/localization/local_components.h"
#include "host/resource/progress.h"
#include "host/resource/progress_slider_view.h"
#include "host/update/i_res_update_view.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace gameplay {

class FirstLoadingUI : public ostrel::IResUpdateView, public IBootLoadingScreen {
 public:
  static constexpr const char* kTemplate = "UI/FirstLoadingUI";

  // The one screen, created on first use. The shared form is what the boot
  // services and the update driver hold.
  static FirstLoadingUI& instance();
  static std::shared_ptr<FirstLoadingUI> shared();
  FirstLoadingUI() = default;
  ~FirstLoadingUI() override;

  // Builds the screen; a missing "Canvas", template or part throws.
  void Open() override;
  void Close() override;
  void ShowInitProgress(std::shared_ptr<ostrel::Progress> progress) override;
  void SetSkipUpdateCB(std::function<void()> cb) override;

  void ShowChecking() override;
  void ShowNeedUpdateApp() override;
  void ShowAlert(std::function<void()> cb, ostrel::EnumUpdateAlertType key,
                 std::vector<ostrel::UpdateAlertArg> formatArgs) override;
  void ShowDownload(std::int64_t totalSize, std::shared_ptr<ostrel::Progress> progress) override;
  void UpdateComplete() override;

  // The buttons' handlers.
  void OnYesBtnClick();
  void OnSkipBtnClick();
  // The size-line refresh, once per frame while downloading.
  void RefreshSize();

  // What is on the screen.
  engine::GameObject* root() const { return root_.get(); }
  bool isOpen() const { return root_.get() != nullptr; }
  bool isAlertShown() const;
  bool isSkipShown() const;
  bool isSizeShown() const;
  bool isProgressShown() const;
  bool isTicking() const { return is_in_tick_; }
  std::string statusText() const;
  std::string sizeText() const;
  std::string alertText() const;
  engine::Button* yesButton() const { return yes_btn_.get(); }
  engine::Button* skipButton() const { return skip_btn_.get(); }

 private:
  void ShowDialog();
  void SetAlertText(const std::string& key, std::vector<ostrel::LocalArg> args);

  engine::Ref<engine::GameObject> root_;
  engine::Ref<ostrel::ProgressSliderView> slide_view_;
  engine::Ref<ostrel::LocalText> desc_;
  engine::Ref<engine::Text> size_txt_;
  engine::Ref<engine::GameObject> progress_bar_;
  std::shared_ptr<ostrel::Progress> download_progress_;
  engine::Ref<engine::Transform> alert_dialog_;
  engine::Ref<engine::GameObject> alert_skip_btn_;
  engine::Ref<engine::Button> yes_btn_;
  engine::Ref<engine::Button> skip_btn_;
  std::function<void()> alert_cb_;
  std::function<void()> alert_skip_;
  bool can_skip_ = false;
  engine::Ref<ostrel::LocalText> alert_txt_;
  std::string total_size_str_;
  std::int64_t total_size_ = 0;
  bool is_in_tick_ = false;
  bool is_need_update_app_ = false;
  std::string last_speed_ = "0M/s";
  std::int64_t last_size_ = 0;
  float size_calc_duration_ = 1;
  float last_size_duration_ = 1;
};

// Presses a button the way a player does: pointer down and up at the
// centre of its rectangle, through the event system. False when the
// button is not on screen (inactive, or no rectangle).
bool ClickByPointer(engine::Button* button);

}  // namespace gameplay
