/*
 * Hashes keys with a prefix and encrypts texts with a cipher built on first use, with one mutex
 * guarding the prefix, the key pair and the cipher.
 */
#include "host/save/hidden_text.h"

#include "host/crypto/aes_encryptor.h"
#include "host/crypto/crypto_settings.h"
#include "host/crypto/md5_util.h"

namespace ostrel {

HiddenText::HiddenText() {
  const CryptoSettings s = CryptoSettings::Current();
  key_ = s.preferencesKey;
  iv_ = s.preferencesIV;
}

HiddenText::~HiddenText() {
  if (cipher_) cipher_->Dispose();
}

std::string HiddenText::prefix() const {
  std::lock_guard lock(mutex_);
  return prefix_;
}

void HiddenText::SetPrefix(std::string prefix) {
  std::lock_guard lock(mutex_);
  prefix_ = std::move(prefix);
}

void HiddenText::SetKey(std::string key, std::string iv) {
  std::lock_guard lock(mutex_);
  if (cipher_) cipher_->Dispose();
  // Dropping the cipher makes the next Encrypt or Decrypt build one from the new pair.
  cipher_.reset();
  key_ = std::move(key);
  iv_ = std::move(iv);
}

std::string HiddenText::GetHash(std::string_view key) const {
  std::string text;
  {
    // Only the prefix needs the lock; the hashing runs outside it on a local copy.
    std::lock_guard lock(mutex_);
    text.reserve(prefix_.size() + key.size());
    text.append(prefix_);
  }
  text.append(key);
  return MD5Util::MD5(text);
}

// The caller must hold mutex_ for as long as it uses the result, since SetKey destroys the cipher.
AESEncryptor& HiddenText::CipherLocked() {
  if (!cipher_) cipher_ = std::make_unique<AESEncryptor>(key_, iv_);
  return *cipher_;
}

std::string HiddenText::Encrypt(std::string_view raw) {
  std::lock_guard lock(mutex_);
  return CipherLocked().Encrypt(raw);
}

std::string HiddenText::Decrypt(std::string_view enc) {
  std::lock_guard lock(mutex_);
  return CipherLocked().Decrypt(enc);
}

}  // namespace ostrel
