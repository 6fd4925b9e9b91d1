#include "host/resource/resource_action_progress.h"

namespace ostrel {

ResourceActionProgress::ResourceActionProgress(std::shared_ptr<engine::ResourceRequest> request)
    : request_(std::move(request)) {
  if (request_)
    request_->completed.Add(engine::AsyncOperation::Handler::Keyed(this,
                                                                   [this](engine::AsyncOperation&) {
                                                                     complete_task_ = 1;
                                                                     completed_.Fire(this);
                                                                   })
                                .TiedTo(life_));
}

std::shared_ptr<engine::Object> ResourceActionProgress::asset() const {
  return request_ && request_->isDone() ? request_->asset() : nullptr;
}

}  // namespace ostrel
