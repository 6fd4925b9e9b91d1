#pragma once
// A per-frame callback with identity: two tickers are equal when they call
// the same method on the same target (the same free function, or carry the
// same key): the same CallableKey a delegate has. Compact, so the tick manager's pass over many tickers stays
// close to a plain loop of calls.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/base/delegate.h"
#include "engine/base/life.h"

namespace ostrel {

class Ticker {
 public:
  Ticker() = default;
  Ticker(void (*fn)()) : thunk_(fn ? &CallFree : nullptr), key_(engine::CallableKey::Of(nullptr, fn)) {  // NOLINT
    StorePayload(fn);
  }

  // A method on an object. When the object has a life token the ticker is
  // skipped once the object is destroyed.
  template <class T, class M>
    requires std::is_member_function_pointer_v<M>
  static Ticker Bind(T* target, M method) {
    Ticker t;
    t.thunk_ = &CallMember<T, M>;
    t.target_ = const_cast<void*>(static_cast<const void*>(target));
    t.key_ = engine::CallableKey::Of(target, method);
    t.StorePayload(method);
    if constexpr (engine::HasLife<T>) t.TiedTo(target->Life());
    return t;
  }

  // The same, with the method fixed at compile time: one indirect call less
  // per tick. Equal to Bind(target, Method).
  template <auto Method, class T>
    requires std::is_member_function_pointer_v<decltype(Method)>
  static Ticker Of(T* target) {
    Ticker t;
    t.thunk_ = [](void* p, const unsigned char*) { (static_cast<T*>(p)->*Method)(); };
    t.target_ = const_cast<void*>(static_cast<const void*>(target));
    t.key_ = engine::CallableKey::Of(target, Method);
    if constexpr (engine::HasLife<T>) t.TiedTo(target->Life());
    return t;
  }

  // Any callable, identified by an explicit key (and optional target).
  template <class F>
  static Ticker Keyed(const void* key, F&& fn, const void* target = nullptr) {
    Ticker t;
    t.fn_ = std::make_shared<const std::function<void()>>(std::forward<F>(fn));
    t.thunk_ = &CallKeyed;
    t.target_ = const_cast<void*>(target);
    t.key_ = engine::CallableKey::Of(target, key);
    t.StorePayload(t.fn_.get());
    return t;
  }

  // Skipped once `life` expired; identity unchanged.
  Ticker& TiedTo(engine::WeakLife life) {
    life_ = std::move(life);
    has_life_ = true;
    return *this;
  }

  explicit operator bool() const { return thunk_ != nullptr; }
  bool IsAlive() const { return !has_life_ || !life_.expired(); }
  const void* target() const { return target_; }
  void operator()() const { thunk_(target_, payload_.data()); }

  // What one call needs, for dispatchers that keep calls in a dense array.
  using Thunk = void (*)(void* target, const unsigned char* payload);
  struct Call {
    Thunk thunk;
    void* target;
    std::array<unsigned char, 2 * sizeof(void*)> payload;
    bool hasLife;
    void operator()() const { thunk(target, payload.data()); }
  };
  Call call() const { return Call{thunk_, target_, payload_, has_life_}; }

  friend bool operator==(const Ticker& a, const Ticker& b) { return a.key_ == b.key_; }

 private:
  template <class P>
  void StorePayload(const P& p) {
    static_assert(sizeof(P) <= sizeof(payload_), "payload too large");
    std::memcpy(payload_.data(), &p, sizeof(P));
  }
  template <class T, class M>
  static void CallMember(void* target, const unsigned char* payload) {
    M m;
    std::memcpy(&m, payload, sizeof(M));
    (static_cast<T*>(target)->*m)();
  }
  static void CallFree(void*, const unsigned char* payload) {
    void (*fn)();
    std::memcpy(&fn, payload, sizeof(fn));
    fn();
  }
  static void CallKeyed(void*, const unsigned char* payload) {
    const std::function<void()>* fn;
    std::memcpy(&fn, payload, sizeof(fn));
    (*fn)();
  }

  Thunk thunk_ = nullptr;
  void* target_ = nullptr;
  std::array<unsigned char, 2 * sizeof(void*)> payload_{};
  engine::CallableKey key_;
  bool has_life_ = false;
  engine::WeakLife life_;
  std::shared_ptr<const std::function<void()>> fn_;
};

}  // namespace ostrel
