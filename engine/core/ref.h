#pragma once
// Weak handle to an engine object. Compares equal to nullptr once the object
// was destroyed; dereferencing a dead handle throws NullReferenceError.
#include <cstddef>
#include <type_traits>
#include <typeinfo>

#include "engine/base/errors.h"
#include "engine/base/life.h"

namespace engine {

namespace detail {
[[noreturn]] void ThrowDeadRef(const std::type_info& type, bool wasSet);
}

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: implicit on purpose
  Ref(T* obj) : ptr_(obj) {  // NOLINT: implicit on purpose
    if (obj) life_ = obj->Life();
  }
  template <class U>
    requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
  Ref(const Ref<U>& other) : ptr_(other.ptr_), life_(other.life_) {}  // NOLINT

  // The object, or nullptr once it was destroyed.
  T* get() const { return (ptr_ && !life_.expired()) ? ptr_ : nullptr; }
  T* operator->() const {
    T* p = get();
    if (!p) detail::ThrowDeadRef(typeid(T), ptr_ != nullptr);
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }

  // A handle of another type to the same object, null when it is not a U.
  template <class U>
  Ref<U> As() const {
    Ref<U> r;
    if (T* p = get()) {
      if (U* u = dynamic_cast<U*>(p)) {
        r.ptr_ = u;
        r.life_ = life_;
      }
    }
    return r;
  }

  void reset() {
    ptr_ = nullptr;
    life_.reset();
  }

  // Two handles are equal when they reach the same live object; every dead
  // handle equals null.
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  template <class U>
  friend class Ref;
  T* ptr_ = nullptr;
  WeakLife life_;
};

}  // namespace engine
