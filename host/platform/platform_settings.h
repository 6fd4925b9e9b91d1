#pragma once
// The build settings of the platform services and the SDKs: the app's
// package id and store links, the publisher's product id, the analytics
// key and channel. Shipped as the built-in settings asset
// "PlatformSettings" (JSON of these fields); none has a built-in value.
#include <memory>
#include <string>

#include <boost/describe/class.hpp>

#include "engine/assets/settings_asset.h"

namespace ostrel {

class PlatformSettings : public engine::SettingsAsset {
 public:
  PlatformSettings() = default;
  PlatformSettings(const PlatformSettings&) = default;

  static constexpr const char* kAssetName = "PlatformSettings";

  // Android package id, e.g. "com.example.game"; checked before it joins an address.
  std::string packageId;
  // "{0}" stands for the package id.
  std::string androidStoreLink = "market://details?id={0}";
  std::string androidWebStoreLink = "https://play.google.com/store/apps/details?id={0}";
  // The iOS store page, complete.
  std::string iosStoreLink;
  // The publisher's product id (32 decimal digits).
  std::string productId;
  // The analytics application key (24 hexadecimal characters) and channel label.
  std::string analyticsAppKey;
  std::string analyticsChannel;

  // The built-in asset, read once; the defaults above when there is none.
  static const PlatformSettings& Current();
  // Replaces what Current answers (tests, or a host that reads settings elsewhere).
  static void Set(std::shared_ptr<const PlatformSettings> settings);
};

BOOST_DESCRIBE_STRUCT(PlatformSettings, (),
                      (packageId, androidStoreLink, androidWebStoreLink, iosStoreLink, productId, analyticsAppKey,
                       analyticsChannel))

// A package id of dot-separated names of letters, digits and "_", each
// starting with a letter, at least two names, at most 255 characters.
bool IsValidPackageId(const std::string& id);
// The link with "{0}" replaced by the package id; empty (and an error
// logged) when the id or the link is unfit: only https:// and the stores'
// own schemes (market://, itms-apps://) are opened.
std::string StoreAddress(const std::string& link, const std::string& packageId);

}  // namespace ostrel
