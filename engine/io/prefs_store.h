#pragma once
// A preferences store on one SQLite file: typed string/int/float entries under
// string keys. Sets are visible at once in memory; Save writes every change
// since the previous Save in one transaction, durable when it returns (WAL,
// synchronous=FULL). A crash loses at most what was set after the last Save.
// A damaged file (an empty one with no log beside it included) is moved
// aside (never deleted), reported, and a fresh store is started; a log whose damage hides committed saves is copied aside and
// reported. A write past the file size limit is an IOError, not SIGXFSZ.
// Safe to call from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

enum class PrefsType : std::uint8_t { String = 0, Int = 1, Float = 2 };

class PrefsStore {
 public:
  struct Options {
    // Wall clock for the name of a damaged file set aside (in local time);
    // LocalClock when empty.
    std::function<std::chrono::system_clock::time_point()> now;
    int busyTimeoutMs = 5000;
  };

  // Opens (or creates) the file, creating its folder. Throws IOError naming the
  // file when it cannot be opened for a reason other than damage.
  explicit PrefsStore(std::filesystem::path path);
  PrefsStore(std::filesystem::path path, Options options);
  // Close(); an error is logged, not thrown.
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  void SetString(std::string_view key, std::string_view value);
  void SetInt(std::string_view key, std::int32_t value);
  void SetFloat(std::string_view key, float value);
  // The default when the key is absent or holds another type.
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes the changes since the last Save in one transaction; on return they
  // are on disk. Throws IOError on failure and keeps the changes for the next try.
  void Save();
  // Save, checkpoint the log into the main file and close. Later calls other
  // than Close throw InvalidOperationError.
  void Close();

  bool isOpen() const;
  bool hasUnsavedChanges() const;
  std::size_t count() const;
  const std::filesystem::path& path() const;
  // Where a damaged file found at open was moved; empty when none was.
  const std::filesystem::path& damagedPath() const;
  // Where a copy of a damaged write-ahead log found at open was put (the
  // store opened with the saves before the damage); empty when none was.
  const std::filesystem::path& damagedLogPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
