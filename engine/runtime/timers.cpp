/*
 * Keeps timers in reusable slots and orders their due times in a heap. Add fills a slot and pushes
 * a heap item tagged with the slot's sequence number; Fire pops the due items and skips those
 * whose tag or slot no longer matches. Cancelling therefore leaves the heap untouched. Handles
 * carry a slot's generation, which Release advances so that old handles stop resolving.
 */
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
  // A fresh number per schedule: a heap item left over from the slot's earlier use no longer
  // matches it.
  s.seq = next_seq_++;
  heap_.push_back(Item{Now() + delay, s.seq, index});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  ++active_;
  // The low half holds the index plus one, so a real handle is never 0. Slot 2 with generation 5
  // gives 5 * 2^32 + 3.
  return TimerHandle((static_cast<std::uint64_t>(s.generation) << 32) | (static_cast<std::uint64_t>(index) + 1));
}

const Timers::Slot* Timers::Lookup(TimerHandle handle) const {
  if (!handle) return nullptr;
  const std::uint64_t low = handle.id_ & 0xffffffffu;
  const std::uint64_t index = low - 1;
  const auto generation = static_cast<std::uint32_t>(handle.id_ >> 32);
  // A low half of 0 would wrap the index around, so it is refused before the slot is read.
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
  // While its callback runs, the slot is held back and Fire releases it afterwards, so a timer
  // added by that callback cannot take it.
  if (!s->firing) Release(static_cast<std::uint32_t>((handle.id_ & 0xffffffffu) - 1));
  return true;
}

// Leaves active_ to the callers, because Clear also releases slots that are already free.
void Timers::Release(std::uint32_t index) {
  Slot& s = slots_[index];
  s.fn = nullptr;
  s.owner.reset();
  s.owned = false;
  s.active = false;
  s.firing = false;
  ++s.generation;
  // On wrap-around the generation skips 0.
  if (s.generation == 0) s.generation = 1;
  free_.push_back(index);
}

void Timers::Clear() {
  heap_.clear();
  held_.clear();
  // Slots are kept and released, so a handle from before stays stale
  // instead of reaching a timer added later in the same slot.
  free_.clear();
  for (std::uint32_t i = 0; i < slots_.size(); ++i) Release(i);
  active_ = 0;
}

void Timers::Fire() { Fire(Now()); }

void Timers::Fire(double now) {
  ENGINE_ASSERT_MAIN_THREAD();
  // Items with a seq from here on were added (or rescheduled) during this step.
  const std::uint64_t limit = next_seq_;
  while (!heap_.empty() && heap_.front().due <= now) {
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    const Item item = heap_.back();
    heap_.pop_back();
    if (item.slot >= slots_.size()) continue;
    Slot& s = slots_[item.slot];
    if (!s.active || s.seq != item.seq) continue;  // cancelled, or a stale item
    if (item.seq >= limit) {
      // Set aside rather than pushed back, or this loop would pop it again at once. A zero-delay
      // timer added by a callback thus waits for the next Fire.
      held_.push_back(item);
      continue;
    }
    if (s.owned && s.owner.expired()) {  // its owner is gone: dropped, never fired
      --active_;
      Release(item.slot);
      continue;
    }
    // Moved out because the callback may add timers and grow slots_, which would move the slot
    // while its function is running.
    std::function<void()> fn = std::move(s.fn);
    if (s.repeating) {
      double next = item.due + s.period;
      // Missed periods are skipped, not replayed, and the rhythm is kept: due at 1.0 with period
      // 0.5 and now 2.2, floor(2.4) + 1 is 3, so the next is 2.5.
      if (s.period > 0 && next <= now) next = item.due + s.period * (std::floor((now - item.due) / s.period) + 1);
      if (s.period <= 0) next = now;
      s.seq = next_seq_++;
      s.firing = true;
      // Holds for a zero period, and for one so small that rounding leaves next at now.
      if (next <= now) {
        held_.push_back(Item{next, s.seq, item.slot});  // due again, but not in this step
      } else {
        heap_.push_back(Item{next, s.seq, item.slot});
        std::push_heap(heap_.begin(), heap_.end(), Later{});
      }
    } else {
      --active_;
      // A one-shot is released before its call, so inside the callback its handle is already
      // inactive and its slot can be reused.
      Release(item.slot);
    }
    try {
      fn();
    } catch (...) {
      Log::Exception(std::current_exception());
    }
    if (item.slot < slots_.size()) {
      // Looked up again, since the reference taken before the call may dangle.
      Slot& after = slots_[item.slot];
      // Still set just for a repeating timer that Clear has not released meanwhile; otherwise the
      // slot may hold a new timer, whose callback must not be overwritten.
      if (after.firing) {
        after.firing = false;
        if (after.active)
          after.fn = std::move(fn);
        else
          Release(item.slot);
      }
    }
  }
  // Back into the heap once the loop is over, ready for the next Fire.
  for (const Item& item : held_) {
    heap_.push_back(item);
    std::push_heap(heap_.begin(), heap_.end(), Later{});
  }
  held_.clear();
}

}  // namespace engine
