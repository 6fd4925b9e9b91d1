#pragma once
// One registry for every process-wide instance, so a test can drop them all
// and start from a clean process state. A slot reports itself when it fills;
// ResetAll empties the live slots, newest first (the slots are
// engine::ProcessReset's; its ResetAll also resets the engine's registries
// and settings, which is what the test fixture runs).
#include <cstddef>
#include <memory>
#include <typeinfo>
#include <utility>

namespace ostrel {

class Instances {
 public:
  using ResetFn = void (*)();

  // Records that the slot identified by key holds an instance now. Calling it
  // again for a live slot only moves it to the newest position.
  static void Track(const void* key, ResetFn reset);
  // Forgets a slot that emptied itself.
  static void Untrack(const void* key);
  // Empties every live slot, newest first. A reset that fills another slot
  // (say from a destructor) is handled in the same call.
  static void ResetAll();
  static std::size_t LiveCount();
};

// A lazily created instance of T that ResetAll drops. Main thread only.
template <class T>
class InstanceSlot {
 public:
  template <class... A>
  static T& Get(A&&... args) {
    if (!ptr_) {
      if (creating_) throw_recursive();
      creating_ = true;
      try {
        ptr_ = std::make_unique<T>(std::forward<A>(args)...);
      } catch (...) {
        creating_ = false;
        throw;
      }
      creating_ = false;
      Instances::Track(&ptr_, &Reset);
    }
    return *ptr_;
  }
  static T* Peek() { return ptr_.get(); }
  static void Reset() {
    Instances::Untrack(&ptr_);
    auto old = std::move(ptr_);  // a destructor that asks for the instance gets a fresh one
    old.reset();
  }

 private:
  [[noreturn]] static void throw_recursive();
  inline static std::unique_ptr<T> ptr_;
  inline static bool creating_ = false;
};

[[noreturn]] void ThrowRecursiveInstance(const char* type_name);

template <class T>
void InstanceSlot<T>::throw_recursive() {
  ThrowRecursiveInstance(typeid(T).name());
}

}  // namespace ostrel
