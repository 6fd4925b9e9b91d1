#pragma once
// Bundles: one ZIP archive per bundle holding a table of contents
// "bundle.json" and one entry per asset:
//
//   {"name": "ui/main", "assets": [{"name": "Panel", "type": "GameObject", "entry": "assets/Panel.prefab"}]}
//
// Opening (on a worker thread for the asynchronous form) checks the archive
// and its table; entry bytes are read from the file when asked for. A file that is
// not a ZIP, is cut short, names entries that are absent or entry names that
// leave the archive ("../", absolute) fails with one error naming the bundle.
// Bundle names are lower-cased; asset names match without regard to case.
// Assets are built on the main thread the first time they are asked for and
// kept until the bundle unloads; Unload(true) destroys them, so every handle
// to them reads null. One bundle of a name is open at a time.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/assets/scene_asset.h"
#include "engine/base/shared_bytes.h"
#include "engine/core/object.h"
#include "engine/runtime/async_operation.h"

namespace engine {

class AssetBundle;

class AssetBundleCreateRequest : public AsyncOperation {
 public:
  // Any thread once isDone: the bundle, or null when the open failed.
  std::shared_ptr<AssetBundle> assetBundle() const { return isDone() ? bundle_ : nullptr; }
  // The failure, empty on success (valid once isDone).
  const std::string& error() const { return error_; }

 private:
  friend class AssetBundle;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
};

class AssetBundleRequest : public AsyncOperation {
 public:
  // Main thread, once isDone: the first asset found, or null.
  std::shared_ptr<Object> asset();
  // Main thread, once isDone: every asset the load found (LoadAllAssetsAsync).
  const std::vector<std::shared_ptr<Object>>& allAssets();

 protected:
  void OnDelivered() override { Build(); }

 private:
  friend class AssetBundle;
  void Build();

  std::shared_ptr<AssetBundle> bundle_;
  AssetType type_;
  std::vector<std::size_t> entries_;
  std::vector<SharedBytes> bytes_;  // filled by the worker, one per entry
  std::vector<bool> read_;          // the worker read that entry
  std::vector<std::shared_ptr<Object>> assets_;
  bool built_ = false;
};

class AssetBundle : public Object, public std::enable_shared_from_this<AssetBundle> {
 public:
  struct Entry {
    std::string name;
    std::string type;
    std::string path;
  };

  ~AssetBundle() override;

  // Null (with the error logged) when the file cannot be opened as a bundle.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::filesystem::path& file, std::string_view bundleName);
  // The error text instead of logging it.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::filesystem::path& file, std::string_view bundleName,
                                                   std::string& error);
  // Reads and checks on the current application's workers. The bundle is
  // readable from the request as soon as isDone (any thread); the error is
  // logged then too.
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::filesystem::path& file,
                                                                     std::string_view bundleName);
  // Bundles open now (for tests and debug listings).
  static std::vector<std::string> GetAllLoadedAssetBundleNames();
  static int LoadedCount();
  // The open bundle of that name (any letter case), or null.
  static std::shared_ptr<AssetBundle> GetLoaded(std::string_view bundleName);

  // Main thread. Null when there is no such asset of that type.
  std::shared_ptr<Object> LoadAsset(std::string_view assetName, const AssetType& type = AssetType::Any());
  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view assetName) {
    return std::dynamic_pointer_cast<T>(LoadAsset(assetName, AssetType::Of<T>()));
  }
  std::vector<std::shared_ptr<Object>> LoadAllAssets(const AssetType& type = AssetType::Any());
  // Entry bytes are read on a worker; the asset is built on the main thread.
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view assetName,
                                                     const AssetType& type = AssetType::Any());
  std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const AssetType& type = AssetType::Any());

  // Loads the scene asset of that name and builds the scene (single or
  // additive) in the frame its bytes arrived; the operation completes in a
  // later frame, with the scene in place. A missing or malformed scene is
  // logged and the operation completes without a scene.
  std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view sceneName, LoadSceneMode mode = LoadSceneMode::Single);

  bool Contains(std::string_view assetName) const;
  std::vector<std::string> GetAllAssetNames() const;
  const std::vector<Entry>& entries() const { return toc_; }
  std::size_t fileSize() const { return file_size_; }

  // Closes the bundle. With unloadAllLoadedObjects every asset built from it
  // is destroyed (handles read null); the bundle object itself reads null.
  void Unload(bool unloadAllLoadedObjects);
  bool isUnloaded() const { return unloaded_; }

  // Public for make_shared; use LoadFromFile.
  explicit AssetBundle(std::string name);

 private:
  friend class AssetBundleRequest;
  struct Archive;

  static std::shared_ptr<AssetBundle> Open(const std::filesystem::path& file, const std::string& name,
                                           std::string& error);
  static std::shared_ptr<AssetBundle> OpenGuarded(const std::filesystem::path& file, const std::string& name,
                                                  std::string& error);
  // Index of the entry of that name accepted by the type, or npos.
  std::size_t FindEntry(std::string_view assetName, const AssetType& type) const;
  // Any thread: the entry's bytes; false (error set) when the archive is
  // closed or the entry is damaged. A large stored entry is a view into the
  // mapped file, checked against its CRC here.
  bool ReadEntry(std::size_t index, SharedBytes& out, std::string& error) const;
  bool ReadZipEntry(std::uint64_t zipIndex, const std::string& what, std::string& out, std::string& error) const;
  enum class Mapped { kNo, kYes, kFailed };
  // With archive_mutex_ held: maps a large stored entry once its directory
  // record, local header and libzip's view of it agree.
  Mapped MapEntry(std::uint64_t zipIndex, const std::string& what, SharedBytes& out, std::uint32_t& crc,
                  std::string& error) const;
  // Main thread: the cached asset, or one built from the bytes.
  std::shared_ptr<Object> Materialize(std::size_t index, SharedBytes* bytes);

  std::vector<Entry> toc_;
  std::vector<std::shared_ptr<Object>> loaded_;  // main thread, by entry
  std::unique_ptr<Archive> archive_;
  mutable std::mutex archive_mutex_;
  std::size_t file_size_ = 0;
  bool unloaded_ = false;
  bool registered_ = false;
};

}  // namespace engine
