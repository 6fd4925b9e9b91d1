#pragma once
// Remembers one hold (a bundle, or a bundle and an asset) taken through the
// resource manager and gives it back exactly once: on Clean, on a new Bind,
// or, when dropped while still bound, from the main thread on a later frame.
// Not copyable: a copy would give the hold back twice.
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

class AssetRefer {
 public:
  AssetRefer() = default;
  ~AssetRefer();
  AssetRefer(const AssetRefer&) = delete;
  AssetRefer& operator=(const AssetRefer&) = delete;

  // Releases a remembered hold first. Takes no hold itself: the caller has
  // just taken it (an asset hold, or a bundle hold without an asset name).
  void Bind(const std::string& abName, std::optional<std::string> assetName = std::nullopt);
  bool IsBind() const;
  void Clean();

  const std::string& abName() const { return ab_name_; }
  const std::optional<std::string>& assetName() const { return asset_name_; }

 private:
  // Marks the handle unbound under the lock; false when it was not bound.
  bool Unbind(std::string& ab, std::optional<std::string>& asset);
  static void ReleaseHold(const std::string& ab, const std::optional<std::string>& asset);

  mutable std::mutex lock_obj_;
  bool is_cleaned_ = true;
  std::string ab_name_;
  std::optional<std::string> asset_name_;
};

}  // namespace ostrel
