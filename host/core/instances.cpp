/*
 * Passes the registry's calls on to engine::ProcessReset and holds no list itself, so the count
 * and reset order are the ones kept there.
 */
#include "host/core/instances.h"

#include <string>

#include "engine/base/errors.h"
#include "engine/base/process_reset.h"

namespace ostrel {

void Instances::Track(const void* key, ResetFn reset) { engine::ProcessReset::Track(key, reset); }
void Instances::Untrack(const void* key) { engine::ProcessReset::Untrack(key); }
void Instances::ResetAll() { engine::ProcessReset::ResetSlots(); }
std::size_t Instances::LiveCount() { return engine::ProcessReset::LiveCount(); }

// typeid supplies type_name, so the text may show a mangled name.
void ThrowRecursiveInstance(const char* type_name) {
  throw engine::InvalidOperationError(std::string("instance of ") + type_name +
                                      " requested while it is being created");
}

}  // namespace ostrel
