/*
 * Groups fixed integer and string keys into structs that act as name scopes: the members are
 * static constexpr, so no object is needed and nothing is set up at run time. The string keys are
 * const char*, so == between two of them compares addresses; wrap one in std::string_view to
 * compare the text.
 */
#pragma once
// The game-side constant tables.
namespace gameplay {

// The values have a gap (1, 2, then 10), so they can't be looped over as a range or index a dense
// array.
struct UIID {
  static constexpr int AD_TEST_UI = 1;
  static constexpr int GM_UI = 2;
  static constexpr int MAIN_UI = 10;
};

struct AudioID {
  static constexpr int BGM = 1;
};

struct EventID {
  static constexpr const char* VIDEO_AD_LOADED = "VIDEO_AD_LOADED";
};

// The texts are the lower-case forms of the names: INIT_TIME_1 holds "init_time_1", so the two
// can't be swapped.
struct AnalyzeID {
  static constexpr const char* SDK_INIT_COMPLETE = "sdk_init_complete";
  static constexpr const char* INIT_TIME_1 = "init_time_1";
  static constexpr const char* INIT_TIME_2 = "init_time_2";
  static constexpr const char* INIT_TIME_3 = "init_time_3";
  static constexpr const char* INIT_TIME_4 = "init_time_4";
  static constexpr const char* FPS_AVERAGE_BATTLE_1 = "fps_average_battle_1";
  static constexpr const char* FPS_AVERAGE_BATTLE_2 = "fps_average_battle_2";
  static constexpr const char* FPS_AVERAGE_BATTLE_3 = "fps_average_battle_3";
  static constexpr const char* FPS_AVERAGE_BATTLE_4 = "fps_average_battle_4";
};

// Localization keys of the texts the first loading screen shows before any
// content is loaded; each equals its name.
struct PreInitTextID {
  static constexpr const char* UPDATE_CHECK = "UPDATE_CHECK";
  static constexpr const char* UPDATE_CHECK_ERROR = "UPDATE_CHECK_ERROR";
  static constexpr const char* UPDATE_GETSIZE = "UPDATE_GETSIZE";
  static constexpr const char* UPDATE_GETSIZE_ERROR = "UPDATE_GETSIZE_ERROR";
  static constexpr const char* UPDATE_DOWNLOADING = "UPDATE_DOWNLOADING";
  static constexpr const char* UPDATE_DOWNLOAD_ERROR = "UPDATE_DOWNLOAD_ERROR";
  static constexpr const char* SURE = "SURE";
  static constexpr const char* GAME_INIT = "GAME_INIT";
  static constexpr const char* WAIT_NETWORK = "WAIT_NETWORK";
  static constexpr const char* UPDATE_GAME_REQUIRE = "UPDATE_GAME_REQUIRE";
  static constexpr const char* SKIP = "SKIP";
};

}  // namespace gameplay
