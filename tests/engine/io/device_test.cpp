/*
 * Checks the static device facts the engine offers to a game: system language, platform, network
 * reachability, writable folders and screen size. Each test puts values in through setters or
 * environment variables, reads them back through the getters, and calls Reset so that its changes
 * do not reach later tests in the process. Env and TempDir guard the state outside the engine,
 * namely variables and folders. The language test changes the environment first and calls Reset
 * before reading, and that order is what makes the new locale count.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "engine/base/errors.h"
#include "engine/io/application_info.h"
#include "engine/io/data_paths.h"
#include "engine/io/screen.h"
#include "tests/engine/io/temp_dir.h"

namespace engine {
namespace {

using test::TempDir;

// Sets environment variables for one test and puts the old values back.
class Env {
 public:
  // Records the old value on the first call for a name and not again. The folder test sets
  // XDG_DATA_HOME twice, and a second record would make the test's own value the one to restore. A
  // null value removes the variable.
  void Set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name);
      // Copies the text, because the pointer from getenv may stop being valid after a later
      // setenv. nullopt marks a variable that was absent, which the destructor removes again.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Env() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(SystemLanguage, FromLocaleNames) {
  const std::pair<const char*, SystemLanguage> cases[] = {
      {"en_US.UTF-8", SystemLanguage::English},
      {"de_DE@euro", SystemLanguage::German},
      {"ja", SystemLanguage::Japanese},
      {"pt_BR.utf8", SystemLanguage::Portuguese},
      {"nb_NO", SystemLanguage::Norwegian},
      {"zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
      {"zh_TW", SystemLanguage::ChineseTraditional},
      {"zh_HK.Big5", SystemLanguage::ChineseTraditional},
      {"zh-Hant-TW", SystemLanguage::ChineseTraditional},
      {"zh", SystemLanguage::Chinese},
      {"EN_gb", SystemLanguage::English},
      {"C.UTF-8", SystemLanguage::Unknown},
      {"POSIX", SystemLanguage::Unknown},
      {"", SystemLanguage::Unknown},
      {"tlh_KL", SystemLanguage::Unknown},
  };
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(SystemLanguageFromLocale(locale), language) << locale;
  // Pins the numbers behind the names, so inserting or reordering enumerators fails here.
  EXPECT_EQ(static_cast<int>(SystemLanguage::English), 10);
  EXPECT_EQ(static_cast<int>(SystemLanguage::Japanese), 22);
  EXPECT_EQ(static_cast<int>(SystemLanguage::Vietnamese), 39);
  EXPECT_EQ(static_cast<int>(SystemLanguage::Unknown), 42);
}

TEST(ApplicationInfo, DefaultsSettingsAndLanguageFromEnvironment) {
  Env env;
  // LC_ALL outranks the other two, as the ru_RU step below shows, so a value inherited from the
  // shell would decide the result.
  env.Set("LC_ALL", nullptr);
  env.Set("LC_MESSAGES", "fr_FR.UTF-8");
  env.Set("LANG", "ja_JP.UTF-8");
  ApplicationInfo::Reset();
  EXPECT_EQ(ApplicationInfo::systemLanguage(), SystemLanguage::French);  // LC_MESSAGES before LANG
  EXPECT_EQ(ApplicationInfo::platform(), "android");
  EXPECT_EQ(ApplicationInfo::internetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
  EXPECT_TRUE(ApplicationInfo::isPlaying());

  ApplicationInfo::SetSystemLanguage(SystemLanguage::Korean);
  ApplicationInfo::SetInternetReachability(NetworkReachability::NotReachable);
  EXPECT_EQ(ApplicationInfo::systemLanguage(), SystemLanguage::Korean);
  EXPECT_EQ(ApplicationInfo::internetReachability(), NetworkReachability::NotReachable);

  env.Set("LC_ALL", "ru_RU");
  // After Reset the language comes from the environment again and no longer from the Korean set by
  // hand.
  ApplicationInfo::Reset();
  EXPECT_EQ(ApplicationInfo::systemLanguage(), SystemLanguage::Russian);
  ApplicationInfo::Reset();
}

TEST(DataPaths, WritableFolderDefaultsFollowXdgAndAreCreated) {
  TempDir dir;
  Env env;
  env.Set("XDG_DATA_HOME", (dir / "xdg-data").c_str());
  env.Set("XDG_CACHE_HOME", (dir / "xdg-cache").c_str());
  env.Set("HOME", (dir / "home").c_str());
  DataPaths::Reset();
  ApplicationInfo::SetProductName("My Game");

  EXPECT_EQ(DataPaths::persistentDataPath(), (dir / "xdg-data" / "ostrel" / "My Game").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "xdg-data" / "ostrel" / "My Game"));
  EXPECT_EQ(DataPaths::temporaryCachePath(), (dir / "xdg-cache" / "ostrel" / "My Game").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "xdg-cache" / "ostrel" / "My Game"));

  // A relative XDG value does not count; a product name stays one folder.
  env.Set("XDG_DATA_HOME", "relative/data");
  env.Set("XDG_CACHE_HOME", nullptr);
  // The slash turns into an underscore: "../up" becomes the single folder ".._up" and cannot climb
  // out of the ostrel folder.
  ApplicationInfo::SetProductName("../up");
  EXPECT_EQ(DataPaths::persistentDataPath(), (dir / "home" / ".local/share/ostrel/.._up").string());
  EXPECT_EQ(DataPaths::temporaryCachePath(), (dir / "home" / ".cache/ostrel/.._up").string());

  // A path set by hand wins over the XDG and HOME rules, and its folder exists once the getter has
  // returned.
  DataPaths::SetPersistentDataPath((dir / "chosen").string());
  DataPaths::SetDataPath((dir / "game").string());
  EXPECT_EQ(DataPaths::persistentDataPath(), (dir / "chosen").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "chosen"));
  EXPECT_EQ(DataPaths::streamingAssetsPath(), (dir / "game" / "StreamingAssets").string());

  DataPaths::Reset();
  ApplicationInfo::Reset();
  EXPECT_EQ(DataPaths::dataPath(), std::filesystem::current_path().string());
}

TEST(Screen, SafeAreaFollowsTheScreenUntilSet) {
  Screen::Reset();
  EXPECT_EQ(Screen::width(), 1080);
  EXPECT_EQ(Screen::height(), 1920);
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 0, 1080, 1920}));

  Screen::SetResolution(1080, 2400);
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 0, 1080, 2400}));
  // From here the area is fixed: the change to 1440 by 3200 leaves it alone until ResetSafeArea
  // makes it cover the whole screen again.
  Screen::SetSafeArea({0, 50, 1080, 2270});
  Screen::SetResolution(1440, 3200);
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 50, 1080, 2270}));
  Screen::ResetSafeArea();
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 0, 1440, 3200}));

  // A refused size must leave the old one in place, so the width is still 1440.
  EXPECT_THROW(Screen::SetResolution(0, 100), ArgumentError);
  EXPECT_EQ(Screen::width(), 1440);
  Screen::Reset();
}

}  // namespace
}  // namespace engine
