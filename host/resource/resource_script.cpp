// What scripts see of the resource layer: the resource manager, its loaders,
// the load handles, the holds, the version record and the reference
// components.
#include "engine/base/errors.h"
#include <optional>
#include <vector>

#include "host/resource/ab_asset.h"
#include "host/resource/ab_ref_manager.h"
#include "host/resource/ab_resource_direct_loader.h"
#include "host/resource/asset_refer.h"
#include "host/resource/res_refer.h"
#include "host/resource/resource_manager.h"
#include "host/resource/version_info.h"
#include "lua/lua.h"

namespace ostrel {
namespace {

// `handle.completed`: Add and Remove of a completion listener. The listener
// is called once, with the handle; one added after completion never runs.
struct CompletedEvent {
  // Shared ownership keeps the load alive for as long as a script keeps the event. The listeners
  // live in the progress, not here, so two reads of `handle.completed` give two event objects that
  // act on the same list.
  std::shared_ptr<IActionProgress> progress;
  void Add(lua::LuaFunction fn) {
    // The function's pointer is the listener's identity. Add wraps the function in a new lambda
    // each time, and lambdas can't be compared, so without the key Remove would have nothing to
    // match on.
    const void* key = fn.pointer();
    progress->AddCompleted(IActionProgress::CompletedHandler::Keyed(key, [fn](IActionProgress* p) {
      // Completion may come long after Add, so the function is checked again at the moment of the
      // call, and one that is no longer valid is skipped.
      if (fn.valid()) fn.Call<void>(p);
    }));
  }
  void Remove(lua::LuaFunction fn) {
    // Only the key counts here; the empty body merely fills the handler's shape. A script must
    // therefore pass the very function it gave to Add, kept in a variable, as a second closure
    // with the same text can have another pointer.
    progress->RemoveCompleted(IActionProgress::CompletedHandler::Keyed(fn.pointer(), [](IActionProgress*) {}));
  }
};

}  // namespace
}  // namespace ostrel

// A base that belongs to this layer is registered ahead of the classes that name it in Base, and
// new entries should keep to that. Lambdas stand in for member pointers where a method is
// overloaded, has default arguments, or where a result must be copied or wrapped before a script
// gets it.
OSTREL_SCRIPT_CLASSES(resource_classes) {
  using namespace ostrel;
  using lua::Class;
  using engine::GameObject;
  using engine::Transform;
  // `completed` takes the handle as a shared_ptr rather than a reference, because the event it
  // returns has to share ownership of it.
  Class<IActionProgress>("ostrel", "IActionProgress")
      .Property("isDone", &IActionProgress::isDone)
      .Property("progress", &IActionProgress::progress)
      .Property("totalTask", &IActionProgress::totalTask)
      .Property("completeTask", &IActionProgress::completeTask)
      .Property("completed", [](std::shared_ptr<IActionProgress> p) { return CompletedEvent{std::move(p)}; });
  // Has no constructor: a script obtains one only by reading `completed` on a handle.
  Class<CompletedEvent>("ostrel", "CompletedEvent")
      .Method("Add", &CompletedEvent::Add)
      .Method("Remove", &CompletedEvent::Remove);
  Class<IAssetLoadProgress>("ostrel", "IAssetLoadProgress")
      .Base<IActionProgress>()
      .Property("asset", &IAssetLoadProgress::asset)
      .Property("allAssets", [](const IAssetLoadProgress& p) {
        // The list is copied out, so the script's value doesn't depend on the handle's lifetime. A
        // null list becomes an empty optional, which stays distinct from a list with no entries.
        const IAssetLoadProgress::Assets* all = p.allAssets();
        return all ? std::optional<IAssetLoadProgress::Assets>(*all) : std::nullopt;
      });

  // The instance is handed out as a pointer, so scripts change the same hold counts as the host
  // does, and a hold added here has to be given back here too.
  Class<ABRefManager>("ostrel", "ABRefManager")
      .StaticProperty("instance", [] { return &ABRefManager::instance(); })
      .Method("AddABRef", &ABRefManager::AddABRef)
      .Method("AddABAssetRef", &ABRefManager::AddABAssetRef)
      .Method("DecABRef", &ABRefManager::DecABRef)
      .Method("DecAssetRef", &ABRefManager::DecAssetRef)
      .Method("RemoveABRef", &ABRefManager::RemoveABRef)
      .Method("AddSceneObjectRefer", &ABRefManager::AddSceneObjectRefer)
      // Copies: a script keeps a snapshot, never a record the manager may free.
      .Method("GetAllABRefInfo", [](const ABRefManager& m) {
        std::vector<ABRefInfo> out;
        // Copies the record behind each pointer, not the pointer itself; counts that change
        // afterwards don't show in the result.
        for (const ABRefInfo* i : m.GetAllABRefInfo()) out.push_back(*i);
        return out;
      })
      .Method("Find", [](const ABRefManager& m, std::string ab) {
        // The same snapshot rule as GetAllABRefInfo, with an empty optional for a bundle that has
        // no record.
        const ABRefInfo* i = m.Find(ab);
        return i ? std::optional<ABRefInfo>(*i) : std::nullopt;
      });
  // Getters without setters: counts change through the ABRefManager methods, and writing to a
  // snapshot would have no effect on them anyway.
  Class<AssetRefInfo>("ostrel", "AssetRefInfo")
      .Property("assetName", [](const AssetRefInfo& a) { return a.assetName; })
      .Property("refCount", [](const AssetRefInfo& a) { return a.refCount; });
  Class<ABRefInfo>("ostrel", "ABRefInfo")
      .Property("abName", [](const ABRefInfo& i) { return i.abName; })
      .Property("totalRefCount", [](const ABRefInfo& i) { return i.totalRefCount; })
      .Property("refCount", [](const ABRefInfo& i) { return i.refCount; })
      .Property("dependCount", [](const ABRefInfo& i) { return i.dependCount; })
      .Property("bundleRefCount", &ABRefInfo::bundleRefCount)
      .Property("depends", [](const ABRefInfo& i) { return i.depends; })
      .Property("assetRefs", [](const ABRefInfo& i) {
        // Rebuilds the records as a plain vector, in the container's own iteration order, so
        // scripts see a list whatever container the host uses.
        return std::vector<AssetRefInfo>(i.assetRefs.begin(), i.assetRefs.end());
      });
  Class<ABUnloadSetting>("ostrel", "ABUnloadSetting")
      .Property("unloadMode", [](const ABUnloadSetting& s) { return s.unloadMode; })
      .Property("delay", [](const ABUnloadSetting& s) { return s.delay; });
  // The two defaults are writable properties, while the setting of a single bundle is read as a
  // copy and changed through SetABUnloadMode.
  Class<ABUnloadManager>("ostrel", "ABUnloadManager")
      .StaticProperty("instance", [] { return &ABUnloadManager::instance(); })
      .Property("defaultUnloadMode", &ABUnloadManager::defaultUnloadMode, &ABUnloadManager::set_defaultUnloadMode)
      .Property("defaultDelay", &ABUnloadManager::defaultDelay, &ABUnloadManager::set_defaultDelay)
      .Method("SetABUnloadMode", &ABUnloadManager::SetABUnloadMode)
      .Method("GetABUnloadSetting", [](const ABUnloadManager& m, std::string ab) {
        // An empty optional means that the lookup found no setting for this bundle; SettingFor is
        // the separate call bound below.
        const ABUnloadSetting* s = m.GetABUnloadSetting(ab);
        return s ? std::optional<ABUnloadSetting>(*s) : std::nullopt;
      })
      .Method("SetByPrefixRule", &ABUnloadManager::SetByPrefixRule)
      .Method("SettingFor", &ABUnloadManager::SettingFor)
      .Method("UnloadAB", &ABUnloadManager::UnloadAB)
      .Method("CancelUnload", &ABUnloadManager::CancelUnload)
      .Method("IsUnloadPending", &ABUnloadManager::IsUnloadPending);
  lua::Enum<EnumABUnloadMode>("ostrel", "EnumABUnloadMode");

  // These are Fields, so scripts can write them, unlike the read-only snapshots above. On a record
  // made with the constructor the writes stay local; on the one from ResourceManager's `versions`
  // they reach the manager.
  Class<VersionInfo>("ostrel", "VersionInfo")
      .Constructor<>()
      .Field("ab_version", &VersionInfo::ab_version)
      .Field("require_client_version", &VersionInfo::require_client_version)
      .Field("client_version", &VersionInfo::client_version)
      .Method("ParseFrom", [](VersionInfo& v, std::string line) { v.ParseFrom(line); })
      .Method("ToString", &VersionInfo::ToString)
      .Method("CopyFrom", &VersionInfo::CopyFrom)
      .Method("IsSameWith", &VersionInfo::IsSameWith)
      .Method("IsClientVersionGreaterThan", &VersionInfo::IsClientVersionGreaterThan)
      .Static("IsVersionGreaterThan",
              [](std::string v1, std::string v2) { return VersionInfo::IsVersionGreaterThan(v1, v2); });

  Class<ABAsset>("ostrel", "ABAsset")
      .Constructor<std::string, std::string>()
      .Field("ab", &ABAsset::ab)
      .Field("prefab", &ABAsset::prefab)
      .Field("atlasName", &ABAsset::atlasName)
      .Method("IsEmpty", &ABAsset::IsEmpty)
      .Method("ChangeToAtlasSpriteAsset", &ABAsset::ChangeToAtlasSpriteAsset)
      .Method("ToString", &ABAsset::ToString)
      .Static("IsValid", [](const ABAsset* a) { return ABAsset::IsValid(a); })
      .Static("ParseFromStr", [](std::string data) { return ABAsset::ParseFromStr(data); })
      .Static("ParseFromStr", [](std::string data, std::string spliter) {
        // The check comes before spliter[0] is read and counts bytes: ":" passes, while "" and
        // "::" raise the error, as does a single non-ASCII character, which takes two or more
        // bytes in UTF-8.
        if (spliter.size() != 1) throw engine::ArgumentError("spliter must be one character");
        return ABAsset::ParseFromStr(data, spliter[0]);
      });

  // Loaders are opaque to scripts: they can be kept, made and swapped in.
  Class<IResourceLoader>("ostrel", "IResourceLoader");
  // The flag picks the source: true forwards to the AssetBundleManager, false to the built-in
  // resources. Assigning the wrapper to the manager's `loader` puts it into use.
  Class<ResourceLoaderWrapper>("ostrel", "ResourceLoaderWrapper")
      .Base<IResourceLoader>()
      .Constructor<bool>()
      .Property("isABLoader", &ResourceLoaderWrapper::isABLoader);
  Class<ABResourceDirectLoader>("ostrel", "ABResourceDirectLoader")
      .Base<IResourceLoader>()
      .Constructor<std::string>()
      .Property("atlasPrefix", &ABResourceDirectLoader::atlasPrefix);
  Class<IABLoader>("ostrel", "IABLoader");
  Class<EngineABLoader>("ostrel", "EngineABLoader").Base<IABLoader>().Constructor<>();

  using RM = ResourceManager;
  // Assigning `versions` copies the values into the manager's record, so later edits to the
  // assigned object aren't followed. Overloads such as LoadAssetAsync are told apart by their
  // arguments: two strings load with AssetType::Any, a third names the type.
  Class<RM>("ostrel", "ResourceManager")
      .StaticProperty("instance", [] { return &RM::instance(); })
      // The manager's own record, not a copy: `versions.ab_version = 2` writes it.
      .Property("versions", [](RM& rm) { return &rm.versions; },
                [](RM& rm, const VersionInfo& v) { rm.versions.CopyFrom(v); })
      .Property("loader", &RM::loader, &RM::set_loader)
      .Method("SetABLoader", &RM::SetABLoader)
      .Property("isAutoUnloadUnused", &RM::isAutoUnloadUnused, &RM::set_isAutoUnloadUnused)
      .Property("autoUnloadUnusedSec", &RM::autoUnloadUnusedSec, &RM::set_autoUnloadUnusedSec)
      .Method("GetRefManager", [](RM& rm) { return &rm.GetRefManager(); })
      .Method("LoadABAsync", &RM::LoadABAsync)
      .Method("LoadAssetAsync",
              [](RM& rm, std::string ab, std::string prefab) { return rm.LoadAssetAsync(ab, prefab); })
      .Method("LoadAssetAsync",
              [](RM& rm, std::string ab, std::string prefab, std::string type) {
                // Scripts can't instantiate the C++ template, so the type arrives as a name and is
                // resolved here for the untyped overload, which returns a handle instead of
                // calling back.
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
      .Method("LoadAsset", [](RM& rm, const ABAsset& address) { return rm.LoadAsset(address); })
      .Method("LoadTextAsset", &RM::LoadTextAsset)
      .Method("LoadSprite", [](RM& rm, std::string ab, std::string sprite) { return rm.LoadSprite(ab, sprite); })
      .Method("LoadSprite", [](RM& rm, std::string ab, std::string atlas, std::string sprite) {
        // The atlas goes in the middle: (ab, atlas, sprite). With two strings the second is the
        // sprite itself and no atlas is involved.
        return rm.LoadSprite(ab, atlas, sprite);
      })
      .Method("LoadSprite", [](RM& rm, const ABAsset& address) { return rm.LoadSprite(address); })
      .Method("Instantiate", [](RM& rm, std::string ab, std::string prefab) { return rm.Instantiate(ab, prefab); })
      .Method("Instantiate", [](RM& rm, std::string ab, std::string prefab, Transform* parent) {
        // Default arguments are lost when a method is bound, so the forms with and without a
        // parent are separate entries; without one the parent is null.
        return rm.Instantiate(ab, prefab, parent);
      })
      .Method("Instantiate", [](RM& rm, const ABAsset& address) { return rm.Instantiate(address); })
      .Method("Instantiate",
              [](RM& rm, const ABAsset& address, Transform* parent) { return rm.Instantiate(address, parent); })
      .Method("GetAudioClip", &RM::GetAudioClip)
      .Method("GetAnimationClip", &RM::GetAnimationClip)
      .Method("UnloadAB", &RM::UnloadAB)
      .Method("UnloadUnusedAsset", &RM::UnloadUnusedAsset)
      .Static("Identify", &RM::Identify);

  // A plain object that scripts construct themselves, unlike the component types below, which
  // offer no constructor.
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
        // The short form leaves the remaining parameters at their C++ defaults; the member pointer
        // bound next exposes the full list.
        r.SetSpriteAsync(ab, atlas, sprite);
      })
      .Method("SetSpriteAsync", &SpriteRefer::SetSpriteAsync)
      .Method("SetUnAtlasSprite", &SpriteRefer::SetUnAtlasSprite)
      .Method("SetUnAtlasSpriteAsync", [](SpriteRefer& r, std::string ab, std::string sprite) {
        r.SetUnAtlasSpriteAsync(ab, sprite);
      })
      .Method("SetUnAtlasSpriteAsync", &SpriteRefer::SetUnAtlasSpriteAsync)
      .Property("sprite", &SpriteRefer::sprite);
  // Inherits the sprite setters through Base and adds only access to its own target component.
  Class<ImageRefer>("ostrel", "ImageRefer").Base<SpriteRefer>().Property("image", &ImageRefer::image);
  Class<SpriteRendererRefer>("ostrel", "SpriteRendererRefer")
      .Base<SpriteRefer>()
      .Property("spriteRenderer", &SpriteRendererRefer::spriteRenderer);
}
