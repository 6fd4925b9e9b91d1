/*
 * Gives out a request's asset only once that request is done.
 */
#include "host/resource/resource_action_progress.h"

namespace ostrel {

std::shared_ptr<engine::Object> ResourceActionProgress::asset() const {
  return request_ && request_->isDone() ? request_->asset() : nullptr;
}

}  // namespace ostrel
