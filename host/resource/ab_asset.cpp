/*
 * Turns asset addresses into text and back, and splits an atlas path once into its folder and its
 * last part.
 */
#include "host/resource/ab_asset.h"

#include "host/core/log_system.h"

namespace ostrel {

void ABAsset::ChangeToAtlasSpriteAsset() {
  if (is_changed_) return;
  is_changed_ = true;
  std::size_t slash = ab.rfind('/');
  // A slash at position 0 does not split: "/common" stays whole in both fields.
  if (slash != std::string::npos && slash > 0) {
    atlasName = ab.substr(slash + 1);
    ab = ab.substr(0, slash);
  } else {
    atlasName = ab;
  }
}

std::string ABAsset::ToString() const { return ab + "*" + prefab; }

ABAsset ABAsset::ParseFromStr(std::string_view data, char spliter) {
  std::size_t first = data.find(spliter);
  if (first == std::string_view::npos) {
    LogSystem::Error("'{0}' can't parse to ABAsset with spliter '{1}'", std::string(data), std::string(1, spliter));
    return ABAsset();
  }
  // Pieces after the second are dropped: "a*b*c" gives ab "a" and prefab "b", while "a*" gives an
  // empty prefab and no error.
  std::size_t second = data.find(spliter, first + 1);
  std::string_view rest = data.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  return ABAsset(std::string(data.substr(0, first)), std::string(rest));
}

}  // namespace ostrel
