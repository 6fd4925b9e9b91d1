#pragma once
// The text service: a language list table, one Language per listed
// language, the active language's key -> text map, localized fonts, sprites
// and per-language bundles, the player's choice in the preferences store and
// observers told (code 0) when the language changes.
//
//   auto& loc = ostrel::Localization::instance();
//   loc.LoadLanguages("InitConfig", "LanguageConfig", std::make_shared<ostrel::ResourcesLocalWrap>());
//   loc.GetText("UPDATE_CHECK");
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "engine/assets/asset_types.h"
#include "host/config/config.h"
#include "host/config/config_parser.h"
#include "host/core/subject.h"
#include "host/resource/ab_asset.h"

namespace ostrel {

// A row of the language list.
struct LanguageConfig : Config {
  std::string Key;
  std::string Name;
  int Index = 0;
  std::string TextPath;
  std::string TextFile;
  std::string FontPath;
  std::string FontFile;
  std::vector<int> ForSystemLanguages;  // "ParseFunc=ParseIntList"
};
BOOST_DESCRIBE_STRUCT(LanguageConfig, (Config),
                      (Key, Name, Index, TextPath, TextFile, FontPath, FontFile, ForSystemLanguages))

// A row of a language's text table; a null Text is an empty cell.
struct TextConfig : Config {
  std::string KeyName;
  std::optional<std::string> Text;
};
BOOST_DESCRIBE_STRUCT(TextConfig, (Config), (KeyName, Text))

// Where tables, fonts and sprites come from.
class ILocalizeResLoader {
 public:
  virtual ~ILocalizeResLoader() = default;
  // Null when there is no such text (the loader logs why).
  virtual std::optional<std::string> LoadTextAsset(const std::string& ab, const std::string& res) = 0;
  virtual std::shared_ptr<engine::Sprite> LoadSprite(const std::string& ab, const std::string& spriteName) = 0;
  virtual std::shared_ptr<engine::Font> LoadFont(const std::string& ab, const std::string& resName) = 0;
};

// The built-in resources: "<ab>/<res>".
class ResourcesLocalWrap : public ILocalizeResLoader {
 public:
  std::optional<std::string> LoadTextAsset(const std::string& ab, const std::string& res) override;
  std::shared_ptr<engine::Sprite> LoadSprite(const std::string& ab, const std::string& spriteName) override;
  std::shared_ptr<engine::Font> LoadFont(const std::string& ab, const std::string& resName) override;
};

// Bundles, through the resource manager.
class ResourceManagerLocalWrap : public ILocalizeResLoader {
 public:
  std::optional<std::string> LoadTextAsset(const std::string& ab, const std::string& res) override;
  std::shared_ptr<engine::Sprite> LoadSprite(const std::string& ab, const std::string& spriteName) override;
  std::shared_ptr<engine::Font> LoadFont(const std::string& ab, const std::string& resName) override;
};

// Where the player's choice is kept.
class ILocalizeSaver {
 public:
  virtual ~ILocalizeSaver() = default;
  // "" when nothing is saved.
  virtual std::string Load(const std::string& key) = 0;
  virtual void Save(const std::string& saveKey, const std::string& languageId) = 0;
};

// The plain preferences store.
class PlayerPrefsLocalizeSaver : public ILocalizeSaver {
 public:
  std::string Load(const std::string& key) override;
  void Save(const std::string& saveKey, const std::string& languageId) override;
};

// Loads a table's text through a resource loader into a parser; never
// throws (a failure logs "parse <ab>/<res> failed! \n<cause>"). Starts with
// the bundle loader; a null loader reads through the resource manager
// directly. The parser is not cleared here: callers do that.
class TextLoader {
 public:
  TextLoader();
  virtual ~TextLoader() = default;

  // Shared by every text loader: texts are decrypted with the table cipher
  // after they are fetched. Only a switch to true replaces the key and IV.
  // The bundle loader already opens the texts it reads with the game tables'
  // cipher, so this switch is for loaders that hand over cipher text as is.
  static void SetEncrypt(bool isEncrypt, const std::string& key, const std::string& iv);

  void Load(IConfigParser& parser, const std::string& ab, const std::string& res);
  void set_loader(std::shared_ptr<ILocalizeResLoader> loader) { loader_ = std::move(loader); }
  const std::shared_ptr<ILocalizeResLoader>& loader() const { return loader_; }

 protected:
  // The text, or null after logging "load text asset failed with <ab>/<asset>".
  virtual std::optional<std::string> LoadTextAsset(const std::string& ab, const std::string& asset);

 private:
  std::shared_ptr<ILocalizeResLoader> loader_;
};

// A format argument of localized texts.
using LocalArg = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// `text` composite-formatted with `args`; on a failure logs
// "local string (key:'{0}' value:'{1}') format error:\n{2}" and answers
// `text` unformatted. Without arguments answers `text`.
std::string FormatLocal(const std::string& key, const std::string& text, std::span<const LocalArg> args);

class Language {
 public:
  Language(LanguageConfig config, TextLoader* loader) : config_(std::move(config)), res_loader_(loader) {}

  const std::string& ID() const { return config_.Key; }
  const LanguageConfig& config() const { return config_; }

  // Reads its text table and fills the map.
  void Load();
  void Unload();
  void AddText(const std::string& key, const std::string& value);
  // The text, or the key itself (the miss is logged once per key while loaded).
  // A copy: a reference could outlive a temporary key.
  std::string GetText(const std::string& key);
  bool HasText(const std::string& key) const { return text_map_.count(key) != 0; }
  std::size_t textCount() const { return text_map_.size(); }

 private:
  void FillTextMap();

  LanguageConfig config_;
  ConfigParser<TextConfig> text_config_;
  std::unordered_map<std::string, std::string> text_map_;
  std::unordered_set<std::string> missing_logged_;
  TextLoader* res_loader_;
};

class Localization : public Subject {
 public:
  static Localization& instance();
  static bool HasInstance();
  Localization();
  ~Localization() override;

  // Reads the language list `configFile` from `ab` through `loader` and
  // activates the saved language, or the device's.
  void LoadLanguages(const std::string& ab, const std::string& configFile, std::shared_ptr<ILocalizeResLoader> loader);
  // Drops everything, then LoadLanguages.
  void ReloadLanguage(const std::string& ab, const std::string& configFile, std::shared_ptr<ILocalizeResLoader> loader);
  std::string AutoDetectLanguage() const;
  void ChangeLanguage(const std::string& languageId);
  void ClearLanguages();
  void AddLanguage(std::unique_ptr<Language> lan);
  Language* GetLanguage(const std::string& id) const;

  // The active language's text of key; the key itself without one.
  std::string GetText(const std::string& key);
  std::optional<ABAsset> GetABAsset(const std::string& key);
  std::shared_ptr<engine::Sprite> GetSprite(const std::string& key);
  std::shared_ptr<engine::Font> GetFont(const std::string& key);
  // The active language's own font, or null.
  std::shared_ptr<engine::Font> GetFont();
  std::string GetLocalAssetPath(const std::string& path) const;
  template <class T>
  std::shared_ptr<T> GetLocalAsset(const std::string& path, const std::string& res);

  Language* activeLanguage() const { return active_; }
  void set_activeLanguage(Language* lan) { active_ = lan; }
  std::string activeLanguageId() const { return active_ ? active_->ID() : std::string(); }
  bool isAutoSave = true;
  // Shared, so a script still holding one after the set is reloaded holds a
  // live (if no longer listed) language.
  const std::vector<std::shared_ptr<Language>>& languages() const { return languages_; }
  const std::shared_ptr<ILocalizeResLoader>& resLoader() const { return res_loader_; }
  void set_resLoader(std::shared_ptr<ILocalizeResLoader> l) { res_loader_ = std::move(l); }
  TextLoader& configLoader() { return config_loader_; }
  const std::shared_ptr<ILocalizeSaver>& saver() const { return saver_; }
  void set_saver(std::shared_ptr<ILocalizeSaver> s) { saver_ = std::move(s); }
  const std::string& saveKey() const { return save_key_; }
  void set_saveKey(std::string k) { save_key_ = std::move(k); }

  // Observers removed while a change is being told are never called after
  // their removal, and the others are all still called.
  void AddObserver(IObserver* ob) override;
  void RemoveObserver(IObserver* ob) override;
  void Notify(int code) override;
  std::size_t observerCount() const;

 private:
  void TrySave(const std::string& languageId);

  Language* active_ = nullptr;
  std::vector<std::shared_ptr<Language>> languages_;
  ConfigParser<LanguageConfig> config_parser_;
  std::shared_ptr<ILocalizeResLoader> res_loader_;
  TextLoader config_loader_;
  std::shared_ptr<ILocalizeSaver> saver_;
  std::string save_key_ = "SelectLanguageId";
  std::vector<IObserver*> observers_;
  int notifying_ = 0;
  bool has_holes_ = false;
};

// A key and optional arguments, rendered in the active language.
class LocalString {
 public:
  LocalString() = default;
  explicit LocalString(std::string key, std::vector<LocalArg> params = {})
      : key_(std::move(key)), format_params_(std::move(params)) {}
  const std::string& Key() const { return key_; }
  void SetKey(std::string key) {
    if (key != key_) key_ = std::move(key);
  }
  std::vector<LocalArg>& formatParams() { return format_params_; }
  void SetFormatParams(std::vector<LocalArg> params) { format_params_ = std::move(params); }
  std::string ToString() const;

 private:
  std::string key_;
  std::vector<LocalArg> format_params_;
};

}  // namespace ostrel

#include "host/resource/resource_manager.h"

template <class T>
std::shared_ptr<T> ostrel::Localization::GetLocalAsset(const std::string& path, const std::string& res) {
  return ResourceManager::instance().LoadAsset<T>(GetLocalAssetPath(path), res);
}
