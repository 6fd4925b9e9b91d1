/*
 * Turns the calls of a content update into console text and answers its alerts by policy, with no
 * one at the keyboard. The Show calls move a single state along, and that state decides what later
 * calls may still do: after a failure, most of them return at once. While bytes arrive, a
 * repeating timer samples the shared progress and prints it. Answers to alerts go out through a
 * one-shot timer, so the updater's callback never runs inside the alert call itself. Both timers
 * come from the current application.
 */
#include "host/update/console_update_view.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "engine/runtime/application.h"
#include "engine/runtime/time.h"
#include "host/resource/progress.h"

namespace ostrel {

namespace {

const char* AlertText(EnumUpdateAlertType type) {
  switch (type) {
    case EnumUpdateAlertType::CHECK_ALERT:
      return "the version check or the bundle index download failed";
    case EnumUpdateAlertType::GET_SIZE_ALERT:
      return "the download size could not be found";
    case EnumUpdateAlertType::SIZE_NOTICE:
      return "a large download on a mobile network";
    case EnumUpdateAlertType::DOWNLOAD_ALERT:
      return "a bundle download failed";
    case EnumUpdateAlertType::NEED_UPDATE_CLIENT:
      return "the application must be updated";
  }
  // Reached only by a value outside the enumerators above.
  return "unknown alert";
}

std::string Fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

// Below 1024 the fraction is dropped; above that one decimal is kept, so 1536 gives "1.5 KiB".
std::string ConsoleUpdateView::Bytes(double bytes) {
  if (bytes < 1024) return std::to_string(static_cast<long long>(bytes)) + " B";
  if (bytes < 1024.0 * 1024) return Fixed1(bytes / 1024) + " KiB";
  if (bytes < 1024.0 * 1024 * 1024) return Fixed1(bytes / (1024.0 * 1024)) + " MiB";
  return Fixed1(bytes / (1024.0 * 1024 * 1024)) + " GiB";
}

ConsoleUpdateView::ConsoleUpdateView(ConsoleUpdateViewOptions options) : options_(std::move(options)) {
  // An explicit option wins over detection, which looks at stderr even when a custom writer is
  // set.
  terminal_ = options_.terminal ? *options_.terminal : ::isatty(STDERR_FILENO) == 1;
  if (!options_.write)
    options_.write = [](std::string_view text) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    };
}

ConsoleUpdateView::~ConsoleUpdateView() {
  *alive_ = false;
  // Both timers are cancelled here, and the flag cleared above stops a callback that still gets to
  // run.
  StopRefresh();
  if (auto* app = engine::Application::current(); app && pending_) app->timers().Cancel(pending_);
}

void ConsoleUpdateView::Write(const std::string& text) {
  // A drawn bar ends without a newline, so the line is closed first; otherwise the text would land
  // on the end of the bar.
  if (bar_drawn_) {
    options_.write("\n");
    bar_drawn_ = false;
  }
  options_.write(text);
}

// Without an application the call is dropped and the answer never comes. Only the newest handle is
// kept for cancelling.
void ConsoleUpdateView::Later(double seconds, std::function<void()> fn) {
  auto* app = engine::Application::current();
  if (!app) return;
  std::weak_ptr<bool> alive = alive_;
  pending_ = app->timers().After(seconds, [alive, fn = std::move(fn)] {
    if (auto a = alive.lock(); a && *a) fn();
  });
}

void ConsoleUpdateView::ShowChecking() {
  if (state_ == State::Failed) return;
  state_ = State::Checking;
  Write("[update] checking the content version\n");
}

// There is no callback to retry with here, so the Retry policy fails just as Fail does.
void ConsoleUpdateView::ShowNeedUpdateApp() {
  StopRefresh();
  const std::string why = "this application version is older than the content server requires; install a newer one";
  if (options_.onAlert == ConsoleAlertPolicy::Skip && skip_)
    Skip(why);
  else
    Fail("content update stopped: " + why);
}

void ConsoleUpdateView::ShowAlert(std::function<void()> callback, EnumUpdateAlertType msgType,
                                  std::vector<UpdateAlertArg> msgArgs) {
  if (state_ == State::Failed) return;
  StopRefresh();
  std::string what = AlertText(msgType);
  if (msgType == EnumUpdateAlertType::SIZE_NOTICE && !msgArgs.empty())
    if (auto* n = std::get_if<std::int64_t>(&msgArgs[0])) what += " (" + Bytes(static_cast<double>(*n)) + ")";
  state_ = State::Waiting;
  // A size notice is a question rather than an error, so Retry and Fail both accept it, and no
  // retry is used up.
  if (msgType == EnumUpdateAlertType::SIZE_NOTICE && options_.onAlert != ConsoleAlertPolicy::Skip) {
    Write(std::string("[update] ") + ToString(msgType) + ": " + what + ": accepted\n");
    Later(0, std::move(callback));
    return;
  }
  if (options_.onAlert == ConsoleAlertPolicy::Skip) {
    if (skip_) {
      Skip(std::string(ToString(msgType)) + ": " + what);
      return;
    }
    Fail(std::string("content update failed: ") + ToString(msgType) + ": " + what + " (no skip available)");
    return;
  }
  // The retry count is never set back, so the limit covers all alerts of this view together, not
  // each one.
  if (options_.onAlert == ConsoleAlertPolicy::Fail || retries_used_ >= options_.retries) {
    std::string why = std::string("content update failed: ") + ToString(msgType) + ": " + what;
    if (options_.onAlert == ConsoleAlertPolicy::Retry)
      why += " (gave up after " + std::to_string(retries_used_) + (retries_used_ == 1 ? " retry)" : " retries)");
    Fail(why);
    return;
  }
  // With the defaults the waits are 1, 2 and 4 seconds, and the fourth error alert fails the
  // update.
  const double delay = options_.retryDelaySeconds * std::pow(2.0, retries_used_);
  ++retries_used_;
  Write(std::string("[update] ") + ToString(msgType) + ": " + what + "; retry " + std::to_string(retries_used_) +
        "/" + std::to_string(options_.retries) + " in " + Fixed1(delay) + " s\n");
  Later(delay, std::move(callback));
}

void ConsoleUpdateView::ShowDownload(std::int64_t size, std::shared_ptr<Progress> progress) {
  if (state_ == State::Failed) return;
  state_ = State::Downloading;
  progress_ = std::move(progress);
  size_ = size;
  Write(size > 0 ? "[update] downloading " + Bytes(static_cast<double>(size)) + "\n"
                 : std::string("[update] nothing to download\n"));
  started_ = last_line_ = speed_time_ = engine::Time::unscaledTime();
  // Progress may not start at zero. What is already done becomes the baseline, so it does not
  // count towards the speed.
  speed_bytes_ = start_bytes_ = progress_ ? progress_->value() * static_cast<double>(size_) : 0;
  started_real_ = engine::Time::realtimeSinceStartup();
  speed_ = 0;
  // The old timer must go before its handle is overwritten below, or it could no longer be
  // cancelled.
  StopRefresh();
  if (auto* app = engine::Application::current(); app && size > 0) {
    std::weak_ptr<bool> alive = alive_;
    refresh_ = app->timers().Every(terminal_ ? options_.barIntervalSeconds : options_.lineIntervalSeconds,
                                   [this, alive] {
                                     if (auto a = alive.lock(); a && *a) Refresh(false);
                                   });
  }
}

void ConsoleUpdateView::Refresh(bool final) {
  if (!progress_ || size_ <= 0) return;
  const double now = engine::Time::unscaledTime();
  const double done = std::clamp(static_cast<double>(progress_->value()), 0.0, 1.0) * static_cast<double>(size_);
  // Speed is measured over at least half a second, then averaged evenly with the previous value: 4
  // MiB/s followed by a sample of 2 MiB/s shows 3 MiB/s.
  if (now - speed_time_ >= 0.5) {
    const double instant = (done - speed_bytes_) / (now - speed_time_);
    speed_ = speed_ == 0 ? instant : 0.5 * speed_ + 0.5 * instant;
    speed_time_ = now;
    speed_bytes_ = done;
  }
  // The last line, and any before the first measurement, show the average
  // since the display began: a transfer done within one refresh shows its
  // real speed, not "0 B/s".
  double speed = speed_;
  if (final || speed <= 0) {
    double elapsed = now - started_;
    // If the unscaled clock has not moved since the display began, the real clock supplies the
    // elapsed time. The floor below keeps the division finite.
    if (elapsed <= 0) elapsed = engine::Time::realtimeSinceStartup() - started_real_;
    const double average = (done - start_bytes_) / std::max(elapsed, 1e-3);
    if (final || average > 0) speed = average;
  }
  // Rounding down keeps 99.9% at 99%, so 100% appears only once all bytes are counted.
  const int percent = static_cast<int>(std::floor(done * 100.0 / static_cast<double>(size_)));
  const std::string numbers = std::to_string(percent) + "%  " + Bytes(done) + " / " + Bytes(static_cast<double>(size_)) +
                              "  " + Bytes(std::max(0.0, speed)) + "/s";
  if (terminal_) {
    constexpr int kWidth = 30;
    // At 50% this fills 15 of the 30 cells.
    const int filled = std::clamp(percent * kWidth / 100, 0, kWidth);
    std::string bar = "\r[update] [" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] " + numbers;
    // The carriage return does not erase the line, so the spaces cover up to four characters left
    // by a longer one.
    bar += "    ";
    options_.write(bar);
    bar_drawn_ = true;
    if (final) {
      options_.write("\n");
      bar_drawn_ = false;
    }
  } else {
    options_.write("[update] " + numbers + "\n");
  }
  last_line_ = now;
}

void ConsoleUpdateView::StopRefresh() {
  if (refresh_) {
    if (auto* app = engine::Application::current()) app->timers().Cancel(refresh_);
    refresh_ = {};
  }
}

void ConsoleUpdateView::UpdateComplete() {
  if (state_ == State::Failed) return;
  StopRefresh();
  // The closing figures need the Downloading state, so they are printed before it changes below.
  if (state_ == State::Downloading && size_ > 0) Refresh(true);
  // A skipped update also completes; it stays Skipped and does not claim to be up to date.
  if (state_ == State::Skipped) return;
  state_ = State::Completed;
  Write("[update] content is up to date\n");
}

// Callers check that the skip callback is set before coming here. The state changes first, so the
// completion that follows finds it.
void ConsoleUpdateView::Skip(const std::string& why) {
  state_ = State::Skipped;
  Write("[update] " + why + ": update skipped, the content on the device is used\n");
  Later(0, skip_);
}

// The first failure wins. State and message are stored before the handler runs, so it can read
// both from the view.
void ConsoleUpdateView::Fail(const std::string& why) {
  if (state_ == State::Failed) return;
  StopRefresh();
  state_ = State::Failed;
  failure_ = why;
  Write("[update] " + why + "\n");
  if (on_failed_) on_failed_(failure_);
}

}  // namespace ostrel
