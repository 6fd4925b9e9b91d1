/*
 * Keeps preferences under hashed names with encrypted values: SetString hashes the key, seals the
 * text through HiddenPrefs and hands both to the engine's store, and GetString takes the same path
 * back. The int and float methods only convert to and from text around these two, so a value that
 * does not parse ends as the caller's default. Prefix and key are shared by all calls, so they
 * must be set before the entries that depend on them are read or written. The script class at the
 * end exposes the same methods.
 */
#include "host/save/encrypt_player_prefs.h"

#include <cmath>
#include <limits>

#include "engine/base/format.h"
#include "engine/io/player_prefs.h"
#include "host/core/instances.h"
#include "host/core/log_system.h"
#include "host/save/hidden_text.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

// Its own slot: the cloud archive keeps another prefix and key.
struct PrefsHiddenText : HiddenText {};
HiddenText& HiddenPrefs() { return InstanceSlot<PrefsHiddenText>::Get(); }

// Space and the range from tab to carriage return, compared by value so that the process locale
// plays no part.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string EncryptPlayerPrefs::key_prefix() { return HiddenPrefs().prefix(); }
// Entries written under the earlier prefix stay in the store but are no longer found, because the
// same key now hashes to another name.
void EncryptPlayerPrefs::SetKeyPrefix(std::string prefix) { HiddenPrefs().SetPrefix(std::move(prefix)); }
// The integrity tag depends on the key and IV too: tagged values written under another pair fail
// their check afterwards, and GetString answers the default for them.
void EncryptPlayerPrefs::SetKey(std::string key, std::string iv) { HiddenPrefs().SetKey(std::move(key), std::move(iv)); }
std::string EncryptPlayerPrefs::GetHash(std::string_view key) { return HiddenPrefs().GetHash(key); }
std::string EncryptPlayerPrefs::Encrypt(std::string_view rawString) { return HiddenPrefs().Encrypt(rawString); }
// Takes bare cipher text as Encrypt returns it; the "." and tag that SetString adds are only
// understood by Unseal, which GetString uses.
std::string EncryptPlayerPrefs::Decrypt(std::string_view encString) { return HiddenPrefs().Decrypt(encString); }

void EncryptPlayerPrefs::SetString(std::string_view key, std::string_view val) {
  engine::PlayerPrefs::SetString(GetHash(key), HiddenPrefs().Seal(val));
}

std::string EncryptPlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  // The store gets the default as well, so an absent key comes back as that plain text. It has to
  // be caught before Unseal, which would try to decrypt it.
  std::string raw = engine::PlayerPrefs::GetString(GetHash(key), defaultValue);
  // The stored text equal to the default is answered as is, undecrypted.
  if (raw == defaultValue) return raw;
  std::optional<std::string> text = HiddenPrefs().Unseal(raw);
  if (text) return std::move(*text);
  LogSystem::Error("EncryptPlayerPrefs: the stored value of a key is damaged (its integrity tag does not match); "
                   "answering the default");
  return std::string(defaultValue);
}

void EncryptPlayerPrefs::SetInt(std::string_view key, std::int32_t val) { SetString(key, std::to_string(val)); }

std::int32_t EncryptPlayerPrefs::GetInt(std::string_view key, std::int32_t defaultValue) {
  // The default makes the trip as text and is parsed back when the key is absent. value_or covers
  // stored text that is no int32: "3.5" answers the default, not 3.
  return ParseInt(GetString(key, std::to_string(defaultValue))).value_or(defaultValue);
}

void EncryptPlayerPrefs::SetFloat(std::string_view key, float val) { SetString(key, FloatText(val)); }

float EncryptPlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
  return ParseFloat(GetString(key, FloatText(defaultValue))).value_or(defaultValue);
}

// Tests presence only, without unsealing: a damaged value still counts as present although
// GetString answers the default for it.
bool EncryptPlayerPrefs::HasKey(std::string_view key) { return engine::PlayerPrefs::HasKey(GetHash(key)); }

void EncryptPlayerPrefs::DeleteKey(std::string_view key) { engine::PlayerPrefs::DeleteKey(GetHash(key)); }

void EncryptPlayerPrefs::DeleteAll() { engine::PlayerPrefs::DeleteAll(); }

bool EncryptPlayerPrefs::Save() { return engine::PlayerPrefs::Save(); }

std::string EncryptPlayerPrefs::FloatText(float v) {
  std::string out;
  engine::AppendNumber(out, v, "");
  return out;
}

// Text of white space alone gives an empty string: the first loop moves b up to e and the second
// never runs.
std::string EncryptPlayerPrefs::Trimmed(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsSpace(text[b])) ++b;
  while (e > b && IsSpace(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::optional<std::int32_t> EncryptPlayerPrefs::ParseInt(std::string_view text) {
  const std::string t = Trimmed(text);
  if (t.empty()) return std::nullopt;
  // from_chars accepts a leading '-' but not a '+', so the plus is stepped over here.
  const char* b = t.data() + (t[0] == '+' ? 1 : 0);
  std::int32_t v = 0;
  auto r = std::from_chars(b, t.data() + t.size(), v);
  // Both tests are needed: "2147483648" fails with a range error, while "12abc" parses as 12
  // without an error and is caught only because the end was not reached.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// The sign is taken off first and put back at the end, so the named values and the digits share
// one path. A second sign, as in "+-5", is refused by the check on the first character.
std::optional<float> EncryptPlayerPrefs::ParseFloat(std::string_view text) {
  const std::string t = Trimmed(text);
  if (t.empty()) return std::nullopt;
  std::size_t at = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    at = 1;
  }
  const std::string_view rest = std::string_view(t).substr(at);
  if (rest == "Infinity" || rest == "\xE2\x88\x9E") {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (rest == "NaN") return std::numeric_limits<float>::quiet_NaN();
  // from_chars would also take "inf" and "nan" spellings the text form never has.
  if (rest.empty() || !((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.')) return std::nullopt;
  float v = 0.0f;
  auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  // Checked before the range error, since from_chars reports the end of the number even when it
  // does not fit: "1e40x" is refused, not read as infinity.
  if (r.ptr != rest.data() + rest.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond float range reads as infinity (as the platform's parser does); tiny as 0.
    double d = 0;
    auto rd = std::from_chars(rest.data(), rest.data() + rest.size(), d);
    if (rd.ptr != rest.data() + rest.size()) return std::nullopt;
    v = std::abs(d) > 1 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// "player" and "gold" give "player.gold". Save and GetValue both build their keys here, so a
// change of the form would leave records already stored unfound.
std::string EncryptPlayerPrefs::EntryKey(std::string_view name, std::string_view field) {
  std::string k;
  k.reserve(name.size() + 1 + field.size());
  k.append(name).append(".").append(field);
  return k;
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(encrypt_player_prefs) {
  using ostrel::EncryptPlayerPrefs;
  using std::string_view;
  // The lambdas with a lone key supply the defaults "", 0 and 0.0f. Save needs a lambda because
  // the name also covers the record template, so its bare address would not settle on one
  // function.
  ostrel::lua::Class<EncryptPlayerPrefs>("ostrel", "EncryptPlayerPrefs")
      .StaticProperty("key_prefix", &EncryptPlayerPrefs::key_prefix, &EncryptPlayerPrefs::SetKeyPrefix)
      .Static("SetKey", &EncryptPlayerPrefs::SetKey)
      .Static("GetHash", &EncryptPlayerPrefs::GetHash)
      .Static("Encrypt", &EncryptPlayerPrefs::Encrypt)
      .Static("Decrypt", &EncryptPlayerPrefs::Decrypt)
      .Static("SetString", &EncryptPlayerPrefs::SetString)
      .Static("GetString", &EncryptPlayerPrefs::GetString)
      .Static("GetString", [](string_view key) { return EncryptPlayerPrefs::GetString(key, ""); })
      .Static("SetInt", &EncryptPlayerPrefs::SetInt)
      .Static("GetInt", &EncryptPlayerPrefs::GetInt)
      .Static("GetInt", [](string_view key) { return EncryptPlayerPrefs::GetInt(key, 0); })
      .Static("SetFloat", &EncryptPlayerPrefs::SetFloat)
      .Static("GetFloat", &EncryptPlayerPrefs::GetFloat)
      .Static("GetFloat", [](string_view key) { return EncryptPlayerPrefs::GetFloat(key, 0.0f); })
      .Static("HasKey", &EncryptPlayerPrefs::HasKey)
      .Static("DeleteKey", &EncryptPlayerPrefs::DeleteKey)
      .Static("DeleteAll", &EncryptPlayerPrefs::DeleteAll)
      .Static("Save", [] { return EncryptPlayerPrefs::Save(); });
}
