/*
 * Turns a language list table into a set of selectable languages and answers text, sprite and font
 * lookups from the active one. LoadLanguages parses the list through TextLoader, adds a Language
 * per new key and activates the saved or detected one. ChangeLanguage unloads the old text map,
 * loads the new one, saves the choice and then notifies observers. Resource loaders fetch raw
 * text, and one shared cipher opens it before parsing. With no active language, text lookups
 * answer the key and asset lookups answer null.
 */
#include "host/localization/localization.h"

#include <algorithm>
#include <array>

#include "engine/assets/resources.h"
#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "engine/base/log.h"
#include "engine/io/application_info.h"
#include "engine/io/player_prefs.h"
#include "host/config/config_loader.h"
#include "host/config/table_text.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/core/singleton.h"
#include "host/resource/resource_manager.h"

namespace ostrel {

namespace {
// The content builder parses the language list as start-up will.
const bool kLanguageCheckRegistered = [] {
  // Registered during static initialisation, so no start-up code has to call it. Unlike
  // TextLoader::Load, the check catches nothing: an exception from LoadString reaches whoever runs
  // it.
  table_text::RegisterTableCheck("LanguageConfig", [](std::string_view text) {
    ConfigParser<LanguageConfig> p;
    p.LoadString(text);
  });
  return true;
}();
}  // namespace

namespace {

// Turns the two characters backslash and n, as a table cell spells them, into one line feed. The
// output is never longer than the input, so one reserve is enough. A backslash in last place is
// kept, because the bound test fails before text[i + 1] is read.
std::string WithLineFeeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// An unset argument becomes a null argument instead of being left out, so the arguments behind it
// keep their placeholder numbers.
engine::FormatArg ToFormatArg(const LocalArg& a) {
  struct V {
    engine::FormatArg operator()(std::monostate) const { return engine::FormatArg::From(nullptr); }
    engine::FormatArg operator()(bool b) const { return engine::FormatArg::From(b); }
    engine::FormatArg operator()(std::int64_t i) const { return engine::FormatArg::From(i); }
    engine::FormatArg operator()(double d) const { return engine::FormatArg::From(d); }
    // The string stays alive in the argument list for the whole format.
    engine::FormatArg operator()(const std::string& s) const { return engine::FormatArg::From(s); }
  };
  return std::visit(V{}, a);
}

}  // namespace

// ---- loaders ----

std::optional<std::string> ResourcesLocalWrap::LoadTextAsset(const std::string& ab, const std::string& res) {
  const std::string path = ab + "/" + res;
  auto text = engine::Resources::Load<engine::TextAsset>(path);
  if (!text) {
    LogSystem::Error("load res failed, not find res " + path);
    return std::nullopt;
  }
  return std::string(text->bytes());
}
std::shared_ptr<engine::Sprite> ResourcesLocalWrap::LoadSprite(const std::string& ab, const std::string& spriteName) {
  // The cast gives null both when nothing was loaded and when the asset is of another type.
  return std::dynamic_pointer_cast<engine::Sprite>(engine::Resources::Load(ab + "/" + spriteName, "Sprite"));
}
std::shared_ptr<engine::Font> ResourcesLocalWrap::LoadFont(const std::string& ab, const std::string& resName) {
  return std::dynamic_pointer_cast<engine::Font>(engine::Resources::Load(ab + "/" + resName, "Font"));
}

std::optional<std::string> ResourceManagerLocalWrap::LoadTextAsset(const std::string& ab, const std::string& res) {
  // Language tables travel with the other tables, encrypted when they are.
  std::optional<std::string> text = table_text::LoadFromBundle(ab, res);
  // Opens the text with the game tables' cipher; TextLoader::Load then passes the result through
  // its own cipher as a second stage.
  if (text) return ConfigLoader::OpenText(std::move(*text), res);
  return text;
}
std::shared_ptr<engine::Sprite> ResourceManagerLocalWrap::LoadSprite(const std::string& ab, const std::string& spriteName) {
  return ResourceManager::instance().LoadSprite(ab, spriteName);
}
std::shared_ptr<engine::Font> ResourceManagerLocalWrap::LoadFont(const std::string& ab, const std::string& resName) {
  return ResourceManager::instance().LoadAsset<engine::Font>(ab, resName);
}

std::string PlayerPrefsLocalizeSaver::Load(const std::string& key) { return engine::PlayerPrefs::GetString(key); }
void PlayerPrefsLocalizeSaver::Save(const std::string& saveKey, const std::string& languageId) {
  engine::PlayerPrefs::SetString(saveKey, languageId);
}

namespace {
struct TextLoaderState {
  TableCipher cipher;
};
TableCipher& TextCipher() { return InstanceSlot<TextLoaderState>::Get().cipher; }
}  // namespace

TextLoader::TextLoader() : loader_(std::make_shared<ResourceManagerLocalWrap>()) {}

void TextLoader::SetEncrypt(bool isEncrypt, const std::string& key, const std::string& iv) {
  TextCipher().Set(isEncrypt, key, iv);
}

std::optional<std::string> TextLoader::LoadTextAsset(const std::string& ab, const std::string& asset) {
  // Without a loader the resource manager's text copy gives its hold back at once.
  std::optional<std::string> text =
      loader_ ? loader_->LoadTextAsset(ab, asset) : ResourceManager::instance().ReadText(ab, asset);
  if (!text) LogSystem::Error("load text asset failed with " + ab + "/" + asset);
  return text;
}

// Callers get no status: a failed load shows only as an empty parser, and only if they cleared it
// first, since a missing text leaves the parser untouched.
void TextLoader::Load(IConfigParser& parser, const std::string& ab, const std::string& res) {
  try {
    std::optional<std::string> text = LoadTextAsset(ab, res);
    // Thrown to reach the outer handler, so missing and malformed texts end in the same parse
    // message.
    if (!text) throw engine::NotFoundError("no text " + res + " in " + ab);
    try {
      parser.LoadString(table_text::Open(std::move(*text), TextCipher(), res));
    } catch (...) {
      parser.Clear();  // no table rather than the rows before the fault
      throw;
    }
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("parse {0}/{1} failed! \n{2}", ab, res, engine::DescribeException(e)));
  }
}

// Without arguments the formatter is skipped, so a text such as "Lv {0}" comes back with its
// placeholder.
std::string FormatLocal(const std::string& key, const std::string& text, std::span<const LocalArg> args) {
  if (args.empty()) return text;
  // Texts take a few arguments; only long lists need the heap.
  std::array<engine::FormatArg, 8> small;
  std::vector<engine::FormatArg> large;
  std::span<engine::FormatArg> list(small.data(), args.size());
  // Eight arguments still fit the array; a ninth moves the list to the vector. The switch has to
  // come before the loop, which writes through the span.
  if (args.size() > small.size()) {
    large.resize(args.size());
    list = large;
  }
  for (std::size_t i = 0; i < args.size(); ++i) list[i] = ToFormatArg(args[i]);
  std::string out;
  try {
    engine::FormatTo(out, text, std::span<const engine::FormatArg>(list.data(), list.size()));
    return out;
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format("local string (key:'{0}' value:'{1}') format error:\n{2}", key, text,
                                      engine::DescribeException(e)));
    return text;
  }
}

// ---- Language ----

void Language::Load() {
  // TextLoader does not clear the parser, so leftovers go first. The text map is not cleared:
  // texts put in by AddText before loading stay, and win over table rows with the same key.
  text_config_.Clear();
  missing_logged_.clear();
  if (res_loader_) res_loader_->Load(text_config_, config_.TextPath, config_.TextFile);
  FillTextMap();
  // The map now holds its own strings, so the parsed rows can go.
  text_config_.Clear();
}

void Language::FillTextMap() {
  // Rows in their file order: IDs grow with the rows in every table we ship,
  // and the map is ordered by ID.
  text_map_.reserve(text_map_.size() + text_config_.GetDatas().size());
  for (const auto& [id, row] : text_config_.GetDatas()) {
    std::string text;
    if (!row->Text) {
      // An empty cell still gets a map entry, so GetText answers an empty string for it, not the
      // key, and logs no miss.
      LogSystem::Warn("language text config is empty witch key is " + row->KeyName);
    } else {
      text = WithLineFeeds(*row->Text);
    }
    if (text_map_.count(row->KeyName)) {
      LogSystem::Error("language text key dumplicate " + row->KeyName + " in table " + config_.TextPath + "/" +
                       config_.TextFile + " (ID " + std::to_string(id) + ")");
      // The first row wins: with IDs 10 and 12 under one key, the text of 10 stays and 12 is
      // logged.
      continue;
    }
    text_map_.emplace(row->KeyName, std::move(text));
  }
}

// Texts added with AddText go too, and a later Load brings back only table rows. Forgetting the
// logged misses lets them be reported again.
void Language::Unload() {
  text_map_.clear();
  missing_logged_.clear();
}

void Language::AddText(const std::string& key, const std::string& value) {
  if (text_map_.count(key)) {
    LogSystem::Error(engine::Format("add text failed, already has text with key '{0}'", key));
    return;
  }
  text_map_.emplace(key, WithLineFeeds(value));
}

std::string Language::GetText(const std::string& key) {
  auto it = text_map_.find(key);
  if (it != text_map_.end()) return it->second;
  // Once per key: a label refreshed every frame must not flood the log.
  if (missing_logged_.insert(key).second) LogSystem::Error("not find text by key " + key);
  return key;
}

// ---- Localization ----

Localization& Localization::instance() { return InstanceSlot<Localization>::Get(); }

bool Localization::HasInstance() { return InstanceSlot<Localization>::Peek() != nullptr; }

// Assets and tables start with separate bundle loaders, as config_loader_ makes its own.
// set_resLoader swaps the asset side alone, while LoadLanguages swaps both.
Localization::Localization()
    : res_loader_(std::make_shared<ResourceManagerLocalWrap>()), saver_(std::make_shared<PlayerPrefsLocalizeSaver>()) {}

Localization::~Localization() = default;

// Adds to the set rather than replacing it: listed languages stay, and a row with a listed key is
// logged and skipped. A null loader keeps the loaders in use.
void Localization::LoadLanguages(const std::string& ab, const std::string& configFile,
                                 std::shared_ptr<ILocalizeResLoader> loader) {
  if (loader) {
    res_loader_ = loader;
    config_loader_.set_loader(loader);
  }
  // A second load into an uncleared parser would read its names and settings
  // lines as data and fail.
  config_parser_.Clear();
  config_loader_.Load(config_parser_, ab, configFile);
  for (const auto& [id, row] : config_parser_.GetDatas()) {
    if (GetLanguage(row->Key)) {
      LogSystem::Error("add language failed, already exist language " + row->Key + " in table " + ab + "/" +
                       configFile + " (ID " + std::to_string(id) + ")");
      continue;
    }
    // Languages from the table share a pointer to config_loader_, so a loader set later also
    // serves those already listed, at their next Load.
    AddLanguage(std::make_unique<Language>(*row, &config_loader_));
  }
  std::string saved = saver_ ? saver_->Load(save_key_) : std::string();
  if (!saved.empty() && !GetLanguage(saved)) {
    // A choice the set does not hold (the built-in set is smaller than the
    // full one): show the device's language, keep the choice for later.
    engine::Log::Error("not find language by id " + saved);
    // The former value is put back, not true, since a caller may have turned saving off.
    const bool autoSave = isAutoSave;
    isAutoSave = false;
    ChangeLanguage(AutoDetectLanguage());
    isAutoSave = autoSave;
    return;
  }
  // On a first run the detected language takes the normal path and is therefore saved if
  // isAutoSave is on. An empty set gives an empty ID, which ChangeLanguage logs and ignores.
  ChangeLanguage(saved.empty() ? AutoDetectLanguage() : saved);
}

void Localization::ReloadLanguage(const std::string& ab, const std::string& configFile,
                                  std::shared_ptr<ILocalizeResLoader> loader) {
  // Without this, rows with listed keys would be skipped, and ChangeLanguage would return early
  // when the saved language is already active, leaving its old texts in place.
  ClearLanguages();
  LoadLanguages(ab, configFile, std::move(loader));
}

// The first language in list order that names the device's language wins; otherwise the first with
// an empty list, or failing that the first of all. With A [10], B [] and C [10, 30], device 10
// gives A, 30 gives C and 5 gives B.
std::string Localization::AutoDetectLanguage() const {
  if (languages_.empty()) return "";
  const Language* fallback = nullptr;
  for (const auto& l : languages_)
    if (l->config().ForSystemLanguages.empty()) {
      fallback = l.get();
      break;
    }
  if (!fallback) fallback = languages_.front().get();
  const int device = static_cast<int>(engine::ApplicationInfo::systemLanguage());
  for (const auto& l : languages_) {
    const auto& list = l->config().ForSystemLanguages;
    if (std::find(list.begin(), list.end(), device) != list.end()) return l->ID();
  }
  return fallback->ID();
}

void Localization::ChangeLanguage(const std::string& languageId) {
  Language* lan = GetLanguage(languageId);
  if (!lan) {
    engine::Log::Error("not find language by id " + languageId);
    return;
  }
  if (active_ && active_->ID() == languageId) return;
  if (active_) active_->Unload();
  // A table that fails to load does not stop the switch: TextLoader logs it, and lookups in the
  // new language answer their keys. Observers are told last because their lookups go through
  // active_, which must already point to the loaded language.
  lan->Load();
  active_ = lan;
  TrySave(languageId);
  Notify(0);
}

void Localization::TrySave(const std::string& languageId) {
  if (isAutoSave && saver_) saver_->Save(save_key_, languageId);
}

void Localization::ClearLanguages() {
  config_parser_.Clear();
  // active_ is a bare pointer into the list, so it is unloaded and reset before the list is
  // dropped. Observers are not told and the saved choice is not touched.
  if (active_) active_->Unload();
  active_ = nullptr;
  languages_.clear();
}

// Takes ownership: a null is ignored, and a language with a listed ID is logged and destroyed on
// return.
void Localization::AddLanguage(std::unique_ptr<Language> lan) {
  if (!lan) return;
  if (GetLanguage(lan->ID())) {
    LogSystem::Error("add language failed, already exist language " + lan->ID());
    return;
  }
  languages_.push_back(std::move(lan));
}

Language* Localization::GetLanguage(const std::string& id) const {
  for (const auto& l : languages_)
    if (l->ID() == id) return l.get();
  return nullptr;
}

std::string Localization::GetText(const std::string& key) { return active_ ? active_->GetText(key) : key; }

std::optional<ABAsset> Localization::GetABAsset(const std::string& key) {
  if (!active_) return std::nullopt;
  // A key without a text passes the key itself to the parser, as that is what GetText answers.
  return ABAsset::ParseFromStr(active_->GetText(key), '*');
}

std::shared_ptr<engine::Sprite> Localization::GetSprite(const std::string& key) {
  auto a = GetABAsset(key);
  if (!a || !res_loader_) return nullptr;
  return res_loader_->LoadSprite(a->ab, a->prefab);
}

std::shared_ptr<engine::Font> Localization::GetFont(const std::string& key) {
  auto a = GetABAsset(key);
  if (!a || !res_loader_) return nullptr;
  return res_loader_->LoadFont(a->ab, a->prefab);
}

std::shared_ptr<engine::Font> Localization::GetFont() {
  // FontFile alone decides whether the language has a font; FontPath is passed on even when empty.
  if (!active_ || active_->config().FontFile.empty() || !res_loader_) return nullptr;
  return res_loader_->LoadFont(active_->config().FontPath, active_->config().FontFile);
}

std::string Localization::GetLocalAssetPath(const std::string& path) const {
  // Path "ui/login" with active ID "en" gives "ui/login_en"; nothing here checks that it exists.
  return active_ ? path + "_" + active_->ID() : path;
}

// Duplicates are not checked: an observer added twice is told twice, and RemoveObserver takes away
// only the newest entry. The pointers are not owned, so an observer has to be removed before it is
// destroyed.
void Localization::AddObserver(IObserver* ob) {
  if (ob) observers_.push_back(ob);
}

void Localization::RemoveObserver(IObserver* ob) {
  // Components go away newest first more often than not.
  auto it = std::find(observers_.rbegin(), observers_.rend(), ob);
  if (it == observers_.rend()) return;
  if (notifying_ > 0) {
    *it = nullptr;  // a hole: the walk in progress keeps its positions
    has_holes_ = true;
  } else {
    // The base of a reverse iterator is the element behind it in list order, so one step on is
    // needed first: for B in {A, B, C}, next points at A and its base is B.
    observers_.erase(std::next(it).base());
  }
}

// If A removes B during a walk over {A, B, C}, the list becomes {A, null, C}; C is still reached
// at index 2, and the list shrinks to {A, C} afterwards.
void Localization::Notify(int code) {
  ++notifying_;
  struct Done {
    Localization* self;
    ~Done() {
      // An observer that changes the language starts a nested walk. Only the outermost one closes
      // the holes, as erasing earlier would shift positions under the outer walk. Being a
      // destructor, this also runs when Receive throws.
      if (--self->notifying_ == 0 && self->has_holes_) {
        std::erase(self->observers_, nullptr);
        self->has_holes_ = false;
      }
    }
  } done{this};
  // Re-read the size: observers added during the walk are told too.
  for (std::size_t i = 0; i < observers_.size(); ++i)
    if (IObserver* ob = observers_[i]) ob->Receive(this, code);
}

std::size_t Localization::observerCount() const {
  return static_cast<std::size_t>(std::count_if(observers_.begin(), observers_.end(), [](auto* o) { return o; }));
}

// ---- LocalString ----

std::string LocalString::ToString() const {
  // Answered here so that an empty key is not logged as a miss.
  if (key_.empty()) return "";
  auto& loc = Localization::instance();
  // GetText returns by value; the const reference keeps that temporary alive until the function
  // ends.
  const std::string& text = loc.GetText(key_);
  return FormatLocal(key_, text, format_params_);
}

}  // namespace ostrel
