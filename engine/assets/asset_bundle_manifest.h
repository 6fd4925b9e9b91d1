#pragma once
// The dependency table of a game's bundles: the asset "AssetBundleManifest"
// of the manifest bundle. JSON:
//
//   {"bundles": [{"name": "ui/main", "dependencies": ["atlas/common"]}, ...]}
//
// Names are lower-cased on reading. The complete list of a bundle is its
// direct dependencies in their listed order, then theirs, breadth first,
// each bundle once. A bundle that reaches itself (a cycle) or names a bundle
// the table does not list has a problem; loads of it fail with that text.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class AssetBundleManifest : public Object {
 public:
  struct Bundle {
    std::string name;
    std::vector<std::string> dependencies;
  };

  explicit AssetBundleManifest(std::string name = "AssetBundleManifest") : Object(std::move(name)) {}
  // Throws FormatError "source: problem" for malformed JSON or a bundle
  // listed twice.
  static std::shared_ptr<AssetBundleManifest> Parse(std::string_view json, std::string_view source,
                                                    std::string assetName = "AssetBundleManifest");
  // Takes the bundles in order (names lower-cased).
  void SetBundles(std::vector<Bundle> bundles);
  std::string ToJson() const;

  std::vector<std::string> GetAllAssetBundles() const;
  // Empty for an unknown bundle.
  const std::vector<std::string>& GetDirectDependencies(std::string_view bundle) const;
  // Computed once per bundle.
  const std::vector<std::string>& GetAllDependencies(std::string_view bundle) const;
  bool Contains(std::string_view bundle) const;
  // Empty when the bundle's dependencies are sound; else one line naming
  // the bundle and the cycle or the missing bundle.
  const std::string& Problem(std::string_view bundle) const;

 private:
  struct Info {
    Bundle bundle;
    std::vector<std::string> all;
    std::string problem;
  };
  const Info* Find(std::string_view bundle) const;
  void Compute();

  std::vector<Info> infos_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace engine
