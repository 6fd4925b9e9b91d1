/*
 * Answers date and time questions from the device clock and zone, or from a pinned function and
 * fixed offset when one is set. The pin is an immutable shared object swapped under a mutex;
 * readers copy the pointer and work on it after unlocking. Reset drops the pin and is also
 * registered as a process reset hook.
 */
#include "engine/base/clock.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>

#include "engine/base/errors.h"
#include "engine/base/process_reset.h"

namespace engine {

namespace {

struct Pinned {
  std::function<std::int64_t()> now;
  int utcOffsetMinutes = 0;
};

std::mutex g_mutex;
std::shared_ptr<const Pinned> g_pinned;

// The returned copy keeps the pin alive if another thread replaces it, and lets its now function
// run without the mutex held.
std::shared_ptr<const Pinned> CurrentPin() {
  std::lock_guard lock(g_mutex);
  return g_pinned;
}

// Integer division rounds toward zero, which is a second late before 1970: -1500 ms must give -2,
// not -1.
std::int64_t FloorSeconds(std::int64_t ms) {
  std::int64_t q = ms / 1000;
  return (ms % 1000 != 0 && ms < 0) ? q - 1 : q;
}

int DeviceOffsetMinutes(std::int64_t unixMs) {
  std::time_t t = static_cast<std::time_t>(FloorSeconds(unixMs));
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  // tm_gmtoff is in seconds east of UTC at that instant, daylight saving included: 19800 gives 330
  // minutes.
  return int(tm.tm_gmtoff / 60);
}

}  // namespace

std::int64_t LocalClock::NowUnixMs() {
  if (auto pin = CurrentPin()) return pin->now();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

DateTime LocalClock::Now() { return At(NowUnixMs()); }

DateTime LocalClock::At(std::int64_t unixMs) {
  if (auto pin = CurrentPin()) return DateTime::FromUnixMs(unixMs, pin->utcOffsetMinutes);
  return DateTime::FromUnixMs(unixMs, DeviceOffsetMinutes(unixMs));
}

DateTime LocalClock::FromLocal(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  if (auto pin = CurrentPin()) {
    return DateTime::FromFields(year, month, day, hour, minute, second, millisecond, pin->utcOffsetMinutes);
  }
  // Validates the fields, and gives the wall-clock value to hand to mktime.
  DateTime fields = DateTime::FromFields(year, month, day, hour, minute, second, millisecond, 0);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value leaves it to mktime to work out whether daylight saving applies.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) {
    // No zone answer: read the fields as UTC rather than fail.
    return fields;
  }
  // Going back through At takes the fields and offset from the instant mktime chose, so a skipped
  // local time comes back shifted. Milliseconds are added here because tm has no field for them.
  return At(std::int64_t(t) * 1000 + millisecond);
}

std::string LocalClock::ZoneName() {
  // A pinned zone is only an offset and has no abbreviation.
  if (CurrentPin()) return {};
  std::time_t t = static_cast<std::time_t>(FloorSeconds(NowUnixMs()));
  std::tm tm{};
  if (!localtime_r(&t, &tm) || !tm.tm_zone) return {};
  return tm.tm_zone;
}

void LocalClock::Set(std::function<std::int64_t()> nowUnixMs, int utcOffsetMinutes) {
  // Rejected here, since an empty function would otherwise throw only when the clock is next read.
  if (!nowUnixMs) throw ArgumentError("LocalClock::Set needs a clock");
  auto pin = std::make_shared<Pinned>();
  pin->now = std::move(nowUnixMs);
  pin->utcOffsetMinutes = utcOffsetMinutes;
  std::lock_guard lock(g_mutex);
  g_pinned = std::move(pin);
}

void LocalClock::SetFixed(std::int64_t unixMs, int utcOffsetMinutes) {
  Set([unixMs] { return unixMs; }, utcOffsetMinutes);
}

void LocalClock::Reset() {
  std::lock_guard lock(g_mutex);
  g_pinned.reset();
}

namespace {
// The constant exists for its initializer, which registers the hook during static initialization;
// the comma expression supplies the value.
[[maybe_unused]] const bool g_clock_reset_hooked = (ProcessReset::AddHook(&g_pinned, &LocalClock::Reset), true);
}  // namespace

}  // namespace engine
