#pragma once
// Built-in resources: files under the game folder's "Resources/", loaded by
// path without extension ("Config/ABSettings", "Scenes/Main") and type.
// Paths match without regard to letter case. A missing asset is null, never
// an exception; a malformed one is logged ("path: problem") and null.
//
//   Type                 File
//   TextAsset            any file; the first by name when several share a stem
//   GameObject           <name>.prefab  (a template: object JSON)
//   SceneAsset           <name>.scene   (scene JSON)
//   a SettingsAsset type <name>.json or <name>.asset (that type's fields)
//   the other asset types (asset_types.h) by their file extension
//   (AssetTypeForFile); "Object" takes any file, typed by its extension
//
// Loads are cached: loading the same path and type again gives the same
// object while someone holds it. Main thread only.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/assets/asset_types.h"
#include "engine/assets/scene_asset.h"
#include "engine/assets/settings_asset.h"
#include "engine/assets/text_asset.h"
#include "engine/core/game_object.h"
#include "engine/runtime/async_operation.h"

namespace engine {

// The asset kinds the loader knows; a settings type is Settings plus its name.
enum class ResourceKind { Text, Template, Scene, Settings, Asset };

class ResourceRequest : public AsyncOperation {
 public:
  // Valid once isDone; null when the asset is missing or malformed.
  const std::shared_ptr<Object>& asset() const { return asset_; }
  template <class T>
  std::shared_ptr<T> assetAs() const {
    return std::dynamic_pointer_cast<T>(asset_);
  }

 private:
  friend class Resources;
  std::shared_ptr<Object> asset_;
};

// An asset of the named type ("TextAsset", "GameObject", "SceneAsset", a
// registered settings type) from a file's bytes, for loaders with their own
// storage (bundles). Throws FormatError "source: problem", NotFoundError for
// an unknown type name.
std::shared_ptr<Object> LoadAssetFromBytes(std::string_view typeName, SharedBytes bytes, std::string_view source,
                                           std::string assetName);

class Resources {
 public:
  // The folder loads read; by default DataPaths::dataPath() + "/Resources".
  static void SetRoot(std::filesystem::path dir);
  static std::filesystem::path root();

  template <class T>
  static std::shared_ptr<T> Load(std::string_view path);
  // By type name: "TextAsset", "GameObject", "SceneAsset" or a registered
  // settings type ("ABSettings"); "SettingsAsset" takes the file's stem as
  // the settings type name.
  static std::shared_ptr<Object> Load(std::string_view path, std::string_view typeName);

  // Reads the file on a worker thread and builds the asset on the main
  // thread; the request completes in a later frame.
  template <class T>
  static std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path);
  static std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path, std::string_view typeName);

  // The file a load of this path and kind would read (empty when none).
  static std::filesystem::path Locate(std::string_view path, ResourceKind kind);
  // For ResourceKind::Asset: files of that asset type ("Object": any).
  static std::filesystem::path Locate(std::string_view path, ResourceKind kind, std::string_view assetType);

  // Forgets cached assets (the objects stay valid for their holders).
  static void UnloadUnusedAssets();

 private:
  using SettingsLoader = std::shared_ptr<SettingsAsset> (*)(std::string_view json, std::string_view source,
                                                             std::string assetName);
  struct Kind {
    ResourceKind kind;
    // Settings: a registered type name, or a loader for a known type; with
    // neither, the file's stem names the registered type.
    std::string settingsType;
    SettingsLoader load = nullptr;
    const std::type_info* type = nullptr;
  };
  template <class T>
  static std::shared_ptr<SettingsAsset> LoadSettingsOf(std::string_view json, std::string_view source,
                                                       std::string assetName) {
    return LoadSettings<T>(json, source, std::move(assetName));
  }
  template <class T>
  static Kind KindOf();
  static std::shared_ptr<Object> LoadKind(std::string_view path, const Kind& kind);
  static std::shared_ptr<ResourceRequest> LoadAsyncKind(std::string_view path, const Kind& kind);
  static bool KindFromName(std::string_view typeName, Kind& kind);
  friend std::shared_ptr<Object> LoadAssetFromBytes(std::string_view, SharedBytes, std::string_view, std::string);
};

template <class T>
Resources::Kind Resources::KindOf() {
  if constexpr (std::is_same_v<T, TextAsset>) {
    return {ResourceKind::Text};
  } else if constexpr (std::is_same_v<T, GameObject>) {
    return {ResourceKind::Template};
  } else if constexpr (std::is_same_v<T, SceneAsset>) {
    return {ResourceKind::Scene};
  } else if constexpr (std::is_same_v<T, SettingsAsset>) {
    return {ResourceKind::Settings};
  } else if constexpr (std::is_base_of_v<SettingsAsset, T>) {
    return {ResourceKind::Settings, {}, &LoadSettingsOf<T>, &typeid(T)};
  } else {
    return {ResourceKind::Asset, AssetType::Of<T>().name()};
  }
}

template <class T>
std::shared_ptr<T> Resources::Load(std::string_view path) {
  return std::dynamic_pointer_cast<T>(LoadKind(path, KindOf<T>()));
}

template <class T>
std::shared_ptr<ResourceRequest> Resources::LoadAsync(std::string_view path) {
  return LoadAsyncKind(path, KindOf<T>());
}

}  // namespace engine
