#pragma once
// Analytics for the scripts: every call goes to the analytics client.
// Thread-safe (exception reports arrive from the thread that logged).
#include <cstdint>
#include <map>
#include <string>

namespace gameplay {

class AnalyseSDK {
 public:
  // Starts the client with the application key and channel of the build settings.
  static void Init();
  static void StartLevel(std::int32_t level) { StartLevel(std::to_string(level)); }
  static void StartLevel(const std::string& level);
  static void FailLevel(std::int32_t level) { FailLevel(std::to_string(level)); }
  static void FailLevel(const std::string& level);
  static void FinishLevel(std::int32_t level) { FinishLevel(std::to_string(level)); }
  static void FinishLevel(const std::string& level);
  static void SetUserLevel(std::int32_t level);
  static void BuyItem(const std::string& item, std::int32_t amount, double price);
  static void UseItem(const std::string& item, std::int32_t amount, double price);
  static void EventForKey(const std::string& key);
  static void EventForLabel(const std::string& key, const std::string& label);
  static void Event(const std::string& key, const std::map<std::string, std::string>& map);
  // Key by the average frame rate, label the level and the device model.
  static void EventFPS(std::int32_t levelID, std::int32_t avg);
  // Sent cut to kMaxExceptionText bytes and without folder names.
  static void EventException(const std::string& message);

  static constexpr std::size_t kMaxExceptionText = 256;
  // What EventException sends: every path reduced to its file name, then cut
  // at a character boundary.
  static std::string ExceptionText(const std::string& message);
};

}  // namespace gameplay
