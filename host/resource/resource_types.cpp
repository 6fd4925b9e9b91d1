#include "host/resource/resource_types.h"

#include "engine/assets/component_registry.h"
#include "host/resource/ab_loader.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/scene_object_refer.h"

namespace ostrel {

void RegisterResourceTypes() {
  engine::ComponentRegistry::Register<AssetBundleManager>("AssetBundleManager");
  engine::ComponentRegistry::Register<ABLoaderView>("ABLoaderView");
  engine::ComponentRegistry::Register<SceneObjectRefer>("SceneObjectRefer");
}

}  // namespace ostrel
