#pragma once
// Base of services that exist once and are created on first use.
#include "host/core/instances.h"

namespace ostrel {

template <class T>
class Singleton {
 public:
  // Created with T's parameterless constructor on first use. If it throws, the
  // error reaches the caller and the next access tries again.
  static T& instance() { return InstanceSlot<T>::Get(); }
  static bool HasInstance() { return InstanceSlot<T>::Peek() != nullptr; }

 protected:
  Singleton() = default;
  ~Singleton() = default;
};

}  // namespace ostrel
