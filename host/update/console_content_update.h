#pragma once
// One content update with the console view, as `ostrel run --version-url`
// runs it: an ABUpdater for the platform with two downloads at a time, and a
// ConsoleUpdateView answering its alerts.
#include <functional>
#include <memory>
#include <string>

#include "host/update/ab_updater.h"
#include "host/update/console_update_view.h"

namespace ostrel {

class ConsoleContentUpdate {
 public:
  // Starts the update at once (needs a running engine::Application).
  // `onComplete` runs when the update completed or was skipped; `onFailed`
  // when it cannot go on (the run should end with a non-zero exit status).
  // With `contentPublicKey` (PEM) only signed content is accepted.
  // `wrapView`, when set, gives the view the driver talks to in place of
  // the console view (a screen that mirrors itself on the console).
  using WrapView = std::function<std::shared_ptr<IResUpdateView>(std::shared_ptr<ConsoleUpdateView>)>;
  static std::shared_ptr<ConsoleContentUpdate> Start(const std::string& versionUrl,
                                                     ConsoleUpdateViewOptions options,
                                                     std::function<void()> onComplete,
                                                     std::function<void(const std::string&)> onFailed,
                                                     const std::string& contentPublicKey = "",
                                                     const WrapView& wrapView = {});

  // Completes at once with what is on the device.
  void Skip() { updater_->SkipUpdate(); }
  ABUpdater& updater() { return *updater_; }
  ConsoleUpdateView& view() { return *view_; }

 private:
  std::unique_ptr<ABUpdater> updater_;
  std::shared_ptr<ConsoleUpdateView> view_;
  std::shared_ptr<IResUpdateView> shown_;
};

}  // namespace ostrel
