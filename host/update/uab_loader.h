#pragma once
// Opens bundles where the bundle locator says the newest copy lies (the
// packaged folder or the downloaded one).
#include <memory>

#include "host/resource/i_ab_loader.h"
#include "host/update/ab_locator.h"

namespace ostrel {

class UABLoader : public IABLoader {
 public:
  // `owner` keeps the locator alive (the update that fills it).
  explicit UABLoader(const ABLocator& locator, std::shared_ptr<void> owner = {})
      : locator_(locator), owner_(std::move(owner)) {}
  std::shared_ptr<engine::AssetBundle> Load(const std::string& abName) override;
  std::shared_ptr<engine::AssetBundleCreateRequest> LoadAsync(const std::string& abName) override;
  bool IsDownloaded(const std::string& abName) const override;

 private:
  const ABLocator& locator_;
  std::shared_ptr<void> owner_;
};

}  // namespace ostrel
