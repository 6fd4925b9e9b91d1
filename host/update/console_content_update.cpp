/*
 * Builds an updater and a console view, connects them and starts the update. The returned object
 * owns both, and dropping it destroys the updater, so the caller holds it while the update runs.
 */
#include "host/update/console_content_update.h"

#include "host/update/path_util.h"

namespace ostrel {

std::shared_ptr<ConsoleContentUpdate> ConsoleContentUpdate::Start(const std::string& versionUrl,
                                                                   ConsoleUpdateViewOptions options,
                                                                   std::function<void()> onComplete,
                                                                   std::function<void(const std::string&)> onFailed,
                                                                   const std::string& contentPublicKey,
                                                                   const WrapView& wrapView) {
  auto run = std::make_shared<ConsoleContentUpdate>();
  run->updater_ = std::make_unique<ABUpdater>(versionUrl, PathUtil::GetCurPlatformName(), 2);
  run->updater_->set_contentPublicKey(contentPublicKey);
  run->view_ = std::make_shared<ConsoleUpdateView>(std::move(options));
  ABUpdater* updater = run->updater_.get();
  // Both callbacks are set before UpdateAsync hands the view over, so even the first alert can
  // skip or fail.
  run->view_->SetSkipUpdateCB([updater] { updater->SkipUpdate(); });
  run->view_->SetOnFailed(std::move(onFailed));
  run->shown_ = wrapView ? wrapView(run->view_) : nullptr;
  // A wrapper that returns null falls back to the console view.
  if (!run->shown_) run->shown_ = run->view_;
  run->updater_->UpdateAsync(run->shown_, std::move(onComplete));
  return run;
}

}  // namespace ostrel
