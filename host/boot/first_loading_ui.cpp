/*
 * Shows the stages of start-up: checking, alerts, download and initialisation. Open must run
 * first, because it clones the template and fills the references to its parts; the other calls
 * test each reference and skip what is absent. An alert keeps its callback until the player
 * confirms, and a download keeps a ticker running from ShowDownload until UpdateComplete. The
 * ticker and the button handlers reach the screen through one shared slot, so they do nothing once
 * that slot is empty.
 */
#include "host/boot/first_loading_ui.h"

#include <cmath>

#include "engine/assets/resources.h"
#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/transform.h"
#include "engine/runtime/time.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_util.h"
#include "engine/ui/ui_rect.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/core/number_format.h"
#include "host/core/tick_manager.h"

namespace gameplay {

namespace {

std::shared_ptr<FirstLoadingUI>& LoadingUISlot() {
  static std::shared_ptr<FirstLoadingUI> slot;
  return slot;
}

// A single static ticker, so that Remove is given the same one that Add received. The plus sign
// turns the lambda into a plain function pointer.
const ostrel::Ticker& SizeTicker() {
  static const ostrel::Ticker t = ostrel::Ticker(+[] {
    if (auto& s = LoadingUISlot()) s->RefreshSize();
  });
  return t;
}

// Finds a part by its path and returns its component. A missing node and a node without the
// component throw the same error, so a broken template stops in Open and not at a later call.
template <class T>
T* Need(engine::Transform* under, const char* path) {
  engine::Transform* t = under ? under->Find(path) : nullptr;
  T* c = t ? t->gameObject()->GetComponent<T>() : nullptr;
  if (!c) throw engine::NotFoundError(std::string("the loading screen's template has no ") + path);
  return c;
}

// The variant for parts that are needed as objects only, with no component to look up.
engine::Transform* NeedObject(engine::Transform* under, const char* path) {
  engine::Transform* t = under ? under->Find(path) : nullptr;
  if (!t) throw engine::NotFoundError(std::string("the loading screen's template has no ") + path);
  return t;
}

// The text key an alert shows.
const char* AlertKey(ostrel::EnumUpdateAlertType type) {
  switch (type) {
    case ostrel::EnumUpdateAlertType::CHECK_ALERT: return "UPDATE_CHECK_ERROR";
    case ostrel::EnumUpdateAlertType::GET_SIZE_ALERT: return "UPDATE_GETSIZE_ERROR";
    case ostrel::EnumUpdateAlertType::DOWNLOAD_ALERT: return "UPDATE_DOWNLOAD_ERROR";
    // The large-download question shows the size, not the previous alert.
    case ostrel::EnumUpdateAlertType::SIZE_NOTICE: return "UPDATE_GETSIZE";
    case ostrel::EnumUpdateAlertType::NEED_UPDATE_CLIENT: return "UPDATE_GAME_REQUIRE";
  }
  return "";
}

}  // namespace

// The reference stays valid only while the slot or another holder keeps the screen alive; code
// that outlives a reset should hold shared() instead.
FirstLoadingUI& FirstLoadingUI::instance() { return *shared(); }

std::shared_ptr<FirstLoadingUI> FirstLoadingUI::shared() {
  auto& slot = LoadingUISlot();
  if (!slot) {
    slot = std::make_shared<FirstLoadingUI>();
    // The registered function drops the slot's share. Other holders keep the old screen alive,
    // while the next call to shared() creates a new one that has to be opened again.
    ostrel::Instances::Track(&slot, [] { LoadingUISlot().reset(); });
  }
  return slot;
}

FirstLoadingUI::~FirstLoadingUI() = default;

void FirstLoadingUI::Open() {
  engine::GameObject* canvas = engine::GameObject::Find("Canvas");
  if (!canvas) throw engine::NotFoundError("the first scene has no \"Canvas\" for the loading screen");
  auto tmpl = engine::Resources::Load<engine::GameObject>(kTemplate);
  if (!tmpl) throw engine::NotFoundError(std::string("the built-in template \"") + kTemplate + "\" is missing");
  engine::GameObject* go = engine::Instantiate(*tmpl, canvas->transform());
  go->SetName("FirstLoadingUI");
  root_ = go;
  engine::Transform* t = go->transform();
  slide_view_ = go->GetComponent<ostrel::ProgressSliderView>();
  if (!slide_view_.get()) throw engine::NotFoundError("the loading screen's template has no ProgressSliderView");
  progress_bar_ = NeedObject(t, "Slider")->gameObject();
  desc_ = Need<ostrel::LocalText>(t, "Desc/DescTxt");
  size_txt_ = Need<engine::Text>(t, "Desc/SizeTxt");
  // Hidden until ShowDownload, since there is no size to show before that.
  size_txt_->gameObject()->SetActive(false);
  engine::Transform* alert = NeedObject(t, "Alert");
  alert_dialog_ = alert;
  yes_btn_ = Need<engine::Button>(alert, "View/Btns/YesBtn");
  skip_btn_ = Need<engine::Button>(alert, "View/Btns/SkipBtn");
  alert_txt_ = Need<ostrel::LocalText>(alert, "View/ContentLTxt");
  alert_skip_btn_ = skip_btn_->gameObject();
  // The screen is the process's; the lambdas find it through its slot.
  yes_btn_->onClick.Add([] {
    if (auto& s = LoadingUISlot()) s->OnYesBtnClick();
  });
  skip_btn_->onClick.Add([] {
    if (auto& s = LoadingUISlot()) s->OnSkipBtnClick();
  });
  alert->gameObject()->SetActive(false);
}

void FirstLoadingUI::SetSkipUpdateCB(std::function<void()> cb) {
  alert_skip_ = std::move(cb);
  // Tests the member, because cb has been moved from by now. An empty callback therefore hides the
  // skip button the next time a dialog opens.
  can_skip_ = static_cast<bool>(alert_skip_);
}

void FirstLoadingUI::ShowChecking() {
  if (auto* d = desc_.get()) d->SetKey("UPDATE_CHECK");
  if (auto* p = progress_bar_.get()) p->SetActive(false);
}

void FirstLoadingUI::ShowDialog() {
  if (auto* b = alert_skip_btn_.get()) b->SetActive(can_skip_);
  if (auto* a = alert_dialog_.get()) a->gameObject()->SetActive(true);
}

void FirstLoadingUI::SetAlertText(const std::string& key, std::vector<ostrel::LocalArg> args) {
  if (auto* a = alert_txt_.get()) a->Format(key, std::move(args));
}

// Nothing in this class clears the flag again, so from here on the confirm button leaves the
// dialog open.
void FirstLoadingUI::ShowNeedUpdateApp() {
  is_need_update_app_ = true;
  SetAlertText("UPDATE_GAME_REQUIRE", {});
  ShowDialog();
}

// Turns the driver's arguments into text arguments, then replaces any callback still waiting from
// an earlier alert. The callback runs at most once, when the player confirms.
void FirstLoadingUI::ShowAlert(std::function<void()> cb, ostrel::EnumUpdateAlertType key,
                               std::vector<ostrel::UpdateAlertArg> formatArgs) {
  std::vector<ostrel::LocalArg> args;
  args.reserve(formatArgs.size());
  for (auto& a : formatArgs) {
    if (auto* n = std::get_if<std::int64_t>(&a)) {
      // The size question's one argument is bytes; the player reads "12.5M".
      if (key == ostrel::EnumUpdateAlertType::SIZE_NOTICE)
        args.emplace_back(ostrel::FormatUtil::FormatSize(*n));
      else
        args.emplace_back(*n);
    } else {
      args.emplace_back(std::get<std::string>(a));
    }
  }
  SetAlertText(AlertKey(key), std::move(args));
  alert_cb_ = std::move(cb);
  ShowDialog();
}

void FirstLoadingUI::ShowDownload(std::int64_t totalSize, std::shared_ptr<ostrel::Progress> progress) {
  total_size_ = totalSize;
  total_size_str_ = ostrel::FormatUtil::FormatSize(totalSize);
  download_progress_ = progress;
  // A repeated call while a download is showing updates the size and progress but must not add the
  // ticker a second time.
  if (!is_in_tick_) {
    is_in_tick_ = true;
    ostrel::TickManager::instance().Add(SizeTicker());
  }
  if (auto* s = size_txt_.get()) s->gameObject()->SetActive(true);
  // Fills the line at once, so it does not show old text until the first tick. The total and the
  // progress must be set before this.
  RefreshSize();
  if (auto* d = desc_.get()) d->SetKey("UPDATE_DOWNLOADING");
  if (auto* p = progress_bar_.get()) p->SetActive(true);
  if (auto* v = slide_view_.get()) v->ShowProgress(std::move(progress));
}

void FirstLoadingUI::RefreshSize() {
  const double value = download_progress_ ? download_progress_->value() : 0.0;
  // The progress is a fraction of the total: 0.25 of 40,000,000 bytes gives 10,000,000 done.
  const auto done = static_cast<std::int64_t>(value * static_cast<double>(total_size_));
  // Unscaled time keeps the speed right when the game's time scale is changed or zero.
  last_size_duration_ -= engine::Time::unscaledDeltaTime();
  if (last_size_duration_ <= 0) {
    // Adding the period instead of setting it carries the overshoot on. With frames of 0.4 s the
    // countdown goes 1, 0.6, 0.2, -0.2 and restarts at 0.8, so samples stay one second apart on
    // average.
    last_size_duration_ += size_calc_duration_;
    // The bytes gained since the last sample are shown as a rate without a division, which holds
    // because the period is 1 second. Going from 3,000,000 to 5,000,000 shows the text for
    // 2,000,000 per second. Another period would need a division here.
    last_speed_ = engine::Format("{0}/s", ostrel::FormatUtil::FormatSize(done - last_size_));
    last_size_ = done;
  }
  if (auto* s = size_txt_.get())
    s->SetText(engine::Format("{0}/{1}      {2}", ostrel::FormatUtil::FormatSize(done), total_size_str_, last_speed_));
}

// May be called without a download before it; the flag keeps Remove paired with an earlier Add.
void FirstLoadingUI::UpdateComplete() {
  if (is_in_tick_) {
    is_in_tick_ = false;
    ostrel::TickManager::instance().Remove(SizeTicker());
  }
  if (auto* s = size_txt_.get()) s->gameObject()->SetActive(false);
  download_progress_.reset();
}

void FirstLoadingUI::ShowInitProgress(std::shared_ptr<ostrel::Progress> progress) {
  if (auto* d = desc_.get()) d->SetKey("GAME_INIT");
  if (auto* p = progress_bar_.get()) p->SetActive(true);
  if (auto* v = slide_view_.get()) v->ShowProgress(std::move(progress));
}

void FirstLoadingUI::Close() {
  // Only the slider view is switched off; the cloned objects are not destroyed here.
  if (auto* v = slide_view_.get()) v->SetEnabled(false);
}

void FirstLoadingUI::OnYesBtnClick() {
  if (is_need_update_app_) {
    ostrel::LogSystem::Info("should update app version.");
    return;
  }
  // Hidden before the callback runs, because the callback may open the next alert and hiding
  // afterwards would close that one.
  if (auto* a = alert_dialog_.get()) a->gameObject()->SetActive(false);
  if (alert_cb_) {
    // Moved out first for the same reason: a callback that calls ShowAlert stores a new one in
    // alert_cb_, and clearing the member after the call would lose it. The explicit null is needed
    // because a moved-from function has no specified content.
    auto cb = std::move(alert_cb_);
    alert_cb_ = nullptr;
    cb();
  }
}

void FirstLoadingUI::OnSkipBtnClick() {
  if (auto* a = alert_dialog_.get()) a->gameObject()->SetActive(false);
  // Called in place and kept, unlike the confirm callback, so a later alert can be skipped too.
  if (alert_skip_) alert_skip_();
}

bool FirstLoadingUI::isAlertShown() const {
  auto* a = alert_dialog_.get();
  return a && a->gameObject()->activeInHierarchy();
}
bool FirstLoadingUI::isSkipShown() const {
  auto* b = alert_skip_btn_.get();
  return b && b->activeInHierarchy();
}
bool FirstLoadingUI::isSizeShown() const {
  auto* s = size_txt_.get();
  return s && s->gameObject()->activeInHierarchy();
}
bool FirstLoadingUI::isProgressShown() const {
  auto* p = progress_bar_.get();
  // Looks at the bar's own flag, so it can be true while a parent is inactive; the queries above
  // also need active parents.
  return p && p->activeSelf();
}
std::string FirstLoadingUI::statusText() const {
  auto* d = desc_.get();
  return d && d->text() ? d->text()->text : std::string();
}
std::string FirstLoadingUI::sizeText() const {
  auto* s = size_txt_.get();
  return s ? s->text : std::string();
}
std::string FirstLoadingUI::alertText() const {
  auto* a = alert_txt_.get();
  return a && a->text() ? a->text()->text : std::string();
}

// True means the press was sent, not that the button reacted: the event system gets just a screen
// point, so something lying over the button may take it.
bool ClickByPointer(engine::Button* button) {
  if (!button || !button->gameObject()->activeInHierarchy()) return false;
  auto* rect = dynamic_cast<engine::UIRect*>(button->gameObject()->transform());
  if (!rect) return false;
  const auto corners = rect->GetWorldCorners();
  // Corners 0 and 2 are diagonal, so their mean is the centre: (0, 0) and (200, 80) give (100,
  // 40).
  const glm::vec3 centre = (corners[0] + corners[2]) * 0.5f;
  const glm::vec2 screen = engine::RectUtil::WorldToScreenPoint(nullptr, centre);
  auto& events = engine::EventSystem::current();
  events.PointerDown(screen);
  events.PointerUp(screen);
  return true;
}

}  // namespace gameplay
