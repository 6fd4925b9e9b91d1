#pragma once
// The update view of `ostrel run` until the first loading screen exists:
// progress on stderr (a redrawn bar on a terminal, a line every few seconds
// otherwise) and alerts answered by a policy instead of a player.
//
//   auto view = std::make_shared<ConsoleUpdateView>(options);
//   view->SetSkipUpdateCB([&] { main->SkipABUpdate(); });
//   view->SetOnFailed([&](const std::string& why) { /* log why, quit with a non-zero exit */ });
//   updater.UpdateAsync(view, onComplete);
//
// Needs a running engine::Application (answers and redraws use its timers).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/timers.h"
#include "host/update/i_res_update_view.h"

namespace ostrel {

enum class ConsoleAlertPolicy {
  Retry,  // press the alert's button again, up to `retries` times, then fail
  Skip,   // complete the update with what is on the device
  Fail,   // fail at the first error alert
};

struct ConsoleUpdateViewOptions {
  ConsoleAlertPolicy onAlert = ConsoleAlertPolicy::Retry;
  int retries = 3;
  // Where text goes; stderr by default.
  std::function<void(std::string_view)> write;
  // Redraw a bar (true) or print lines (false); default: whether stderr is a terminal.
  std::optional<bool> terminal;
  double lineIntervalSeconds = 5.0;
  double barIntervalSeconds = 0.1;
  // The first retry waits this long; each further one twice as long.
  double retryDelaySeconds = 1.0;
};

class ConsoleUpdateView : public IResUpdateView {
 public:
  enum class State { Idle, Checking, Downloading, Waiting, Completed, Skipped, Failed };

  explicit ConsoleUpdateView(ConsoleUpdateViewOptions options = {});
  ~ConsoleUpdateView() override;

  // What the skip answer calls (the boot sequence's SkipABUpdate).
  void SetSkipUpdateCB(std::function<void()> skip) { skip_ = std::move(skip); }
  // Called once when the update cannot go on; the run should end with a
  // non-zero exit status and this message.
  void SetOnFailed(std::function<void(const std::string&)> onFailed) { on_failed_ = std::move(onFailed); }

  State state() const { return state_; }
  bool failed() const { return state_ == State::Failed; }
  const std::string& failure() const { return failure_; }
  int retriesUsed() const { return retries_used_; }

  void ShowChecking() override;
  void ShowNeedUpdateApp() override;
  void ShowAlert(std::function<void()> callback, EnumUpdateAlertType msgType,
                 std::vector<UpdateAlertArg> msgArgs) override;
  void ShowDownload(std::int64_t size, std::shared_ptr<Progress> progress) override;
  void UpdateComplete() override;

  // "12.3 MiB" and the like.
  static std::string Bytes(double bytes);

 private:
  void Write(const std::string& text);
  void Refresh(bool final);
  void StopRefresh();
  void Fail(const std::string& why);
  void Skip(const std::string& why);
  void Later(double seconds, std::function<void()> fn);

  ConsoleUpdateViewOptions options_;
  bool terminal_;
  State state_ = State::Idle;
  std::string failure_;
  int retries_used_ = 0;
  std::function<void()> skip_;
  std::function<void(const std::string&)> on_failed_;

  std::shared_ptr<Progress> progress_;
  std::int64_t size_ = 0;
  engine::TimerHandle refresh_;
  engine::TimerHandle pending_;
  double started_ = 0;
  double last_line_ = 0;
  double speed_time_ = 0;
  double speed_bytes_ = 0;
  double speed_ = 0;
  double start_bytes_ = 0;   // done when the download display began
  double started_real_ = 0;  // the real clock then
  bool bar_drawn_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ostrel
