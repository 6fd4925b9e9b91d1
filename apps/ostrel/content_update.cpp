#include "apps/ostrel/content_update.h"

#include <memory>
#include <string>

#include "host/boot/boot_monitor.h"
#include "host/boot/boot_services.h"
#include "host/resource/resource_manager.h"
#include "host/update/console_content_update.h"
#include "host/update/uab_loader.h"

namespace ostrel::cli {

namespace {

class RunningUpdate : public gameplay::IBootContentUpdate {
 public:
  explicit RunningUpdate(std::shared_ptr<ConsoleContentUpdate> update) : update_(std::move(update)) {}
  void Skip() override { update_->Skip(); }

 private:
  std::shared_ptr<ConsoleContentUpdate> update_;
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
  gameplay::BootServices::instance().contentUpdate = [view](const std::string& versionUrl,
                                                            std::function<void()> onComplete) {
    auto update = ConsoleContentUpdate::Start(versionUrl, view, std::move(onComplete), [](const std::string& message) {
      gameplay::BootMonitor::instance().Fail(message);
    });
    // Bundles open where the locator says the newest copy lies; it is filled
    // before the update's completion runs.
    ResourceManager::instance().SetABLoader(std::make_shared<UABLoader>(update->updater().GetABLocator(), update));
    return std::make_shared<RunningUpdate>(std::move(update));
  };
}

}  // namespace ostrel::cli
