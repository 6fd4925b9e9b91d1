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
#include "host/core/log_system.h"
#include "host/resource/resource_manager.h"
#include "host/update/console_content_update.h"
#include "host/update/data_folder_lock.h"
#include "host/update/uab_loader.h"

namespace ostrel::cli {

namespace {

// Holds the data folder's lock from the start of the update to its end; in
// wait mode it first polls for the lock without blocking the frame.
class RunningUpdate : public gameplay::IBootContentUpdate,
                      public std::enable_shared_from_this<RunningUpdate> {
 public:
  RunningUpdate(std::string versionUrl, ConsoleUpdateViewOptions view, std::function<void()> onComplete)
      : version_url_(std::move(versionUrl)), view_(std::move(view)), on_complete_(std::move(onComplete)) {}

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
    if (update_) return update_->Skip();
    // Skipped while waiting for the lock: nothing of ours was touched.
    if (waiting_ && !waiting_.isDone()) engine::Application::current()->routines().Stop(waiting_);
    Done();
  }

 private:
  static engine::Routine WaitForLock(std::weak_ptr<RunningUpdate> weak, std::string folder) {
    for (int frame = 0;; ++frame) {
      co_await engine::NextFrame{};
      auto self = weak.lock();
      if (!self || self->done_) co_return;
      if (frame % 10 == 9 && self->lock_.TryAcquire(folder)) {
        self->StartUpdate();
        co_return;
      }
    }
  }

  void StartUpdate() {
    std::weak_ptr<RunningUpdate> weak = weak_from_this();
    const auto settings = engine::Resources::Load<ABSettings>(ABSettings::kAssetName);
    update_ = ConsoleContentUpdate::Start(
        version_url_, view_,
        [weak] {
          if (auto self = weak.lock()) self->Done();
        },
        [](const std::string& message) { gameplay::BootMonitor::instance().Fail(message); },
        settings ? settings->ContentPublicKey : std::string());
    // Bundles open where the locator says the newest copy lies; it is filled
    // before the update's completion runs.
    ResourceManager::instance().SetABLoader(std::make_shared<UABLoader>(update_->updater().GetABLocator(), update_));
  }

  void Done() {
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
  return ConsoleAlertPolicy::Retry;
}

}  // namespace

void InstallConsoleContentUpdate(const RunOptions& options) {
  ConsoleUpdateViewOptions view;
  view.onAlert = PolicyOf(options.onAlert);
  view.retries = options.alertRetries;
  const OnLocked onLocked = options.onLocked;
  gameplay::BootServices::instance().contentUpdate = [view, onLocked](const std::string& versionUrl,
                                                                      std::function<void()> onComplete) {
    auto update = std::make_shared<RunningUpdate>(versionUrl, view, std::move(onComplete));
    update->Begin(onLocked);
    return update;
  };
}

}  // namespace ostrel::cli
