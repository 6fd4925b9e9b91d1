/*
 * Builds the NullReferenceError for a dead Ref, with separate messages for a handle that once had
 * an object and one that was never set.
 */
#include "engine/core/ref.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace engine::detail {

void ThrowDeadRef(const std::type_info& type, bool wasSet) {
  int status = 0;
  // The demangled name is allocated with malloc, hence std::free; if demangling fails, the raw
  // type name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                               std::free);
  std::string type_name = (status == 0 && name) ? name.get() : type.name();
  if (wasSet)
    throw NullReferenceError("The object of type '" + type_name +
                             "' has been destroyed but you are still trying to access it.");
  throw NullReferenceError("Object reference of type '" + type_name + "' not set to an instance of an object.");
}

}  // namespace engine::detail
