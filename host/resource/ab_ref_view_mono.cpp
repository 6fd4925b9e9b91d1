#include "host/resource/ab_ref_view_mono.h"

#include "host/core/instances.h"

namespace ostrel {

void ABRefViewMono::Start() { manager_ = &ABRefManager::instance(); }

const std::vector<ABRefInfo*>& ABRefViewMono::refInfos() const {
  static const std::vector<ABRefInfo*> kNone;
  // A process reset drops the manager; never read a list it took with it.
  if (!manager_ || InstanceSlot<ABRefManager>::Peek() != manager_) return kNone;
  return manager_->GetAllABRefInfo();
}

}  // namespace ostrel
