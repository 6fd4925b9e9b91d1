/*
 * Connects the boot sequence's content-update hooks to the console-driven updater.
 * InstallConsoleContentUpdate stores two factories in BootServices; the first builds a
 * RunningUpdate, which takes the data folder's lock, loads ABSettings, starts ConsoleContentUpdate
 * and points ResourceManager at the bundles the updater locates. If a loading screen is open,
 * ScreenWithConsole shows each step on both views and turns console answers into clicks on the
 * screen. Completion, and a skip during the lock wait, end in RunningUpdate::Done, which releases
 * the lock before it calls the boot sequence back.
 */
#include "apps/ostrel/content_update.h"

#include <memory>
#include <string>

#include "engine/assets/resources.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/application.h"
#include "engine/runtime/routine.h"
#include "host/boot/ab_settings.h"
#include "host/boot/boot_monitor.h"
#include "host/boot/boot_services.h"
#include "host/boot/first_loading_ui.h"
#include "host/core/log_system.h"
#include "host/resource/resource_manager.h"
#include "host/update/console_content_update.h"
#include "host/update/data_folder_lock.h"
#include "host/update/uab_loader.h"
#include "host/update/ab_updater.h"
#include "host/update/path_util.h"

namespace ostrel::cli {

namespace {

// The loading screen as the driver's view, mirrored on the console; the
// console's answers press the screen's buttons with pointer events, the way
// a player does.
class ScreenWithConsole : public IResUpdateView {
 public:
  ScreenWithConsole(std::shared_ptr<gameplay::FirstLoadingUI> screen, std::shared_ptr<ConsoleUpdateView> console,
                    std::function<void()> skipUpdate)
      : screen_(std::move(screen)), console_(std::move(console)) {
    // Both console callbacks hold the screen weakly, so an answer that arrives after the screen is
    // gone finds a null pointer rather than keeping the screen alive.
    std::weak_ptr<gameplay::FirstLoadingUI> weak = screen_;
    console_->SetSkipUpdateCB([weak, skipUpdate = std::move(skipUpdate)] {
      auto s = weak.lock();
      if (s && s->isSkipShown()) {
        // A click that lands is enough, as the button then does the skipping; calling skipUpdate
        // as well would skip twice.
        if (gameplay::ClickByPointer(s->skipButton())) return;
        LogSystem::Error("the loading screen's skip button is not under the pointer; skipping directly");
      }
      // No skip offered on screen: the console's answer still holds.
      if (skipUpdate) skipUpdate();
    });
  }

  void ShowChecking() override {
    screen_->ShowChecking();
    console_->ShowChecking();
  }
  void ShowNeedUpdateApp() override {
    screen_->ShowNeedUpdateApp();
    console_->ShowNeedUpdateApp();
  }
  void ShowAlert(std::function<void()> callback, EnumUpdateAlertType msgType,
                 std::vector<UpdateAlertArg> msgArgs) override {
    // Only the screen receives the callback. The console's answer has to pass through the screen's
    // button, so one place runs it. msgArgs is copied here because the console call below moves it
    // away.
    screen_->ShowAlert(std::move(callback), msgType, msgArgs);
    std::weak_ptr<gameplay::FirstLoadingUI> weak = screen_;
    console_->ShowAlert(
        [weak] {
          auto s = weak.lock();
          // If the player has already answered on the screen, the alert is closed and a later
          // console answer does nothing.
          if (!s || !s->isAlertShown()) return;
          if (!gameplay::ClickByPointer(s->yesButton())) {
            LogSystem::Error("the loading screen's confirm button is not under the pointer; answering directly");
            s->OnYesBtnClick();
          }
        },
        msgType, std::move(msgArgs));
  }
  void ShowDownload(std::int64_t size, std::shared_ptr<Progress> progress) override {
    screen_->ShowDownload(size, progress);
    console_->ShowDownload(size, std::move(progress));
  }
  void UpdateComplete() override {
    screen_->UpdateComplete();
    console_->UpdateComplete();
  }

 private:
  std::shared_ptr<gameplay::FirstLoadingUI> screen_;
  std::shared_ptr<ConsoleUpdateView> console_;
};

// Holds the data folder's lock from the start of the update to its end; in
// wait mode it first polls for the lock without blocking the frame.
class RunningUpdate : public gameplay::IBootContentUpdate,
                      public std::enable_shared_from_this<RunningUpdate> {
 public:
  RunningUpdate(std::string versionUrl, ConsoleUpdateViewOptions view, std::function<void()> onComplete)
      : version_url_(std::move(versionUrl)), view_(std::move(view)), on_complete_(std::move(onComplete)) {}

  // Kept apart from the constructor because weak_from_this only works once a shared_ptr owns the
  // object. A free lock starts the update within this call; a held one either fails start-up or
  // leaves a routine polling.
  void Begin(OnLocked onLocked) {
    const std::string folder = engine::DataPaths::persistentDataPath();
    if (lock_.TryAcquire(folder)) return StartUpdate();
    if (onLocked == OnLocked::Fail) {
      gameplay::BootMonitor::instance().Fail(lock_.error() + "; run again when it ended, or use --on-locked wait");
      return;
    }
    LogSystem::Warn("content update waits: " + lock_.error());
    waiting_ = engine::Application::current()->routines().Start(WaitForLock(weak_from_this(), folder));
  }

  void Skip() override {
    // Once update_ exists the skip is forwarded, and Done is left to the completion callback given
    // in StartUpdate.
    if (update_) return update_->Skip();
    // Skipped while waiting for the lock: nothing of ours was touched.
    if (waiting_ && !waiting_.isDone()) engine::Application::current()->routines().Stop(waiting_);
    Done();
  }

 private:
  // Takes folder by value: the coroutine keeps its own copy, whereas a reference would dangle as
  // soon as Begin returns.
  static engine::Routine WaitForLock(std::weak_ptr<RunningUpdate> weak, std::string folder) {
    for (int frame = 0;; ++frame) {
      co_await engine::NextFrame{};
      // The strong reference lasts for one pass of the loop and is gone before the next co_await,
      // so a waiting routine does not keep the update alive.
      auto self = weak.lock();
      if (!self || self->done_) co_return;
      // Tries on every tenth frame: frame counts 9, 19, 29 and so on.
      if (frame % 10 == 9 && self->lock_.TryAcquire(folder)) {
        self->StartUpdate();
        co_return;
      }
    }
  }

  void StartUpdate() {
    // This object owns update_, so a strong capture in the callbacks handed to it would form a
    // cycle that is never freed.
    std::weak_ptr<RunningUpdate> weak = weak_from_this();
    const auto settings = engine::Resources::Load<ABSettings>(ABSettings::kAssetName);
    // Without the settings there is no way to know whether content must be
    // signed: stop rather than take unsigned content.
    if (!settings) {
      gameplay::BootMonitor::instance().Fail("the game has no readable settings asset \"ABSettings\"");
      return;
    }
    update_ = ConsoleContentUpdate::Start(
        version_url_, view_,
        [weak] {
          if (auto self = weak.lock()) self->Done();
        },
        [](const std::string& message) { gameplay::BootMonitor::instance().Fail(message); },
        settings->ContentPublicKey,
        [weak](std::shared_ptr<ConsoleUpdateView> console) -> std::shared_ptr<IResUpdateView> {
          auto screen = std::dynamic_pointer_cast<gameplay::FirstLoadingUI>(
              gameplay::BootServices::instance().loadingScreen);
          // A screen that is missing or already closed gives null instead of a combined view.
          if (!screen || !screen->isOpen()) return nullptr;
          return std::make_shared<ScreenWithConsole>(screen, std::move(console), [weak] {
            if (auto self = weak.lock(); self && self->update_) self->update_->Skip();
          });
        });
    // Bundles open where the locator says the newest copy lies; it is filled
    // before the update's completion runs.
    ResourceManager::instance().SetABLoader(std::make_shared<UABLoader>(update_->updater().GetABLocator(), update_));
  }

  void Done() {
    // Runs its body once, however many paths lead here. The flag is set before the callback, so a
    // call back into Done from on_complete_ returns at once.
    if (done_) return;
    done_ = true;
    lock_.Release();
    if (on_complete_) on_complete_();
  }

  std::string version_url_;
  ConsoleUpdateViewOptions view_;
  std::function<void()> on_complete_;
  std::shared_ptr<ConsoleContentUpdate> update_;
  DataFolderLock lock_;
  engine::RoutineHandle waiting_;
  bool done_ = false;
};

ConsoleAlertPolicy PolicyOf(OnAlert a) {
  switch (a) {
    case OnAlert::Retry: return ConsoleAlertPolicy::Retry;
    case OnAlert::Skip: return ConsoleAlertPolicy::Skip;
    case OnAlert::Fail: return ConsoleAlertPolicy::Fail;
  }
  // Reached only by a value outside the three enumerators. The switch has no default, which lets
  // compilers warn when a new enumerator is left out.
  return ConsoleAlertPolicy::Retry;
}

}  // namespace

void InstallConsoleContentUpdate(const RunOptions& options) {
  ConsoleUpdateViewOptions view;
  view.onAlert = PolicyOf(options.onAlert);
  view.retries = options.alertRetries;
  // The lambda below outlives this call, so it captures copies of the settings and not the options
  // reference.
  const OnLocked onLocked = options.onLocked;
  gameplay::BootServices::instance().contentUpdate = [view, onLocked](const std::string& versionUrl,
                                                                      std::function<void()> onComplete) {
    auto update = std::make_shared<RunningUpdate>(versionUrl, view, std::move(onComplete));
    update->Begin(onLocked);
    // The caller's shared_ptr is what keeps the update running; the callbacks and the waiting
    // routine hold it only weakly.
    return update;
  };
  gameplay::BootServices::instance().deviceContent = [] {
    // Allocated on the heap and handed over together with its reference, because the loader goes
    // on using it after this lambda has returned.
    auto locator = std::make_shared<ABLocator>();
    ABUpdater::LocateDeviceContent(*locator, PathUtil::GetCurPlatformName());
    ResourceManager::instance().SetABLoader(std::make_shared<UABLoader>(*locator, locator));
  };
}

}  // namespace ostrel::cli
