#pragma once
// The address of an asset: a bundle name and an asset name. Text form
// "bundle*asset" (tables and localized texts store addresses this way).
#include <string>
#include <string_view>

namespace ostrel {

class ABAsset {
 public:
  std::string ab;
  std::string prefab;
  std::string atlasName;

  ABAsset() = default;
  ABAsset(std::string abname, std::string resname) : ab(std::move(abname)), prefab(std::move(resname)) {}

  bool IsEmpty() const { return ab.empty() && prefab.empty(); }
  static bool IsValid(const ABAsset* asset) { return asset && !asset->prefab.empty(); }
  // Once only: "atlas/common" becomes ab "atlas" and atlasName "common"; a
  // name without an inner '/' becomes its own atlas name.
  void ChangeToAtlasSpriteAsset();
  std::string ToString() const;
  // Logs "'{0}' can't parse to ABAsset with spliter '{1}'" and answers an
  // empty address when the text has fewer than two pieces.
  static ABAsset ParseFromStr(std::string_view data, char spliter = '*');

 private:
  bool is_changed_ = false;
};

}  // namespace ostrel
