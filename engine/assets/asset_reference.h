#pragma once
// Assets named by scene and template data. A field of an asset type (a
// sprite, texture, font, clip, ...) is written as
//
//   {"bundle": "ui/main", "asset": "logo"}                       an asset of a bundle
//   {"resource": "UI/logo"}                                      a built-in resource
//   {"bundle": "atlas/common", "asset": "Common", "sprite": "icon"}  a sprite of an atlas
//
// and resolved while the scene or template is built. The object carrying the
// field keeps what it resolved (an AssetHolder), so built-in resources stay
// loaded and any hold the resolver took is given back when the last copy of
// that object is gone. An address that resolves to nothing logs one error
// naming the file and the field, and the field stays empty; the rest loads.
#include <boost/json/fwd.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"

namespace engine {

struct AssetAddress {
  std::string bundle;  // empty: a built-in resource path in `asset`
  std::string asset;
  std::string sprite;  // a sprite of the atlas `asset`, when set
  // "bundle 'ui/main' asset 'logo'" and the like, for messages.
  std::string Describe() const;
};

// A hold a resolver took for a reference (on a bundle, say), given back when
// destroyed. A copy of the object holding it takes a hold of its own.
class AssetHold {
 public:
  virtual ~AssetHold() = default;
  virtual std::unique_ptr<AssetHold> Again() const = 0;
};

class AssetReferences {
 public:
  struct Resolved {
    std::shared_ptr<Object> asset;
    std::shared_ptr<Object> keep;  // what the asset needs (the atlas of a sprite)
    std::unique_ptr<AssetHold> hold;
  };
  // Answers the asset `asset` of `bundle` (empty: the built-in resource path
  // `asset`) of the type, for data that came from the bundle `fromBundle`
  // (empty: from the built-in resources). Null with `error` set when there is
  // none.
  using Resolver = std::function<Resolved(const std::string& bundle, const std::string& asset, const AssetType& type,
                                          std::string_view fromBundle, std::string& error)>;

  // Replaces the resolver; an empty one restores the default, which reads
  // open bundles (AssetBundle::GetLoaded) and the built-in resources and
  // takes no holds. Answers the previous one.
  static Resolver SetResolver(Resolver resolver);
  static Resolved DefaultResolve(const std::string& bundle, const std::string& asset, const AssetType& type,
                                 std::string& error);
  // Resolves an address through the resolver, picking the sprite of an atlas.
  static Resolved Resolve(const AssetAddress& address, const AssetType& type, std::string_view fromBundle,
                          std::string& error);

  // Content tools turn an address that resolves to nothing into a load error
  // (FormatError naming the field) instead of a logged one.
  static void SetFailOnBadReference(bool fail);
  static bool failOnBadReference();

  // The address an asset was resolved from (for writing data back), or null.
  static const AssetAddress* AddressOf(const Object* asset);
};

struct JsonPath;
// The address a reference's JSON names (the forms above); throws FormatError
// naming `at` for another form.
AssetAddress ReadAssetAddress(const boost::json::value& v, const JsonPath& at);

// Marks the bundle whose asset is being built, so the references in it know
// where they come from. Main thread.
class BundleOriginScope {
 public:
  explicit BundleOriginScope(std::string_view bundle);
  ~BundleOriginScope();
  BundleOriginScope(const BundleOriginScope&) = delete;
  BundleOriginScope& operator=(const BundleOriginScope&) = delete;
  // The bundle of the innermost scope; empty outside any.
  static const std::string& current();

 private:
  std::string previous_;
};

// Keeps the assets the references of its object resolved; a copy shares the
// assets and takes holds of its own.
class AssetHolder : public Component {
 public:
  AssetHolder() = default;
  AssetHolder(const AssetHolder& other);
  std::vector<AssetReferences::Resolved> held;
};

}  // namespace engine
