#pragma once
// The process-wide preferences store. Opens lazily, at first use, the file
// "prefs.db" in DataPaths::persistentDataPath() (or the file given to UseFile).
// If that file cannot be opened the error is logged and entries live in memory
// only: Save then reports false.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

class PrefsStore;

class PlayerPrefs {
 public:
  static constexpr const char* kFileName = "prefs.db";

  static void SetString(std::string_view key, std::string_view value);
  static void SetInt(std::string_view key, std::int32_t value);
  static void SetFloat(std::string_view key, float value);
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // True when every change is on disk; a failure is logged.
  static bool Save();

  // Clean shutdown: saves, checkpoints and closes. The next use opens again.
  static void Close();
  // Closes the current store (saving it); the next use opens `file`, or the
  // default file when `file` is empty.
  static void UseFile(std::filesystem::path file);
  static void Reset() { UseFile({}); }
  // The file in use, or the one the next use will open.
  static std::filesystem::path path();
};

}  // namespace engine
