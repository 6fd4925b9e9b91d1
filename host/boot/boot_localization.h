#pragma once
// Plugs localization and the first loading screen into the start-up
// sequence: the start-up language set from the built-in resources, the full
// set through the resource manager, and FirstLoadingUI as the screen.
#include <memory>
#include <string>

#include "host/boot/boot_services.h"

namespace gameplay {

class BootLocalization : public IBootLocalization {
 public:
  // A non-empty `language` is shown after each load instead of the saved or
  // the device's language, without replacing the saved choice.
  explicit BootLocalization(std::string language = {}) : language_(std::move(language)) {}

  void LoadLanguages(const std::string& folder, const std::string& table) override;
  void ReloadLanguage(const std::string& bundle, const std::string& table) override;
  void ChangeLanguage(const std::string& languageId) override;

 private:
  void ApplyChosen();
  std::string language_;
};

// Sets BootServices::localization and ::loadingScreen.
void InstallLocalization(const std::string& language = {});

}  // namespace gameplay
