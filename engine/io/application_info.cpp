/*
 * Holds process-wide application settings behind one mutex and turns locale names into language
 * values. Getters hand out copies, so no reference to shared state leaves the lock. The language
 * differs from the other settings: it stays unset until first asked for, then is taken from the
 * environment and kept. A hook registered during static initialization ties Reset to ProcessReset.
 */
#include "engine/io/application_info.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/process_reset.h"

namespace engine {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters, because tolower is undefined for negative values other than
  // EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Several codes may share a language, such as "he" and "iw". Chinese is absent because its variant
// depends on later parts of the locale. The array size must match the entries exactly: a larger
// one would add entries with an empty code and value 0, and an empty locale would then read as
// Afrikaans.
constexpr std::array<std::pair<std::string_view, SystemLanguage>, 46> kLanguages{{
    {"af", SystemLanguage::Afrikaans},   {"ar", SystemLanguage::Arabic},     {"eu", SystemLanguage::Basque},
    {"be", SystemLanguage::Belarusian},  {"bg", SystemLanguage::Bulgarian},  {"ca", SystemLanguage::Catalan},
    {"cs", SystemLanguage::Czech},       {"da", SystemLanguage::Danish},     {"nl", SystemLanguage::Dutch},
    {"en", SystemLanguage::English},     {"et", SystemLanguage::Estonian},   {"fo", SystemLanguage::Faroese},
    {"fi", SystemLanguage::Finnish},     {"fr", SystemLanguage::French},     {"de", SystemLanguage::German},
    {"el", SystemLanguage::Greek},       {"he", SystemLanguage::Hebrew},     {"iw", SystemLanguage::Hebrew},
    {"hu", SystemLanguage::Hungarian},   {"is", SystemLanguage::Icelandic},  {"id", SystemLanguage::Indonesian},
    {"in", SystemLanguage::Indonesian},  {"it", SystemLanguage::Italian},    {"ja", SystemLanguage::Japanese},
    {"ko", SystemLanguage::Korean},      {"lv", SystemLanguage::Latvian},    {"lt", SystemLanguage::Lithuanian},
    {"no", SystemLanguage::Norwegian},   {"nb", SystemLanguage::Norwegian},  {"nn", SystemLanguage::Norwegian},
    {"pl", SystemLanguage::Polish},      {"pt", SystemLanguage::Portuguese}, {"ro", SystemLanguage::Romanian},
    {"ru", SystemLanguage::Russian},     {"sh", SystemLanguage::SerboCroatian}, {"sr", SystemLanguage::SerboCroatian},
    {"hr", SystemLanguage::SerboCroatian}, {"bs", SystemLanguage::SerboCroatian}, {"sk", SystemLanguage::Slovak},
    {"sl", SystemLanguage::Slovenian},   {"es", SystemLanguage::Spanish},    {"sv", SystemLanguage::Swedish},
    {"th", SystemLanguage::Thai},        {"tr", SystemLanguage::Turkish},    {"uk", SystemLanguage::Ukrainian},
    {"vi", SystemLanguage::Vietnamese},
}};

// The first non-empty variable decides even when its language is unlisted: LC_ALL=C with
// LANG=de_DE gives Unknown.
SystemLanguage FromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) return SystemLanguageFromLocale(v);
  return SystemLanguage::Unknown;
}

struct Settings {
  std::mutex mutex;
  std::string productName = "ostrel";
  std::string version = "1.0";
  std::string platform = "android";
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  // Being empty differs from holding Unknown, so an Unknown result is also kept and not looked up
  // again.
  std::optional<SystemLanguage> language;  // read from the environment when first asked
  bool playing = true;
  std::string firstScene;
};

// A function-local static is built on first use, so callers running during static initialization
// find it ready.
Settings& S() {
  static Settings s;
  return s;
}

}  // namespace

SystemLanguage SystemLanguageFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier], or a tag such as "zh-Hant-TW".
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::vector<std::string> parts;
  // Using <= makes an empty locale still yield one empty part, which keeps parts.front() valid.
  // "pt_BR.UTF-8" is cut to "pt_BR", splits into "pt" and "br", and gives Portuguese.
  for (std::size_t start = 0; start <= locale.size();) {
    const std::size_t end = std::min(locale.find_first_of("_-", start), locale.size());
    parts.push_back(Lower(locale.substr(start, end - start)));
    start = end + 1;
  }
  const std::string& language = parts.front();
  if (language == "zh") {
    // The first recognized part wins, so a script placed before the territory overrides it:
    // "zh-Hans-HK" is Simplified although "hk" alone means Traditional.
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::string& p = parts[i];
      if (p == "tw" || p == "hk" || p == "mo" || p == "hant") return SystemLanguage::ChineseTraditional;
      if (p == "cn" || p == "sg" || p == "hans") return SystemLanguage::ChineseSimplified;
    }
    return SystemLanguage::Chinese;
  }
  for (const auto& [code, value] : kLanguages)
    if (code == language) return value;
  return SystemLanguage::Unknown;
}

// Generates a getter and setter pair that lock the same mutex. It is not recursive, so code
// already holding it must use S() directly and not call these accessors.
#define OSTREL_SETTING(Type, getter, setter, field)      \
  Type ApplicationInfo::getter() {                       \
    std::lock_guard lock(S().mutex);                     \
    return S().field;                                    \
  }                                                      \
  void ApplicationInfo::setter(Type value) {             \
    std::lock_guard lock(S().mutex);                     \
    S().field = std::move(value);                        \
  }

OSTREL_SETTING(std::string, productName, SetProductName, productName)
OSTREL_SETTING(std::string, version, SetVersion, version)
OSTREL_SETTING(std::string, platform, SetPlatform, platform)
OSTREL_SETTING(NetworkReachability, internetReachability, SetInternetReachability, reachability)
OSTREL_SETTING(bool, isPlaying, SetIsPlaying, playing)
OSTREL_SETTING(std::string, firstScene, SetFirstScene, firstScene)

#undef OSTREL_SETTING

SystemLanguage ApplicationInfo::systemLanguage() {
  std::lock_guard lock(S().mutex);
  // Test and store happen under one lock, so threads asking at the same time agree on one value.
  // Later changes to the environment go unseen until Reset.
  if (!S().language) S().language = FromEnvironment();
  return *S().language;
}

void ApplicationInfo::SetSystemLanguage(SystemLanguage language) {
  std::lock_guard lock(S().mutex);
  S().language = language;
}

void ApplicationInfo::Reset() {
  std::lock_guard lock(S().mutex);
  // The mutex makes Settings non-assignable, so the fields are restored one by one. These values
  // repeat the initializers in Settings; change both together.
  Settings& s = S();
  s.productName = "ostrel";
  s.version = "1.0";
  s.platform = "android";
  s.reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  s.language.reset();
  s.playing = true;
  s.firstScene.clear();
}

namespace {
int g_info_reset_key;
// The comma expression exists for its side effect: initializing this constant registers the hook.
[[maybe_unused]] const bool g_info_reset_hooked = (ProcessReset::AddHook(&g_info_reset_key, &ApplicationInfo::Reset), true);
}  // namespace

}  // namespace engine
