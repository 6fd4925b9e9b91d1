#pragma once
// Facts about the running application and device, as settings that the game
// folder, the command line and tests set. Read from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

enum class NetworkReachability : std::uint8_t {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

// The device language numbers scripts and tables use.
enum class SystemLanguage : std::uint8_t {
  Afrikaans = 0, Arabic, Basque, Belarusian, Bulgarian, Catalan, Chinese, Czech, Danish, Dutch,
  English = 10, Estonian, Faroese, Finnish, French, German, Greek, Hebrew, Hungarian, Icelandic,
  Indonesian = 20, Italian, Japanese, Korean, Latvian, Lithuanian, Norwegian, Polish, Portuguese,
  Romanian, Russian = 30, SerboCroatian, Slovak, Slovenian, Spanish, Swedish, Thai, Turkish,
  Ukrainian, Vietnamese, ChineseSimplified = 40, ChineseTraditional = 41, Unknown = 42,
};

// A POSIX locale name such as "en_US.UTF-8", "zh_TW" or "pt_BR" as a
// language; Unknown for "C", "POSIX", empty or unlisted languages.
SystemLanguage SystemLanguageFromLocale(std::string_view locale);

class ApplicationInfo {
 public:
  // Default "ostrel".
  static std::string productName();
  static void SetProductName(std::string name);
  // The application version text; default "1.0".
  static std::string version();
  static void SetVersion(std::string version);
  // Default "android".
  static std::string platform();
  static void SetPlatform(std::string platform);
  // Default ReachableViaLocalAreaNetwork.
  static NetworkReachability internetReachability();
  static void SetInternetReachability(NetworkReachability reachability);
  // From $LC_ALL, $LC_MESSAGES or $LANG (the first set) until set.
  static SystemLanguage systemLanguage();
  static void SetSystemLanguage(SystemLanguage language);
  // Default true: this is a player, not an editor.
  static bool isPlaying();
  static void SetIsPlaying(bool playing);
  // The first scene's path among the built-in resources; default empty.
  static std::string firstScene();
  static void SetFirstScene(std::string scene);

  // Back to the defaults (the language is read from the environment again).
  static void Reset();
};

}  // namespace engine
