#pragma once
// An in-memory key/value store prepared for a cloud save: hashed keys to
// encrypted values, as the encrypted preferences keep them. No cloud service
// is reached: Load and Save complete at once with success and transfer
// nothing. Main thread only.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ostrel {

class CloudArchive {
 public:
  using Completion = std::function<void(bool success, const std::string& message)>;

  CloudArchive() = delete;

  static void SetKey(std::string key, std::string iv);
  static std::string GetHash(std::string_view key);
  static std::string Encrypt(std::string_view rawString);
  static std::string Decrypt(std::string_view encString);
  // Adds the encrypted value; a key already present raises engine::ArgumentError.
  static void SetString(std::string_view key, std::string_view val);
  // The value as stored (encrypted), or the default.
  static std::string GetString(std::string_view key, std::string_view defaultValue);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  static void Load(const Completion& completion);
  static void Save(const Completion& completion);

  // Hashed key -> encrypted value.
  static const std::map<std::string, std::string>& data();
};

}  // namespace ostrel
