#pragma once
// Hashed keys and encrypted texts for the stores that hide what they keep:
// key -> lowercase hex MD5 of prefix + key; text -> Base64 zero-padded AES
// with the given key and IV. The cipher is prepared once per key and IV.
// Starts with the preferences key material of CryptoSettings. Thread-safe.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ostrel {

class AESEncryptor;

class HiddenText {
 public:
  HiddenText();
  ~HiddenText();
  HiddenText(const HiddenText&) = delete;
  HiddenText& operator=(const HiddenText&) = delete;

  std::string prefix() const;
  void SetPrefix(std::string prefix);
  // Base64 key and IV, checked on the next use.
  void SetKey(std::string key, std::string iv);

  std::string GetHash(std::string_view key) const;
  std::string Encrypt(std::string_view raw);
  std::string Decrypt(std::string_view enc);

 private:
  AESEncryptor& CipherLocked();

  mutable std::mutex mutex_;
  std::string prefix_;
  std::string key_;
  std::string iv_;
  std::unique_ptr<AESEncryptor> cipher_;
};

}  // namespace ostrel
