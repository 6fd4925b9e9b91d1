#pragma once
// Writes bundle files: a ZIP archive with "bundle.json" first, then the asset
// entries in entry-name order, every entry dated 1980-01-01 00:00, so the
// same assets always give the same bytes. Used by the content builder and by
// tests that need bundles (including broken ones).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace engine {

class AssetBundleManifest;

class BundleWriter {
 public:
  // The bundle's name (lower-cased), written into its table of contents.
  explicit BundleWriter(std::string bundleName);

  // An asset of a type ("TextAsset", "GameObject", "Sprite", ...) stored in
  // `entry` (default "assets/" + name). Compressed with deflate unless
  // `compress` is false (for bytes that are compressed already).
  void Add(std::string assetName, std::string type, std::string bytes, std::string entry = {}, bool compress = true);
  // An archive entry the table of contents does not list.
  void AddRawEntry(std::string entry, std::string bytes);
  // Replaces the generated table of contents (tests of broken bundles).
  void SetTableOfContents(std::string json) { toc_override_ = std::move(json); }
  std::size_t assetCount() const { return assets_.size(); }
  const std::string& name() const { return name_; }

  // The archive's bytes. Throws IOError when libzip fails.
  std::string ToBytes() const;
  // Writes to a temporary file beside `file` and renames it into place,
  // creating the folders. Throws IOError.
  void Write(const std::filesystem::path& file) const;

  // The manifest bundle holding "AssetBundleManifest".
  static BundleWriter Manifest(const std::string& bundleName, const AssetBundleManifest& manifest);

 private:
  struct Item {
    std::string bytes;
    bool compress = true;
  };
  struct Asset {
    std::string name, type, entry;
  };
  std::string name_;
  std::vector<Asset> assets_;
  std::map<std::string, Item> entries_;  // by entry name: the written order
  std::string toc_override_;
};

// Writes bytes to `file` through a temporary file and a rename, creating the
// folders (content tools). Throws IOError.
void WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace engine
