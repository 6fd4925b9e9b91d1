/*
 * Passes language loads on to the shared Localization object and, after each one, shows the
 * language chosen at construction, if there is one. InstallLocalization creates the object with
 * that choice and puts it into BootServices together with the shared loading screen.
 */
#include "host/boot/boot_localization.h"

#include "host/boot/config_manager.h"
#include "host/boot/first_loading_ui.h"
#include "host/core/log_system.h"
#include "host/localization/localization.h"

namespace gameplay {

void BootLocalization::LoadLanguages(const std::string& folder, const std::string& table) {
  ostrel::Localization::instance().LoadLanguages(folder, table, std::make_shared<ostrel::ResourcesLocalWrap>());
  ApplyChosen();
}

void BootLocalization::ReloadLanguage(const std::string& bundle, const std::string& table) {
  // The language tables are read before the game tables: the table loader
  // needs its bundle and cipher now.
  ConfigManager::Init();
  ostrel::Localization::instance().ReloadLanguage(bundle, table, std::make_shared<ostrel::ResourceManagerLocalWrap>());
  ApplyChosen();
}

void BootLocalization::ChangeLanguage(const std::string& languageId) {
  ostrel::Localization::instance().ChangeLanguage(languageId);
}

void BootLocalization::ApplyChosen() {
  if (language_.empty()) return;
  auto& loc = ostrel::Localization::instance();
  // An unknown language is only a warning, and the active one stays. The choice is kept in
  // language_, so it is tried again after the next load, whose set may contain it.
  if (!loc.GetLanguage(language_)) {
    std::string known;
    for (const auto& l : loc.languages()) known += (known.empty() ? "" : ", ") + l->ID();
    ostrel::LogSystem::Warn("language " + language_ + " is not in this language set (" +
                            (known.empty() ? std::string("none") : known) + "); showing " + loc.activeLanguageId());
    return;
  }
  // Saving is off during the change, so the player's saved choice is not replaced, and then
  // returns to its earlier setting.
  const bool autoSave = loc.isAutoSave;
  loc.isAutoSave = false;
  loc.ChangeLanguage(language_);
  loc.isAutoSave = autoSave;
}

void InstallLocalization(const std::string& language) {
  auto& services = BootServices::instance();
  services.localization = std::make_shared<BootLocalization>(language);
  services.loadingScreen = FirstLoadingUI::shared();
}

}  // namespace gameplay
