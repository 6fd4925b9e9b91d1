// What scripts see of the resource layer: the resource manager, the load
// handles, the holds, and the reference components.
#include "host/resource/asset_refer.h"
#include "host/resource/res_refer.h"
#include "host/resource/resource_manager.h"
#include "lua/lua.h"

OSTREL_SCRIPT_CLASSES(resource_classes) {
  using namespace ostrel;
  using lua::Class;
  using engine::GameObject;
  using engine::Transform;
  Class<IActionProgress>("ostrel", "IActionProgress")
      .Property("isDone", &IActionProgress::isDone)
      .Property("progress", &IActionProgress::progress)
      .Property("totalTask", &IActionProgress::totalTask)
      .Property("completeTask", &IActionProgress::completeTask);
  Class<IAssetLoadProgress>("ostrel", "IAssetLoadProgress")
      .Base<IActionProgress>()
      .Property("asset", &IAssetLoadProgress::asset);

  Class<ABRefManager>("ostrel", "ABRefManager")
      .StaticProperty("instance", [] { return &ABRefManager::instance(); })
      .Method("AddABRef", &ABRefManager::AddABRef)
      .Method("AddABAssetRef", &ABRefManager::AddABAssetRef)
      .Method("DecABRef", &ABRefManager::DecABRef)
      .Method("DecAssetRef", &ABRefManager::DecAssetRef);

  using RM = ResourceManager;
  Class<RM>("ostrel", "ResourceManager")
      .StaticProperty("instance", [] { return &RM::instance(); })
      .Property("isAutoUnloadUnused", &RM::isAutoUnloadUnused, &RM::set_isAutoUnloadUnused)
      .Property("autoUnloadUnusedSec", &RM::autoUnloadUnusedSec, &RM::set_autoUnloadUnusedSec)
      .Method("GetRefManager", [](RM& rm) { return &rm.GetRefManager(); })
      .Method("LoadABAsync", &RM::LoadABAsync)
      .Method("LoadAssetAsync",
              [](RM& rm, std::string ab, std::string prefab) { return rm.LoadAssetAsync(ab, prefab); })
      .Method("LoadAssetAsync",
              [](RM& rm, std::string ab, std::string prefab, std::string type) {
                return rm.LoadAssetAsync(ab, prefab, engine::AssetType::FromName(type));
              })
      .Method("LoadObjectAsync", &RM::LoadObjectAsync)
      .Method("LoadSpriteAsync", &RM::LoadSpriteAsync)
      .Method("LoadTextAsync", &RM::LoadTextAsync)
      .Method("LoadMaterialAsync", &RM::LoadMaterialAsync)
      .Method("LoadAudioClipAsync", &RM::LoadAudioClipAsync)
      .Method("LoadAnimationClipAsync", &RM::LoadAnimationClipAsync)
      .Method("LoadFontAsync", &RM::LoadFontAsync)
      .Method("LoadAtlasSpriteAsync", &RM::LoadAtlasSpriteAsync)
      .Method("InstantiateAsync", &RM::InstantiateAsync)
      .Method("LoadAsset", [](RM& rm, std::string ab, std::string prefab) { return rm.LoadAsset(ab, prefab); })
      .Method("LoadTextAsset", &RM::LoadTextAsset)
      .Method("LoadSprite", [](RM& rm, std::string ab, std::string sprite) { return rm.LoadSprite(ab, sprite); })
      .Method("LoadSprite", [](RM& rm, std::string ab, std::string atlas, std::string sprite) {
        return rm.LoadSprite(ab, atlas, sprite);
      })
      .Method("Instantiate", [](RM& rm, std::string ab, std::string prefab) { return rm.Instantiate(ab, prefab); })
      .Method("Instantiate", [](RM& rm, std::string ab, std::string prefab, Transform* parent) {
        return rm.Instantiate(ab, prefab, parent);
      })
      .Method("GetAudioClip", &RM::GetAudioClip)
      .Method("GetAnimationClip", &RM::GetAnimationClip)
      .Method("UnloadAB", &RM::UnloadAB)
      .Method("UnloadUnusedAsset", &RM::UnloadUnusedAsset)
      .Static("Identify", &RM::Identify);

  Class<AssetRefer>("ostrel", "AssetRefer")
      .Constructor<>()
      .Method("Bind", [](AssetRefer& r, std::string ab) { r.Bind(ab); })
      .Method("Bind", [](AssetRefer& r, std::string ab, std::string asset) { r.Bind(ab, asset); })
      .Method("IsBind", &AssetRefer::IsBind)
      .Method("Clean", &AssetRefer::Clean);

  Class<SpriteRefer>("ostrel", "SpriteRefer")
      .Base<engine::Component>()
      .Method("SetSprite", &SpriteRefer::SetSprite)
      .Method("SetSpriteAsync", [](SpriteRefer& r, std::string ab, std::string atlas, std::string sprite) {
        r.SetSpriteAsync(ab, atlas, sprite);
      })
      .Method("SetSpriteAsync", &SpriteRefer::SetSpriteAsync)
      .Method("SetUnAtlasSprite", &SpriteRefer::SetUnAtlasSprite)
      .Method("SetUnAtlasSpriteAsync", [](SpriteRefer& r, std::string ab, std::string sprite) {
        r.SetUnAtlasSpriteAsync(ab, sprite);
      })
      .Method("SetUnAtlasSpriteAsync", &SpriteRefer::SetUnAtlasSpriteAsync)
      .Property("sprite", &SpriteRefer::sprite);
  Class<ImageRefer>("ostrel", "ImageRefer").Base<SpriteRefer>().Property("image", &ImageRefer::image);
  Class<SpriteRendererRefer>("ostrel", "SpriteRendererRefer")
      .Base<SpriteRefer>()
      .Property("spriteRenderer", &SpriteRendererRefer::spriteRenderer);
}
