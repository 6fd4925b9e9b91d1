/*
 * Registers the resource layer's component types, and three engine components, under fixed names
 * in the engine's ComponentRegistry. RegisterResourceTypes has to run before anything looks one of
 * these types up by name. Each string is the lookup key, so renaming a class must leave its string
 * alone wherever data still uses it.
 */
#include "host/resource/resource_types.h"

#include "engine/assets/component_registry.h"
#include "host/resource/ab_loader.h"
#include "host/resource/ab_ref_view_mono.h"
#include "host/resource/asset_bundle_manager.h"
#include "host/resource/res_refer.h"
#include "host/resource/scene_object_pool.h"
#include "host/resource/scene_object_refer.h"

namespace ostrel {

void RegisterResourceTypes() {
  engine::ComponentRegistry::Register<AssetBundleManager>("AssetBundleManager");
  engine::ComponentRegistry::Register<ABLoaderView>("ABLoaderView");
  engine::ComponentRegistry::Register<ABRefViewMono>("ABRefViewMono");
  engine::ComponentRegistry::Register<SceneObjectRefer>("SceneObjectRefer");
  engine::ComponentRegistry::Register<AudioClipRefer>("AudioClipRefer");
  engine::ComponentRegistry::Register<AnimationClipRefer>("AnimationClipRefer");
  engine::ComponentRegistry::Register<TextFontRefer>("TextFontRefer");
  engine::ComponentRegistry::Register<ImageRefer>("ImageRefer");
  engine::ComponentRegistry::Register<SpriteRendererRefer>("SpriteRendererRefer");
  // Engine types go in under their bare names, without the namespace, in the same registry as the
  // layer's own.
  engine::ComponentRegistry::Register<engine::SpriteRenderer>("SpriteRenderer");
  engine::ComponentRegistry::Register<engine::AudioSource>("AudioSource");
  engine::ComponentRegistry::Register<engine::Animation>("Animation");
  engine::ComponentRegistry::Register<SceneObjectPoolView>("SceneObjectPoolView");
}

}  // namespace ostrel
