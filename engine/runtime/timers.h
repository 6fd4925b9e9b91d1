#pragma once
// One-shot and repeating callbacks on game time, fired on the main thread in
// the timer step of the frame. A timer is due when the frame's game time has
// reached its due time; several due timers fire in due-time order (ties in
// the order they were added). A timer added during the timer step is first
// considered in a later frame, even if already due. A repeating timer fires
// at most once per frame; periods missed in a long frame are skipped and the
// phase is kept (due, due + period, ...). Exceptions are logged.
#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/life.h"

namespace engine {

class TimerHandle {
 public:
  TimerHandle() = default;
  explicit operator bool() const { return id_ != 0; }
  std::uint64_t id() const { return id_; }
  friend bool operator==(TimerHandle a, TimerHandle b) { return a.id_ == b.id_; }

 private:
  friend class Timers;
  explicit TimerHandle(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

class Timers {
 public:
  // Reads the game time from the current application; tests of the service
  // alone may pass a clock.
  Timers();
  explicit Timers(std::function<double()> clock);

  // Due `seconds` of game time from now (negative counts as 0). With an
  // owner (its life token), a timer whose owner is gone never fires again and
  // is dropped.
  TimerHandle After(double seconds, std::function<void()> fn);
  TimerHandle After(double seconds, std::function<void()> fn, WeakLife owner);
  // First due `seconds` from now, then every `seconds` (>= 0, else
  // ArgumentError; 0 fires once per frame).
  TimerHandle Every(double seconds, std::function<void()> fn);
  TimerHandle Every(double seconds, std::function<void()> fn, WeakLife owner);
  // False when the timer already fired (one-shot), was cancelled or is
  // unknown. A timer may cancel itself from its callback.
  bool Cancel(TimerHandle handle);
  bool IsActive(TimerHandle handle) const;
  std::size_t count() const { return active_; }
  void Clear();

  // The timer step.
  void Fire();
  void Fire(double now);

 private:
  // Timers due at the same time share a bucket, so many timers added
  // together, or repeating with one period, cost one heap operation a frame
  // between them instead of two each.
  struct Item {
    std::uint64_t seq;
    std::uint32_t slot;
  };
  struct Bucket {
    double due = 0;
    std::uint64_t seq = 0;  // its first item's: orders buckets of one due time
    std::vector<Item> items;
  };
  struct Held {
    double due;
    Item item;
  };
  struct alignas(64) Slot {  // the fields a fire reads, in one cache line
    std::function<void()> fn;
    std::uint64_t seq = 0;  // seq of its live item
    double period = 0;
    std::uint32_t generation = 1;
    struct Flags {
      bool active = false;
      bool repeating = false;
      bool firing = false;
      bool owned = false;  // its owner's life is in owners_
    } flags;
    // All four read at once: a live repeater that is neither firing nor owned.
    bool PlainRepeater() const {
      std::uint32_t bits;
      std::memcpy(&bits, &flags, sizeof bits);
      return bits == kPlainRepeaterBits;
    }
  };
  static_assert(sizeof(Slot::Flags) == sizeof(std::uint32_t));
  static constexpr std::uint32_t kPlainRepeaterBits = std::endian::native == std::endian::little ? 0x0101u : 0x01010000u;
  static constexpr std::uint32_t kNone = 0xffffffffu;

  TimerHandle Add(double delay, double period, bool repeating, std::function<void()> fn, const WeakLife* owner);
  Slot* Lookup(TimerHandle handle);
  const Slot* Lookup(TimerHandle handle) const;
  void Release(std::uint32_t slot);
  double Now() const;
  // Appends to `cache` when it is a queued bucket of the same due time, else
  // queues a new bucket and makes it the cache.
  void Schedule(double due, Item item, std::uint32_t& cache);
  bool Earlier(std::uint32_t a, std::uint32_t b) const;
  std::uint32_t PopBucket();
  // Fires one item; true when it repeats at `carry` (the group's next due time,
  // set by the first repeater) and so stays in the group.
  bool FireItem(double now, double due, Item& item, std::uint64_t limit, double& carry);
  // Fires items [i, count) while they take the group's short path (live
  // repeaters of the group's period, neither firing nor owned, not added in
  // this step), keeping each at `kept`; answers the first one it left.
  std::size_t FireRun(Item* items, std::size_t i, std::size_t count, std::size_t& kept, std::uint64_t limit,
                      std::uint64_t period_bits);
  void Call(Slot& s, std::uint32_t slot);

  std::function<double()> clock_;
  std::vector<Bucket> buckets_;
  std::vector<std::uint32_t> free_buckets_;
  std::vector<std::uint32_t> heap_;  // bucket indexes, earliest first
  std::vector<Held> held_;
  std::vector<std::uint32_t> held_buckets_;  // groups due again within this step
  std::vector<Item> firing_;  // the items of the buckets being fired
  std::vector<Item> merge_;
  std::uint32_t add_cache_ = kNone;
  std::uint32_t step_cache_ = kNone;
  // Slots live in fixed chunks, so a slot stays in place while its callback
  // runs, even when the callback adds timers.
  static constexpr std::uint32_t kChunkBits = 8;
  Slot& SlotAt(std::uint32_t i) { return chunks_[i >> kChunkBits][i & ((1u << kChunkBits) - 1)]; }
  const Slot& SlotAt(std::uint32_t i) const { return chunks_[i >> kChunkBits][i & ((1u << kChunkBits) - 1)]; }
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::uint32_t slot_count_ = 0;
  std::vector<WeakLife> owners_;  // by slot
  std::vector<std::uint32_t> free_;
  std::uint64_t next_seq_ = 1;
  std::uint64_t clears_ = 0;
  std::size_t active_ = 0;
};

}  // namespace engine
