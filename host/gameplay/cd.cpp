/*
 * Two cooldowns and their script bindings: one compares a caller-supplied time with its start plus
 * length, the other recomputes the seconds left from the Unix clock. Neither advances by itself,
 * so completion is noticed only inside a start or a later CompleteCheck or Tick. Both set their
 * completed flag before calling onComplete, which lets that callback start the same object again.
 */
#include "host/gameplay/cd.h"

#include <algorithm>
#include <limits>

#include "engine/base/clock.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

// A callback may replace itself: call a copy.
template <class F, class... A>
void Call(const F& f, A... args) {
  if (!f) return;
  F copy = f;
  copy(args...);
}

// Rounds down for times before 1970 too: -1 ms gives second -1, where plain division would give 0.
std::int64_t NowUnixSeconds() {
  std::int64_t ms = engine::LocalClock::NowUnixMs();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

void CD::Start(float time) {
  if (!is_complete_) return;
  Restart(time);
}

void CD::Restart(float time) {
  start_time_ = time;
  is_complete_ = false;
  // A length of zero or less completes here, so onComplete can run before Restart returns.
  CompleteCheck(time);
}

void CD::CompleteCheck(float time) {
  if (!is_complete_ && time >= start_time_ + sec_) Complete();
}

void CD::Complete() {
  if (is_complete_) return;
  is_complete_ = true;
  Call(onComplete);
}

float CD::Percent(float time) const {
  // The zero test also keeps the division below defined. With start 10 and length 4, time 11 gives
  // 0.25.
  if (is_complete_ || sec_ == 0) return 1;
  return std::clamp((time - start_time_) / sec_, 0.0f, 1.0f);
}

void WorldSecondCD::Start(int countdown_sec) { Start(NowUnixSeconds(), countdown_sec); }

void WorldSecondCD::Start(std::int64_t start_sec_time, int countdown_sec) {
  start_sec_time_ = start_sec_time;
  countdown_sec_ = countdown_sec;
  // Recompute never yields -1, so each start reports its seconds at least once, even when they
  // equal the previous run's.
  left_sec_ = -1;
  is_complete_ = false;
  ++starts_;
  Recompute();
}

void WorldSecondCD::Tick() {
  if (!is_complete_) Recompute();
}

void WorldSecondCD::Complete() {
  if (is_complete_) return;
  is_complete_ = true;
  Call(onComplete);
}

void WorldSecondCD::OnLeftSecChange(int left) {
  left_sec_ = left;
  Call(onLeftSecondsChange, left);
}

// Start 1000 with countdown 30 leaves 18 at second 1012 and completes from 1030 on. Sparse ticks
// report only the current value, not the seconds skipped.
void WorldSecondCD::Recompute() {
  // In 64 bits: a start far in the past or future must not overflow.
  std::int64_t left = std::int64_t(countdown_sec_) + start_sec_time_ - NowUnixSeconds();
  left = std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max());
  std::uint64_t start = starts_;
  if (left != left_sec_) OnLeftSecChange(int(left));
  // Without this return, a stale zero would complete the run the callback has just begun.
  if (starts_ != start) return;  // the callback started it again
  if (left <= 0) Complete();
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(cd) {
  using ostrel::CD;
  ostrel::lua::Class<CD>("ostrel", "CD")
      .Constructor<>()
      .Constructor<float>()
      .Property("cd", &CD::cd, &CD::set_cd)
      .Method("SetCD", &CD::SetCD)
      .Method("Start", &CD::Start)
      .Method("Restart", &CD::Restart)
      .Method("CompleteCheck", &CD::CompleteCheck)
      .Method("Complete", &CD::Complete)
      .Method("IsComplete", &CD::IsComplete)
      .Method("Percent", &CD::Percent)
      .Property(
          "onComplete", [](CD& c) { return c.onComplete; },
          [](CD& c, std::function<void()> f) { c.onComplete = std::move(f); });
  using ostrel::WorldSecondCD;
  ostrel::lua::Class<WorldSecondCD>("ostrel", "WorldSecondCD")
      .Constructor<>()
      .Method("Start", [](WorldSecondCD& c, int seconds) { c.Start(seconds); })
      .Method("Start", [](WorldSecondCD& c, std::int64_t start, int seconds) { c.Start(start, seconds); })
      .Method("Tick", &WorldSecondCD::Tick)
      .Method("Complete", &WorldSecondCD::Complete)
      .Method("IsComplete", &WorldSecondCD::IsComplete)
      .Property("startSec", &WorldSecondCD::startSec)
      .Property("intervalSec", &WorldSecondCD::intervalSec)
      .Property("leftSeconds", &WorldSecondCD::leftSeconds)
      .Property(
          "onComplete", [](WorldSecondCD& c) { return c.onComplete; },
          [](WorldSecondCD& c, std::function<void()> f) { c.onComplete = std::move(f); })
      .Property(
          "onLeftSecondsChange", [](WorldSecondCD& c) { return c.onLeftSecondsChange; },
          [](WorldSecondCD& c, std::function<void(int)> f) { c.onLeftSecondsChange = std::move(f); });
}
