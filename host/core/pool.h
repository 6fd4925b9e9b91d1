#pragma once
// Pools of idle objects for reuse: an optional cap on the idle objects and an
// optional idle expiry spread over ticks under a wall-clock budget.
//
// T is a nullable handle: a raw pointer, a std::shared_ptr or an engine::Ref.
// The pool knows every object it handed out or holds (by address), so a
// foreign object, a double return and a return after Clear never move the
// counts. Once warm, a Get/Recycle cycle allocates nothing and hashes once
// (the return's lookup): an object's entry names the slot it was last stored
// in, and it is idle only while that slot still holds it, so taking touches
// no entry. The first full and first empty slots are tracked, so neither
// taking nor storing scans from the start. Main thread only.
#include <boost/unordered/unordered_flat_map.hpp>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "engine/core/ref.h"
#include "host/core/log_system.h"
#include "host/core/subject.h"

namespace ostrel {

// Raised by Recycle for an object that is already idle in the pool.
class PoolError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {};

template <class T>
struct PoolTraits {
  static const void* Key(const T& t) {
    if constexpr (std::is_pointer_v<T>) return t;
    else return t.get();
  }
  static T Make() {
    if constexpr (IsSharedPtr<T>::value) {
      if constexpr (std::is_default_constructible_v<typename T::element_type> &&
                    !std::is_abstract_v<typename T::element_type>)
        return std::make_shared<typename T::element_type>();
      else return T{};
    }
    else return T{};
  }
};

template <class T>
class Pool : public Subject {
 public:
  struct PoolItem {
    T obj{};
    const void* key = nullptr;
    float lifeTime = 0;
    bool hasItem = false;
  };

  explicit Pool(int cap = 0) : cap_(cap > 0 ? cap : 0) {
    if (cap_ > 0) pool_.reserve(static_cast<std::size_t>(cap_));
  }
  ~Pool() override = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // An idle object, or null; no hook runs.
  virtual T Get() {
    T obj = Take();
    return obj;
  }
  // An idle object after OnGet, or a new one from OnCreate. A creation that
  // answers null (a missing template) is not counted as handed out.
  virtual T GetOrCreate() {
    T obj = Take();
    if (PoolTraits<T>::Key(obj)) {
      OnGet(obj);
      return obj;
    }
    ++active_count_;  // counted before the hook, so observers see it
    obj = OnCreate();
    if (const void* k = PoolTraits<T>::Key(obj)) {
      known_.insert_or_assign(k, kNoSlot);
    } else {
      --active_count_;
    }
    return obj;
  }
  // From the last element to the first.
  virtual void Recycle(const std::vector<T>& list) {
    for (std::size_t i = list.size(); i-- > 0;) Recycle(list[i]);
  }
  // Inlined where the pool's type is known: the cycle's cost is mostly call overhead otherwise.
  [[gnu::always_inline]] virtual void Recycle(T obj) {
    const void* k = PoolTraits<T>::Key(obj);
    if (!k) return;
    auto it = known_.find(k);
    if (it == known_.end()) return DestroyForeign(obj);
    if (Idle(it->second, k)) ThrowRecycled();
    if (active_count_ > 0) --active_count_;
    const std::uint32_t slot = CanTakeReturns() ? Store(obj, k) : kNoSlot;
    if (slot != kNoSlot) {
      it->second = slot;
      OnRecycle(obj);
    } else {
      DestroyReturned(it, obj);
    }
  }
  // Fills the pool in advance: false for null, a full pool or an object the
  // pool already knows as handed out; an object already idle raises.
  bool Add(T obj) {
    const void* k = PoolTraits<T>::Key(obj);
    if (!k) return false;
    auto it = known_.find(k);
    if (it != known_.end()) {
      if (Idle(it->second, k)) throw PoolError("obj already recycled.");
      return false;
    }
    const std::uint32_t slot = Store(obj, k);
    if (slot == kNoSlot) return false;
    known_.emplace(k, slot);
    return true;
  }
  // Destroys every idle object. Objects still handed out stay counted; when
  // they come back they are pooled again (or destroyed by a pool that cannot
  // take returns any more).
  virtual void Clear() {
    for (auto& item : pool_) {
      if (!item.hasItem) continue;
      Forget(item.key);
      T obj = std::move(item.obj);
      item = PoolItem{};
      OnDestroy(obj);
    }
    pool_.clear();
    count_ = 0;
    first_free_ = 0;
    first_full_ = 0;
    cursor_ = 0;
    OnClear();
  }
  // Idle expiry: every idle object ages by dt; expiry checks run from where
  // the last tick's checks stopped, until the budget is spent.
  virtual void Tick(float dt) {
    if (!is_auto_release_ || count_ == 0) return;
    for (auto& item : pool_)
      if (item.hasItem) item.lifeTime += dt;
    const double start = now_();
    const std::size_t n = pool_.size();
    for (std::size_t step = 0; step < n && count_ > 0; ++step) {
      std::size_t i = cursor_ < n ? cursor_ : 0;
      cursor_ = i + 1;
      PoolItem& item = pool_[i];
      if (!item.hasItem) continue;
      if (item.lifeTime >= auto_release_life_time_sec_) {
        T obj = std::move(item.obj);
        Forget(item.key);
        item = PoolItem{};
        --count_;
        if (i < first_free_) first_free_ = i;
        OnDestroy(obj);
      }
      if (is_release_limit_time_ && now_() - start >= release_max_sec_per_tick_) break;
    }
  }

  float autoReleaseLifeTimeSec() const { return auto_release_life_time_sec_; }
  void set_autoReleaseLifeTimeSec(float sec) {
    auto_release_life_time_sec_ = sec;
    is_auto_release_ = sec > 0;
  }
  float releaseMaxSecPerTick() const { return release_max_sec_per_tick_; }
  void set_releaseMaxSecPerTick(float sec) {
    release_max_sec_per_tick_ = sec;
    is_release_limit_time_ = sec > 0;
  }
  int cap() const { return cap_; }
  int count() const { return count_; }
  int activeCount() const { return active_count_; }
  const std::vector<PoolItem>& slots() const { return pool_; }
  // The stopwatch that bounds expiry work, in seconds (tests inject one).
  void set_stopwatch(std::function<double()> now) { now_ = now ? std::move(now) : &SteadySeconds; }

 protected:
  virtual T OnCreate() { return PoolTraits<T>::Make(); }
  virtual void OnGet(const T& obj) { (void)obj; }
  virtual void OnRecycle(const T& obj) { (void)obj; }
  virtual void OnDestroy(const T& obj) { (void)obj; }
  virtual void OnClear() {}
  // False once the pool can no longer hold idle objects (a scene-object pool
  // whose root is gone): returns are destroyed.
  virtual bool CanTakeReturns() const { return true; }
  // Forgets an object handed out (it was destroyed while in use).
  void ForgetActive(const T& obj) {
    if (Forget(PoolTraits<T>::Key(obj)) && active_count_ > 0) --active_count_;
  }

 private:
  static double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  using Known = boost::unordered_flat_map<const void*, std::uint32_t>;
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;
  // Only a weak handle (engine::Ref) can see its object die while idle.
  static constexpr bool kWeak = !std::is_pointer_v<T> && !IsSharedPtr<T>::value;

  // The rare ends of Recycle, out of line so the common path stays small
  // enough to inline.
  [[gnu::noinline, gnu::cold]] void DestroyForeign(const T& obj) {
    // Never handed out by this pool (or handed out before a Clear that
    // destroyed it): destroyed, the counts stay.
    LogSystem::Warn("pool: an object it did not hand out is destroyed instead of pooled");
    OnDestroy(obj);
  }
  [[gnu::noinline, gnu::cold]] void DestroyReturned(typename Known::iterator it, const T& obj) {
    Forget(it);
    OnDestroy(obj);
  }
  [[noreturn, gnu::noinline, gnu::cold]] static void ThrowRecycled() { throw PoolError("obj already recycled."); }

  bool Full() const { return cap_ > 0 && count_ >= cap_; }
  // Whether the object at address k, last stored in slot, is still there.
  bool Idle(std::uint32_t slot, const void* k) const {
    return slot < pool_.size() && pool_[slot].hasItem && pool_[slot].key == k;
  }
  void Forget(typename Known::iterator it) { known_.erase(it); }
  bool Forget(const void* k) { return known_.erase(k) > 0; }

  // The first full slot (none lies below first_full_); slots whose object
  // died meanwhile are emptied on the way.
  T Take() {
    while (count_ > 0) {
      std::size_t i = first_full_;
      while (!pool_[i].hasItem) ++i;
      PoolItem& item = pool_[i];
      T obj = std::move(item.obj);
      if constexpr (!std::is_pointer_v<T>) item.obj = T{};  // a weak handle keeps its address when moved
      const void* k = item.key;
      item.hasItem = false;  // key and lifeTime are rewritten by the next Store
      --count_;
      first_full_ = i + 1;
      if (i < first_free_) first_free_ = i;
      if (kWeak && PoolTraits<T>::Key(obj) != k) {  // destroyed while idle
        Forget(k);
        continue;
      }
      ++active_count_;
      return obj;
    }
    return T{};
  }
  // Into the first empty slot: its index, or kNoSlot when the pool is full.
  std::uint32_t Store(const T& obj, const void* k) {
    if (Full()) return kNoSlot;
    std::size_t i = first_free_;
    while (i < pool_.size() && pool_[i].hasItem) ++i;
    if (i == pool_.size()) pool_.emplace_back();
    PoolItem& item = pool_[i];
    item.obj = obj;
    item.key = k;
    item.hasItem = true;
    item.lifeTime = 0;
    ++count_;
    first_free_ = i + 1;
    if (i < first_full_) first_full_ = i;
    return static_cast<std::uint32_t>(i);
  }

  int active_count_ = 0;
  int cap_ = 0;
  int count_ = 0;
  std::vector<PoolItem> pool_;
  // Every object handed out or idle, with the slot it was last stored in
  // (kNoSlot if never); Idle tells whether it is still there.
  Known known_;
  std::size_t first_free_ = 0;  // no empty slot below it
  std::size_t first_full_ = 0;  // no full slot below it
  std::size_t cursor_ = 0;      // where the next expiry check starts
  std::function<double()> now_ = &SteadySeconds;
  float auto_release_life_time_sec_ = 0;
  bool is_auto_release_ = false;
  float release_max_sec_per_tick_ = 0;
  bool is_release_limit_time_ = false;
};

// Objects that tick while in use and hand themselves back by clearing isUsing.
class IPoolObject {
 public:
  virtual ~IPoolObject() = default;
  virtual bool isUsing() const = 0;
  virtual void set_isUsing(bool using_) = 0;
  virtual void Tick(float dt) = 0;
  virtual void OnRecycle() = 0;
  virtual void OnDestroy() = 0;
};

class PoolObject : public IPoolObject {
 public:
  bool isUsing() const override { return is_using_; }
  void set_isUsing(bool using_) override { is_using_ = using_; }
  void Tick(float dt) override { (void)dt; }
  void OnRecycle() override {}
  void OnDestroy() override {}

 private:
  bool is_using_ = false;
};

// A pool of shared IPoolObjects; the objects in use are ticked by the pool.
template <class U>
  requires std::is_base_of_v<IPoolObject, U>
class ObjectPool : public Pool<std::shared_ptr<U>> {
  using Base = Pool<std::shared_ptr<U>>;

 public:
  using Base::Base;
  // During a tick it may hold nulls where objects left.
  const std::vector<std::shared_ptr<U>>& activeList() const { return active_list_; }

  // Expiry first; then every object in use, from the last to the first, is
  // ticked and recycled once it cleared isUsing. While the pool ticks, an
  // object leaving the list leaves a hole (null) that is swept once after the
  // loop, so a tick that recycles many objects stays linear; objects added by
  // a tick go to the end and are ticked from the next tick on.
  void Tick(float dt) override {
    Base::Tick(dt);
    ++ticking_;
    for (std::size_t i = active_list_.size(); i-- > 0;) {
      if (i >= active_list_.size()) continue;  // cleared by a tick
      std::shared_ptr<U> obj = active_list_[i];
      if (!obj) continue;
      obj->Tick(dt);
      if (!obj->isUsing() && i < active_list_.size() && active_list_[i] == obj) {
        hint_ = i;
        Base::Recycle(obj);
      }
    }
    if (--ticking_ == 0 && holes_) {
      std::erase(active_list_, nullptr);
      holes_ = 0;
    }
  }

 protected:
  std::shared_ptr<U> OnCreate() override {
    auto obj = std::make_shared<U>();
    obj->set_isUsing(true);
    active_list_.push_back(obj);
    return obj;
  }
  void OnGet(const std::shared_ptr<U>& obj) override {
    obj->set_isUsing(true);
    active_list_.push_back(obj);
  }
  void OnRecycle(const std::shared_ptr<U>& obj) override {
    obj->set_isUsing(false);
    obj->OnRecycle();
    Remove(obj);
  }
  void OnDestroy(const std::shared_ptr<U>& obj) override {
    obj->OnDestroy();
    Remove(obj);
  }
  // The objects in use are destroyed too, and no longer counted.
  void OnClear() override {
    while (!active_list_.empty()) {
      std::shared_ptr<U> obj = active_list_.back();
      active_list_.pop_back();
      if (!obj) continue;  // a hole left during a tick
      this->ForgetActive(obj);
      obj->OnDestroy();
    }
    holes_ = 0;
  }

 private:
  void Remove(const std::shared_ptr<U>& obj) {
    auto it = hint_ < active_list_.size() && active_list_[hint_] == obj
                  ? active_list_.begin() + static_cast<std::ptrdiff_t>(hint_)
                  : std::find(active_list_.begin(), active_list_.end(), obj);
    hint_ = static_cast<std::size_t>(-1);
    if (it == active_list_.end()) return;
    if (ticking_) {
      it->reset();
      ++holes_;
    } else {
      active_list_.erase(it);
    }
  }
  std::vector<std::shared_ptr<U>> active_list_;
  std::size_t hint_ = static_cast<std::size_t>(-1);  // where the object being recycled sits
  std::size_t holes_ = 0;
  int ticking_ = 0;
};

}  // namespace ostrel
