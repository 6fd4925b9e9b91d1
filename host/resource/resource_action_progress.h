#pragma once
// The load handle of one built-in resource request.
#include <memory>

#include "engine/assets/resources.h"
#include "host/resource/async_operation_progress.h"

namespace ostrel {

class ResourceActionProgress : public RequestLoadProgress<engine::ResourceRequest> {
 public:
  using RequestLoadProgress::RequestLoadProgress;
  // Valid once done.
  std::shared_ptr<engine::Object> asset() const override;
  // Always null: a resource request loads one asset.
  const Assets* allAssets() const override { return nullptr; }
};

}  // namespace ostrel
