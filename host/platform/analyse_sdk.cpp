/*
 * Passes analytics calls from the scripts to the shared client behind ostrel::Analytics(). The
 * class holds no state of its own: each call hands its arguments to the client and, except for
 * item purchases, item uses and events with an attribute map, then writes a log line. The client
 * receives texts as given, while copies bound for the log are escaped first. Exception reports
 * take a longer path, being stripped of folder names and shortened before they are sent. The block
 * at the end registers the same functions for Lua.
 */
#include "host/platform/analyse_sdk.h"

#include "engine/base/log.h"
#include "host/platform/analytics.h"
#include "host/platform/log_text.h"
#include "host/platform/platform_settings.h"
#include "host/platform/simulated_device.h"
#include "lua/lua.h"

namespace gameplay {

namespace {

// Accepts digits and both letter cases, at exactly 24 characters. An empty key fails as well,
// which is why Init tests for emptiness first.
bool IsHexKey(const std::string& key) {
  if (key.size() != 24) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The characters that end a word in ExceptionText. Slashes and the colon are not among them, so a
// path with its line number, such as src/a.lua:12, stays one word.
bool Separates(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '(' || c == ')' ||
         c == '[' || c == ']' || c == '<' || c == '>' || c == ',';
}

}  // namespace

void AnalyseSDK::Init() {
  const auto& s = ostrel::PlatformSettings::Current();
  // No key is a game without analytics; a key of the wrong form is a mistake.
  if (s.analyticsAppKey.empty())
    engine::Log::Info("AnalyseSDK: no analytics application key in the build settings");
  else if (!IsHexKey(s.analyticsAppKey))
    engine::Log::Warning("AnalyseSDK: the analytics application key of the build settings is not 24 hexadecimal characters");
  // Reached in all three cases above: a missing or malformed key changes the log, not whether the
  // client is started.
  ostrel::Analytics().Start(s.analyticsAppKey, s.analyticsChannel);
  engine::Log::Info("AnalyseSDK: sdk init!");
}

void AnalyseSDK::StartLevel(const std::string& level) {
  ostrel::Analytics().StartLevel(level);
  // Only the logged copy is escaped; the record above keeps the text as it came.
  engine::Log::Info("AnalyseSDK: StartLevel " + ostrel::LogText(level));
}
void AnalyseSDK::FailLevel(const std::string& level) {
  ostrel::Analytics().FailLevel(level);
  engine::Log::Info("AnalyseSDK: FailLevel " + ostrel::LogText(level));
}
void AnalyseSDK::FinishLevel(const std::string& level) {
  ostrel::Analytics().FinishLevel(level);
  engine::Log::Info("AnalyseSDK: FinishLevel " + ostrel::LogText(level));
}
void AnalyseSDK::SetUserLevel(std::int32_t level) {
  ostrel::Analytics().SetUserLevel(level);
  engine::Log::Info("AnalyseSDK: SetUserLevel " + std::to_string(level));
}
void AnalyseSDK::BuyItem(const std::string& item, std::int32_t amount, double price) {
  ostrel::Analytics().Buy(item, amount, price);
}
void AnalyseSDK::UseItem(const std::string& item, std::int32_t amount, double price) {
  ostrel::Analytics().Use(item, amount, price);
}
void AnalyseSDK::EventForKey(const std::string& key) {
  ostrel::Analytics().Event(key);
  engine::Log::Info("【打点信息】: Key: " + ostrel::LogText(key));
}
void AnalyseSDK::EventForLabel(const std::string& key, const std::string& label) {
  ostrel::Analytics().Event(key, label);
  engine::Log::Info("【打点信息】: Key: " + ostrel::LogText(key) + " Str: " + ostrel::LogText(label));
}
void AnalyseSDK::Event(const std::string& key, const std::map<std::string, std::string>& map) {
  ostrel::Analytics().Event(key, map);
}

// Each limit belongs to the next group up: 9 gives battle_1, 10 gives battle_2, 25 gives battle_3,
// and 30 or more gives battle_4. The exact average is not sent, only its group.
void AnalyseSDK::EventFPS(std::int32_t levelID, std::int32_t avg) {
  const std::string label = "关卡:" + std::to_string(levelID) + ", 机型:" + ostrel::CurrentDevice().deviceModel();
  const char* key = avg < 10   ? "fps_average_battle_1"
                    : avg < 20 ? "fps_average_battle_2"
                    : avg < 30 ? "fps_average_battle_3"
                               : "fps_average_battle_4";
  // Going through EventForLabel also gives the event its log line.
  EventForLabel(key, label);
}

// Copies separators unchanged and keeps of each word between them only what follows its last slash
// or backslash. For example, "at (src/ui/a.lua:12)" becomes "at (a.lua:12)". A word that ends in a
// slash vanishes.
std::string AnalyseSDK::ExceptionText(const std::string& message) {
  std::string out;
  out.reserve(std::min(message.size(), kMaxExceptionText + 8));
  std::size_t i = 0;
  // Stops early on long messages, but only past the limit, so that the size test below still sees
  // the excess and the byte at the cut exists.
  while (i < message.size() && out.size() < kMaxExceptionText + 4) {
    if (Separates(message[i])) {
      out += message[i++];
      continue;
    }
    std::size_t end = i;
    while (end < message.size() && !Separates(message[end])) ++end;
    // A view into message, so taking the word apart copies nothing until it is appended.
    std::string_view word(message.data() + i, end - i);
    const auto slash = word.find_last_of("/\\");
    out += slash == std::string_view::npos ? word : word.substr(slash + 1);
    i = end;
  }
  if (out.size() > kMaxExceptionText) {
    // out[cut] is the first byte to be dropped. If it is a UTF-8 continuation byte (10xxxxxx), its
    // character began earlier, so the cut moves back to the lead byte. A three-byte character at
    // bytes 254 to 256 moves the cut from 256 to 254 and is dropped whole.
    std::size_t cut = kMaxExceptionText;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    out.resize(cut);
  }
  return out;
}

void AnalyseSDK::EventException(const std::string& message) {
  // The error itself is already on the console; echoing the report again
  // would print its native stack there too.
  const std::string text = ExceptionText(message);
  // The shortened text travels as the label, under one fixed key for all exceptions.
  ostrel::Analytics().Event("EXCEPTION_INFO", text);
  engine::Log::Info("【打点信息】: Key: EXCEPTION_INFO (" + std::to_string(text.size()) + " bytes)");
}

}  // namespace gameplay

OSTREL_SCRIPT_CLASSES(analyse_sdk) {
  using gameplay::AnalyseSDK;
  // The level functions have a number and a text overload, so their bare names are ambiguous; each
  // cast picks one. The number overloads convert to text and call the other.
  ostrel::lua::Class<AnalyseSDK>("gameplay", "AnalyseSDK")
      .Static("Init", &AnalyseSDK::Init)
      .Static("StartLevel", static_cast<void (*)(std::int32_t)>(&AnalyseSDK::StartLevel))
      .Static("StartLevel", static_cast<void (*)(const std::string&)>(&AnalyseSDK::StartLevel))
      .Static("FailLevel", static_cast<void (*)(std::int32_t)>(&AnalyseSDK::FailLevel))
      .Static("FailLevel", static_cast<void (*)(const std::string&)>(&AnalyseSDK::FailLevel))
      .Static("FinishLevel", static_cast<void (*)(std::int32_t)>(&AnalyseSDK::FinishLevel))
      .Static("FinishLevel", static_cast<void (*)(const std::string&)>(&AnalyseSDK::FinishLevel))
      .Static("SetUserLevel", &AnalyseSDK::SetUserLevel)
      .Static("BuyItem", &AnalyseSDK::BuyItem)
      .Static("UseItem", &AnalyseSDK::UseItem)
      .Static("EventForKey", &AnalyseSDK::EventForKey)
      .Static("EventForLabel", &AnalyseSDK::EventForLabel)
      .Static("Event", &AnalyseSDK::Event)
      .Static("EventFPS", &AnalyseSDK::EventFPS)
      .Static("EventException", &AnalyseSDK::EventException);
}
