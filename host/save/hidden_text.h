#pragma once
// Hashed keys and encrypted texts for the stores that hide what they keep:
// key -> lowercase hex MD5 of prefix + key; text -> Base64 zero-padded AES
// with the given key and IV. The cipher is prepared once per key and IV.
// Starts with the preferences key material of CryptoSettings. Thread-safe.
#include <memory>
#include <mutex>
#include <optional>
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
  // Encrypt, then "." and a tag (hex of a truncated HMAC-SHA256 of the cipher
  // text under a key derived from the key material), so damage is detected.
  // The tag covers the cipher text only: a stored text kept aside under
  // another key still reads.
  std::string Seal(std::string_view raw);
  // The text of a sealed value, nullopt when its tag does not match; a value
  // without a tag (written before tags) is decrypted as it is.
  std::optional<std::string> Unseal(std::string_view stored);

 private:
  AESEncryptor& CipherLocked();

  mutable std::mutex mutex_;
  std::string prefix_;
  std::string key_;
  std::string iv_;
  std::unique_ptr<AESEncryptor> cipher_;
};

}  // namespace ostrel
