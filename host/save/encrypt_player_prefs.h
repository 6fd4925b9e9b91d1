#pragma once
// Preferences with hidden keys and values, over the engine's preferences
// store: a key is stored as the lowercase hex MD5 of key_prefix + key, a value
// as the Base64 zero-padded AES text of its text form, then "." and an
// integrity tag (values written before tags read as they are). Nothing
// records a value's type; reading with another type parses the same text.
//
// The key and IV start as the preferences key material of CryptoSettings
// (the values every installation has written with). Main thread only.
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ostrel {

class EncryptPlayerPrefs {
 public:
  EncryptPlayerPrefs() = delete;

  // Text put in front of every key before hashing.
  static std::string key_prefix();
  static void SetKeyPrefix(std::string prefix);

  // Replaces the key and IV (Base64 texts; checked on the next use).
  static void SetKey(std::string key, std::string iv);
  static std::string GetHash(std::string_view key);
  static std::string Encrypt(std::string_view rawString);
  // Raises the cipher's error for text that is not Base64 whole blocks.
  static std::string Decrypt(std::string_view encString);

  static void SetString(std::string_view key, std::string_view val);
  // The default when absent, when the stored text equals it, or when the
  // value fails its integrity tag (logged); else the decrypted text (a
  // cipher error of an untagged value reaches the caller).
  static std::string GetString(std::string_view key, std::string_view defaultValue);
  static void SetInt(std::string_view key, std::int32_t val);
  // The default too when the stored text is not a number.
  static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue);
  static void SetFloat(std::string_view key, float val);
  static float GetFloat(std::string_view key, float defaultValue);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  // Empties the whole store, entries of other writers included.
  static void DeleteAll();
  // Asks the store to reach the disk now; false (logged) when it could not.
  static bool Save();

  // The public fields of a described record: strings, 32-bit integers and
  // floats under name + "." + field; 64-bit integers as decimal text.
  template <class T>
  static void Save(std::string_view name, const T& o);
  // A new T with the fields Save stored (strings "", numbers 0 when absent).
  template <class T>
  static T GetValue(std::string_view name);

  // Text form of a float, independent of the process locale.
  static std::string FloatText(float v);
  // Leading and trailing white space and a sign allowed; nullopt otherwise.
  static std::optional<std::int32_t> ParseInt(std::string_view text);
  static std::optional<float> ParseFloat(std::string_view text);

 private:
  template <class T, class F>
  static void ForEachPublicField(F&& f) {
    using Fields = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
    boost::mp11::mp_for_each<Fields>(f);
  }
  template <class F>
  static F ParseWide(std::string_view text) {
    const std::string t = Trimmed(text);
    F v{};
    const char* b = t.data();
    if (!t.empty() && t[0] == '+') ++b;
    auto r = std::from_chars(b, t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() ? v : F{};
  }
  static std::string Trimmed(std::string_view text);
  static std::string EntryKey(std::string_view name, std::string_view field);
};

template <class T>
void EncryptPlayerPrefs::Save(std::string_view name, const T& o) {
  ForEachPublicField<T>([&](auto d) {
    using F = std::remove_cvref_t<decltype(o.*d.pointer)>;
    const std::string key = EntryKey(name, d.name);
    const F& v = o.*d.pointer;
    if constexpr (std::is_same_v<F, std::string>) {
      SetString(key, v);
    } else if constexpr (std::is_same_v<F, bool>) {
      // not stored
    } else if constexpr (std::is_integral_v<F> && sizeof(F) <= 4 &&
                         (std::is_signed_v<F> || sizeof(F) < 4)) {
      SetInt(key, static_cast<std::int32_t>(v));
    } else if constexpr (std::is_integral_v<F>) {
      SetString(key, std::to_string(v));  // wider than the int entries hold
    } else if constexpr (std::is_same_v<F, float>) {
      SetFloat(key, v);
    }
  });
}

template <class T>
T EncryptPlayerPrefs::GetValue(std::string_view name) {
  T o{};
  ForEachPublicField<T>([&](auto d) {
    using F = std::remove_cvref_t<decltype(o.*d.pointer)>;
    const std::string key = EntryKey(name, d.name);
    F& v = o.*d.pointer;
    if constexpr (std::is_same_v<F, std::string>) {
      v = GetString(key, "");
    } else if constexpr (std::is_same_v<F, bool>) {
    } else if constexpr (std::is_integral_v<F> && sizeof(F) <= 4 &&
                         (std::is_signed_v<F> || sizeof(F) < 4)) {
      v = static_cast<F>(GetInt(key, 0));
    } else if constexpr (std::is_integral_v<F>) {
      v = ParseWide<F>(GetString(key, "0"));
    } else if constexpr (std::is_same_v<F, float>) {
      v = GetFloat(key, 0.0f);
    }
  });
  return o;
}

}  // namespace ostrel
