#include "engine/runtime/timers.h"

#include <algorithm>
#include <cmath>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/threads.h"
#include "engine/runtime/application.h"

namespace engine {

Timers::Timers()
    : clock_([] {
        Application* app = Application::current();
        return app ? app->time() : 0.0;
      }) {}

Timers::Timers(std::function<double()> clock) : clock_(std::move(clock)) {}

double Timers::Now() const { return clock_ ? clock_() : 0.0; }

TimerHandle Timers::After(double seconds, std::function<void()> fn) {
  return Add(seconds > 0 ? seconds : 0, 0, false, std::move(fn), nullptr);
}

TimerHandle Timers::After(double seconds, std::function<void()> fn, WeakLife owner) {
  return Add(seconds > 0 ? seconds : 0, 0, false, std::move(fn), &owner);
}

TimerHandle Timers::Every(double seconds, std::function<void()> fn) {
  if (!(seconds >= 0)) throw ArgumentError("Timers::Every needs a period of 0 or more seconds");
  return Add(seconds, seconds, true, std::move(fn), nullptr);
}

TimerHandle Timers::Every(double seconds, std::function<void()> fn, WeakLife owner) {
  if (!(seconds >= 0)) throw ArgumentError("Timers::Every needs a period of 0 or more seconds");
  return Add(seconds, seconds, true, std::move(fn), &owner);
}

TimerHandle Timers::Add(double delay, double period, bool repeating, std::function<void()> fn,
                        const WeakLife* owner) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!fn) throw ArgumentError("Timers need a callback");
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[index];
  s.fn = std::move(fn);
  s.owned = owner != nullptr;
  s.owner = owner ? *owner : WeakLife();
  s.period = period;
  s.repeating = repeating;
  s.active = true;
  s.firing = false;
  s.seq = next_seq_++;
  Schedule(Now() + delay, Item{s.seq, index}, add_cache_);
  ++active_;
  return TimerHandle((static_cast<std::uint64_t>(s.generation) << 32) | (static_cast<std::uint64_t>(index) + 1));
}

bool Timers::Earlier(std::uint32_t a, std::uint32_t b) const {
  const Bucket& x = buckets_[a];
  const Bucket& y = buckets_[b];
  return x.due < y.due || (x.due == y.due && x.seq < y.seq);
}

void Timers::Schedule(double due, Item item, std::uint32_t& cache) {
  // The cached bucket is still queued (popping a bucket clears the caches);
  // items reach it in seq order, so it stays sorted.
  if (cache != kNone && buckets_[cache].due == due) {
    buckets_[cache].items.push_back(item);
    return;
  }
  std::uint32_t b;
  if (!free_buckets_.empty()) {
    b = free_buckets_.back();
    free_buckets_.pop_back();
  } else {
    b = static_cast<std::uint32_t>(buckets_.size());
    buckets_.emplace_back();
  }
  Bucket& bucket = buckets_[b];
  bucket.due = due;
  bucket.seq = item.seq;
  bucket.items.push_back(item);
  heap_.push_back(b);
  std::push_heap(heap_.begin(), heap_.end(), [this](std::uint32_t x, std::uint32_t y) { return Earlier(y, x); });
  cache = b;
}

std::uint32_t Timers::PopBucket() {
  std::pop_heap(heap_.begin(), heap_.end(), [this](std::uint32_t x, std::uint32_t y) { return Earlier(y, x); });
  const std::uint32_t b = heap_.back();
  heap_.pop_back();
  if (add_cache_ == b) add_cache_ = kNone;
  if (step_cache_ == b) step_cache_ = kNone;
  return b;
}

const Timers::Slot* Timers::Lookup(TimerHandle handle) const {
  if (!handle) return nullptr;
  const std::uint64_t low = handle.id_ & 0xffffffffu;
  const std::uint64_t index = low - 1;
  const auto generation = static_cast<std::uint32_t>(handle.id_ >> 32);
  if (low == 0 || index >= slots_.size()) return nullptr;
  const Slot& s = slots_[index];
  return (s.active && s.generation == generation) ? &s : nullptr;
}

Timers::Slot* Timers::Lookup(TimerHandle handle) {
  return const_cast<Slot*>(static_cast<const Timers*>(this)->Lookup(handle));
}

bool Timers::IsActive(TimerHandle handle) const { return Lookup(handle) != nullptr; }

bool Timers::Cancel(TimerHandle handle) {
  Slot* s = Lookup(handle);
  if (!s) return false;
  s->active = false;
  --active_;
  if (!s->firing) Release(static_cast<std::uint32_t>((handle.id_ & 0xffffffffu) - 1));
  return true;
}

void Timers::Release(std::uint32_t index) {
  Slot& s = slots_[index];
  s.active = false;
  if (s.firing) return;  // its callback is running: released once it returns
  s.fn = nullptr;
  s.owner.reset();
  s.owned = false;
  ++s.generation;
  if (s.generation == 0) s.generation = 1;
  free_.push_back(index);
}

void Timers::Clear() {
  ++clears_;
  heap_.clear();
  held_.clear();
  buckets_.clear();
  free_buckets_.clear();
  add_cache_ = step_cache_ = kNone;
  // Slots are kept and released, so a handle from before stays stale
  // instead of reaching a timer added later in the same slot.
  free_.clear();
  for (std::uint32_t i = 0; i < slots_.size(); ++i) Release(i);
  active_ = 0;
}

void Timers::Fire() { Fire(Now()); }

void Timers::FireItem(double now, double due, Item item, std::uint64_t limit) {
  if (item.slot >= slots_.size()) return;
  Slot& s = slots_[item.slot];
  if (!s.active || s.seq != item.seq) return;  // cancelled, or a stale item
  if (item.seq >= limit) {
    held_.push_back(Held{due, item});  // added during this step
    return;
  }
  if (s.owned && s.owner.expired()) {  // its owner is gone: dropped, never fired
    --active_;
    Release(item.slot);
    return;
  }
  if (s.repeating) {
    double next = due + s.period;
    if (s.period > 0 && next <= now) next = due + s.period * (std::floor((now - due) / s.period) + 1);
    if (s.period <= 0) next = now;
    s.seq = next_seq_++;
    if (next <= now)
      held_.push_back(Held{next, Item{s.seq, item.slot}});  // due again, but not in this step
    else
      Schedule(next, Item{s.seq, item.slot}, step_cache_);
  } else {
    --active_;
    s.active = false;
  }
  s.firing = true;
  try {
    s.fn();
  } catch (...) {
    Log::Exception(std::current_exception());
  }
  s.firing = false;
  if (!s.active) Release(item.slot);
}

void Timers::Fire(double now) {
  ENGINE_ASSERT_MAIN_THREAD();
  // Items with a seq from here on were added (or rescheduled) during this step.
  const std::uint64_t limit = next_seq_;
  step_cache_ = kNone;
  while (!heap_.empty() && buckets_[heap_.front()].due <= now) {
    const std::uint32_t b = PopBucket();
    const double due = buckets_[b].due;
    firing_.swap(buckets_[b].items);
    // Other buckets of the same due time: fire all of them in seq order.
    if (!heap_.empty() && buckets_[heap_.front()].due == due) {
      while (!heap_.empty() && buckets_[heap_.front()].due == due) {
        const std::uint32_t other = PopBucket();
        merge_.insert(merge_.end(), buckets_[other].items.begin(), buckets_[other].items.end());
        buckets_[other].items.clear();
        free_buckets_.push_back(other);
      }
      firing_.insert(firing_.end(), merge_.begin(), merge_.end());
      merge_.clear();
      std::stable_sort(firing_.begin(), firing_.end(), [](const Item& x, const Item& y) { return x.seq < y.seq; });
    }
    // Callbacks may add timers (new buckets), so fire from a list of our own;
    // the bucket keeps the list's old storage and is freed after the calls.
    const std::uint64_t epoch = clears_;
    for (const Item& item : firing_) FireItem(now, due, item, limit);
    firing_.clear();
    if (epoch == clears_) free_buckets_.push_back(b);  // a Clear in a callback dropped every bucket
  }
  std::uint32_t cache = kNone;
  for (const Held& h : held_) Schedule(h.due, h.item, cache);
  held_.clear();
}

}  // namespace engine
