#include "engine/runtime/timers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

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
  // A negative or NaN delay fails the comparison and becomes 0, so the timer is due at the next
  // Fire.
  return Add(seconds > 0 ? seconds : 0, 0, false, std::move(fn), nullptr);
}

TimerHandle Timers::After(double seconds, std::function<void()> fn, WeakLife owner) {
  return Add(seconds > 0 ? seconds : 0, 0, false, std::move(fn), &owner);
}

TimerHandle Timers::Every(double seconds, std::function<void()> fn) {
  // Written as a negation so that NaN is rejected along with negative periods.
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
    index = slot_count_++;
    if ((index >> kChunkBits) >= chunks_.size()) chunks_.push_back(std::make_unique<Slot[]>(1u << kChunkBits));
  }
  Slot& s = SlotAt(static_cast<std::uint32_t>(index));
  s.fn = std::move(fn);
  s.flags.owned = owner != nullptr;
  if (owner) {
    if (owners_.size() <= index) owners_.resize(index + 1);
    owners_[index] = *owner;
  }
  s.period = period;
  s.flags.repeating = repeating;
  s.flags.active = true;
  s.flags.firing = false;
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
  if (low == 0 || index >= slot_count_) return nullptr;
  const Slot& s = SlotAt(static_cast<std::uint32_t>(index));
  return (s.flags.active && s.generation == generation) ? &s : nullptr;
}

Timers::Slot* Timers::Lookup(TimerHandle handle) {
  return const_cast<Slot*>(static_cast<const Timers*>(this)->Lookup(handle));
}

bool Timers::IsActive(TimerHandle handle) const { return Lookup(handle) != nullptr; }

bool Timers::Cancel(TimerHandle handle) {
  Slot* s = Lookup(handle);
  if (!s) return false;
  s->flags.active = false;
  --active_;
  if (!s->flags.firing) Release(static_cast<std::uint32_t>((handle.id_ & 0xffffffffu) - 1));
  return true;
}

void Timers::Release(std::uint32_t index) {
  Slot& s = SlotAt(static_cast<std::uint32_t>(index));
  s.flags.active = false;
  if (s.flags.firing) return;  // its callback is running: released once it returns
  s.fn = nullptr;
  if (s.flags.owned) owners_[index].reset();
  s.flags.owned = false;
  ++s.generation;
  if (s.generation == 0) s.generation = 1;
  free_.push_back(index);
}

void Timers::Clear() {
  ++clears_;
  heap_.clear();
  held_.clear();
  held_buckets_.clear();
  buckets_.clear();
  free_buckets_.clear();
  add_cache_ = step_cache_ = kNone;
  // Slots are kept and released, so a handle from before stays stale
  // instead of reaching a timer added later in the same slot.
  free_.clear();
  for (std::uint32_t i = 0; i < slot_count_; ++i) Release(i);
  active_ = 0;
}

void Timers::Fire() { Fire(Now()); }

// The callback runs in place; a slot cancelled or fired for good meanwhile
// is released once it returns.
[[gnu::always_inline]] inline void Timers::Call(Slot& s, std::uint32_t slot) {
  s.flags.firing = true;
  try {
    s.fn();
  } catch (...) {
    Log::Exception(std::current_exception());
  }
  s.flags.firing = false;
  if (!s.flags.active) Release(slot);
}

[[gnu::always_inline]] inline bool Timers::FireItem(double now, double due, Item& item, std::uint64_t limit, double& carry) {
  Slot& s = SlotAt(item.slot);
  if (!s.flags.active || s.seq != item.seq) [[unlikely]]
    return false;  // cancelled, or a stale item
  if (item.seq >= limit) [[unlikely]] {
    held_.push_back(Held{due, item});  // added during this step
    return false;
  }
  if (s.flags.owned && owners_[item.slot].expired()) {  // its owner is gone: dropped, never fired
    --active_;
    Release(item.slot);
    return false;
  }
  bool kept = false;
  if (s.flags.repeating) {
    double next = due + s.period;
    if (s.period > 0 && next <= now) next = due + s.period * (std::floor((now - due) / s.period) + 1);
    if (s.period <= 0) next = now;  // due again, but not in this step
    s.seq = next_seq_++;
    item.seq = s.seq;
    if (carry != carry) carry = next;  // the first repeater decides when the group is due again
    if (next == carry)
      kept = true;
    else if (next <= now)
      held_.push_back(Held{next, item});
    else
      Schedule(next, item, step_cache_);
  } else {
    --active_;
    s.flags.active = false;
  }
  Call(s, item.slot);
  return kept;
}

// Kept out of line with few values live across the calls, so the loop keeps
// them in registers: the cost of a timer here is close to a plain call.
[[gnu::noinline]] std::size_t Timers::FireRun(Item* items, std::size_t i, std::size_t count, std::size_t& kept,
                                              std::uint64_t limit, std::uint64_t period_bits) {
  Item* out = items + kept;
  Item* in = items + i;
  Item* const end = items + count;
  for (; in != end; ++in) {
    const Item item = *in;
    Slot& s = SlotAt(item.slot);
    if (!s.PlainRepeater() || s.seq != item.seq || item.seq >= limit ||
        std::bit_cast<std::uint64_t>(s.period) != period_bits) [[unlikely]]
      break;
    const std::uint64_t seq = next_seq_++;
    s.seq = seq;
    *out++ = Item{seq, item.slot};
    Call(s, item.slot);
  }
  kept = static_cast<std::size_t>(out - items);
  return static_cast<std::size_t>(in - items);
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
    // Callbacks may add timers (new buckets), so fire from a list of our own.
    // Repeaters due again together stay in it, in order, and it goes back
    // into the queue as their bucket: no per-timer queue work.
    const std::uint64_t epoch = clears_;
    double carry = std::numeric_limits<double>::quiet_NaN();
    std::size_t kept = 0;
    Item* items = firing_.data();  // nothing else touches this list during the calls
    const std::size_t count = firing_.size();
    // The group's common case, a live repeater of the first repeater's period,
    // takes a short path: same due time and period give the same next time.
    std::uint64_t group_period = 0;
    bool grouped = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (grouped) {
        i = FireRun(items, i, count, kept, limit, group_period);
        if (i == count) break;
      }
      Item item = items[i];
      Slot& s = SlotAt(item.slot);
      const bool first = carry != carry;
      const bool repeats = s.flags.repeating;
      const double period = s.period;
      if (FireItem(now, due, item, limit, carry)) {
        items[kept++] = item;
        if (first && repeats) {
          grouped = true;
          group_period = std::bit_cast<std::uint64_t>(period);
        }
      }
    }
    if (epoch != clears_) {  // a Clear in a callback dropped every bucket
      firing_.clear();
      continue;
    }
    firing_.resize(kept);
    Bucket& bucket = buckets_[b];
    bucket.items.swap(firing_);
    firing_.clear();
    if (kept == 0) {
      free_buckets_.push_back(b);
    } else {
      bucket.due = carry;
      bucket.seq = bucket.items.front().seq;
      if (carry <= now) {
        held_buckets_.push_back(b);
      } else {
        heap_.push_back(b);
        std::push_heap(heap_.begin(), heap_.end(), [this](std::uint32_t x, std::uint32_t y) { return Earlier(y, x); });
      }
    }
  }
  for (std::uint32_t b : held_buckets_) {
    heap_.push_back(b);
    std::push_heap(heap_.begin(), heap_.end(), [this](std::uint32_t x, std::uint32_t y) { return Earlier(y, x); });
  }
  held_buckets_.clear();
  std::uint32_t cache = kNone;
  for (const Held& h : held_) Schedule(h.due, h.item, cache);
  held_.clear();
}

}  // namespace engine
