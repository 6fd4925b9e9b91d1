#pragma once
// Callbacks with identity. Two delegates are equal when they bind the same
// member function of the same object, the same free function, or carry the
// same explicit key; that is what removal goes by.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/life.h"

namespace engine {

// The identity of a callback, shared by delegates and tickers: the target
// object and the bytes of what is called on it (a member function pointer, a
// free function's address, or an explicit key). An empty key (a lambda given
// no key) equals nothing, itself included.
class CallableKey {
 public:
  CallableKey() = default;
  template <class K>
  static CallableKey Of(const void* target, const K& k) {
    static_assert(sizeof(K) <= kMaxSize, "key too large");
    static_assert(std::is_trivially_copyable_v<K>, "keys are compared by their bytes");
    CallableKey key;
    key.target_ = target;
    std::memcpy(key.bytes_.data(), &k, sizeof(K));
    key.size_ = static_cast<std::uint8_t>(sizeof(K));
    return key;
  }

  bool empty() const { return size_ == 0; }
  const void* target() const { return target_; }

  friend bool operator==(const CallableKey& a, const CallableKey& b) {
    return a.size_ != 0 && a.target_ == b.target_ && a.size_ == b.size_ &&
           std::memcmp(a.bytes_.data(), b.bytes_.data(), a.size_) == 0;
  }

 private:
  static constexpr std::size_t kMaxSize = 2 * sizeof(void*);
  const void* target_ = nullptr;
  std::array<unsigned char, kMaxSize> bytes_{};
  std::uint8_t size_ = 0;
};

template <class Sig>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
 public:
  Delegate() = default;

  // A free function: its address is its identity.
  Delegate(R (*fn)(Args...)) : fn_(fn), key_(CallableKey::Of(nullptr, fn)) {}  // NOLINT: implicit on purpose

  // A member function on an object. When the object has a life token the
  // delegate is skipped once the object is destroyed.
  template <class T, class M>
  static Delegate Bind(T* target, M method) {
    Delegate d;
    d.fn_ = [target, method](Args... args) -> R { return (target->*method)(std::forward<Args>(args)...); };
    d.key_ = CallableKey::Of(target, method);
    if constexpr (HasLife<T>) {
      d.life_ = target->Life();
      d.has_life_ = true;
    }
    return d;
  }

  // Any callable, identified by an explicit key (and optional target).
  template <class F>
  static Delegate Keyed(const void* key, F&& fn, const void* target = nullptr) {
    Delegate d;
    d.fn_ = std::forward<F>(fn);
    d.key_ = CallableKey::Of(target, key);
    return d;
  }

  // A callable with no identity: it can only be removed by clearing.
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Delegate> && std::is_invocable_r_v<R, F, Args...>)
  Delegate(F&& fn) : fn_(std::forward<F>(fn)) {}  // NOLINT: implicit on purpose

  // Ties the delegate to an object's lifetime without changing its identity.
  Delegate& TiedTo(WeakLife life) {
    life_ = std::move(life);
    has_life_ = true;
    return *this;
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }

  // False once a bound target was destroyed.
  bool IsAlive() const {
    return !has_life_ || !life_.expired();
  }

  const void* target() const { return key_.target(); }
  const CallableKey& key() const { return key_; }

  R operator()(Args... args) const { return fn_(std::forward<Args>(args)...); }

  friend bool operator==(const Delegate& a, const Delegate& b) { return a.key_ == b.key_; }

 private:
  std::function<R(Args...)> fn_;
  CallableKey key_;
  WeakLife life_;
  bool has_life_ = false;
};

namespace detail {
// The event slots whose handler the calling thread is running, so a handler
// that removes itself (or a handler of its own call chain) does not wait for
// itself.
inline std::vector<const void*>& SlotsInCall() {
  thread_local std::vector<const void*> slots;
  return slots;
}
}  // namespace detail

// A multicast event: add and remove by identity, invoke over a snapshot so
// handlers may add or remove handlers, destroyed targets skipped. The handler
// list is copied when it changes, not when the event is raised, so raising it
// does not allocate.
//
// A handler removed (or cleared) is never called once the removal returned:
// not later in a dispatch that is running on this thread, and not on another
// thread, because Remove and Clear wait for calls of that handler in flight
// on other threads. So an object that removes its handler before it dies is
// never called dead, whatever thread raises the event. A handler must not
// wait for a thread that may be removing it.
template <class... Args>
class Event {
 public:
  using Handler = Delegate<void(Args...)>;

  Event() = default;
  // Handlers belong to the object that holds the event: a copy of the holder
  // (an instantiated component) starts with none, and assigning to a holder
  // keeps its own.
  Event(const Event&) noexcept {}
  Event& operator=(const Event&) noexcept { return *this; }

  void Add(Handler h) {
    auto slot = std::make_shared<Slot>(std::move(h));
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<List>(handlers_ ? *handlers_ : List{});
    next->push_back(std::move(slot));
    handlers_ = std::move(next);
    version_.fetch_add(1, std::memory_order_release);
  }
  // Removes the last handler equal to h (as multicast delegates do).
  bool Remove(const Handler& h) {
    std::shared_ptr<Slot> gone;
    {
      std::lock_guard lock(mutex_);
      if (!handlers_) return false;
      for (auto it = handlers_->rbegin(); it != handlers_->rend(); ++it) {
        if ((*it)->handler == h) {
          gone = *it;
          auto next = std::make_shared<List>(*handlers_);
          next->erase(next->begin() + (std::distance(it, handlers_->rend()) - 1));
          handlers_ = std::move(next);
          version_.fetch_add(1, std::memory_order_release);
          break;
        }
      }
    }
    if (!gone) return false;
    End(*gone);
    return true;
  }
  bool Contains(const Handler& h) const {
    auto list = Snapshot();
    if (!list) return false;
    for (const auto& x : *list)
      if (x->handler == h) return true;
    return false;
  }
  void Clear() {
    std::shared_ptr<const List> gone;
    {
      std::lock_guard lock(mutex_);
      gone.swap(handlers_);
      version_.fetch_add(1, std::memory_order_release);
    }
    if (gone)
      for (const auto& slot : *gone) End(*slot);
  }
  std::size_t size() const {
    auto list = Snapshot();
    return list ? list->size() : 0;
  }
  bool empty() const { return size() == 0; }

  Event& operator+=(Handler h) { Add(std::move(h)); return *this; }
  Event& operator-=(const Handler& h) { Remove(h); return *this; }

  // Handlers that throw propagate to the caller; dispatchers that must go on
  // catch around Invoke or use InvokeEach.
  void Invoke(Args... args) const {
    auto list = Snapshot();
    if (!list) return;
    for (const auto& slot : *list) Call(*slot, args...);
  }
  void operator()(Args... args) const { Invoke(args...); }

  // Runs every handler; on_error(exception_ptr) is called for each that throws.
  template <class OnError>
  void InvokeEach(OnError&& on_error, Args... args) const {
    auto list = Snapshot();
    if (!list) return;
    for (const auto& slot : *list) {
      try {
        Call(*slot, args...);
      } catch (...) {
        on_error(std::current_exception());
      }
    }
  }

 private:
  struct Slot {
    explicit Slot(Handler h) : handler(std::move(h)) {}
    Handler handler;
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};  // threads inside the handler now
  };
  using List = std::vector<std::shared_ptr<Slot>>;

  // Marks the slot removed, then waits until no other thread is inside it.
  static void End(Slot& slot) {
    slot.removed.store(true);
    int mine = 0;
    for (const void* s : detail::SlotsInCall()) mine += s == &slot;
    for (int c = slot.calls.load(); c > mine; c = slot.calls.load()) slot.calls.wait(c);
  }

  static void Call(Slot& slot, Args&... args) {
    if (slot.removed.load() || !slot.handler.IsAlive()) return;
    slot.calls.fetch_add(1);
    struct Leave {
      Slot& slot;
      ~Leave() {
        detail::SlotsInCall().pop_back();
        slot.calls.fetch_sub(1);
        if (slot.removed.load()) slot.calls.notify_all();
      }
    };
    detail::SlotsInCall().push_back(&slot);
    Leave leave{slot};
    // Checked again after entering: a removal that returned before this point
    // saw no call in flight and must not be followed by one.
    if (slot.removed.load()) return;
    slot.handler(args...);
  }

  std::shared_ptr<const List> Snapshot() const {
    std::lock_guard lock(mutex_);
    return handlers_;
  }

 public:
  // Raises the event many times in a row (a batch of received messages): the
  // handler list is taken, and its handlers entered, once for the batch and
  // again only when the list changed, so a raise takes no lock and no atomic
  // write. Same rules as InvokeEach otherwise, except that a Remove on
  // another thread waits for the batch's end: during a batch a handler must
  // not wait for a thread that may be removing any handler of this event.
  // One thread; lives on the stack for the batch.
  class Raiser {
   public:
    explicit Raiser(const Event& event) : event_(event) {}
    ~Raiser() { Leave(); }
    Raiser(const Raiser&) = delete;
    Raiser& operator=(const Raiser&) = delete;

    template <class OnError>
    void InvokeEach(OnError&& on_error, Args... args) {
      const std::uint64_t v = event_.version_.load(std::memory_order_acquire);
      if (!taken_ || v != version_) {
        Leave();
        version_ = v;
        list_ = event_.Snapshot();
        taken_ = true;
        if (list_)
          for (const auto& slot : *list_) {
            slot->calls.fetch_add(1);
            detail::SlotsInCall().push_back(slot.get());
          }
      }
      if (!list_) return;
      for (const auto& slot : *list_) {
        // Checked on every raise: a removal that returned is never followed
        // by a call, the batch's entry makes removals on other threads wait.
        if (slot->removed.load(std::memory_order_relaxed) || !slot->handler.IsAlive()) continue;
        try {
          slot->handler(args...);
        } catch (...) {
          on_error(std::current_exception());
        }
      }
    }

   private:
    void Leave() {
      if (!list_) return;
      auto& in_call = detail::SlotsInCall();
      for (auto it = list_->rbegin(); it != list_->rend(); ++it) {
        in_call.pop_back();
        (*it)->calls.fetch_sub(1);
        if ((*it)->removed.load()) (*it)->calls.notify_all();
      }
      list_.reset();
    }

    const Event& event_;
    std::shared_ptr<const List> list_;
    std::uint64_t version_ = 0;
    bool taken_ = false;
  };

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const List> handlers_;
  std::atomic<std::uint64_t> version_{0};  // counts changes of handlers_
};

}  // namespace engine
