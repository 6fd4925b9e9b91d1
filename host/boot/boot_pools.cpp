// The pool root of start-up goes to the scene-object pools.
#include "engine/core/transform.h"
#include "host/boot/boot_services.h"
#include "host/resource/scene_object_pool.h"

namespace gameplay {

namespace {
class PoolsService : public IBootPools {
 public:
  void SetPoolRoot(engine::Transform* root) override { ostrel::PoolManager::set_pool_root(root); }
};
}  // namespace

void InstallPools() { BootServices::instance().pools = std::make_shared<PoolsService>(); }

}  // namespace gameplay
