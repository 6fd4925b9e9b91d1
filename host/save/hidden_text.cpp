/*
 * Hashes keys and encrypts or decrypts texts with one lazily built cipher. A single mutex guards
 * the prefix, key, IV and cipher, so each operation sees a matching set even while another thread
 * calls SetKey. Seal and Unseal add and check a tag computed from the same key and IV as the
 * cipher.
 */
#include "host/save/hidden_text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "engine/base/errors.h"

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
  // Dropping the cipher makes the next use build one from the new pair; the lock ensures no other
  // thread is still working with the old one.
  if (cipher_) cipher_->Dispose();
  cipher_.reset();
  key_ = std::move(key);
  iv_ = std::move(iv);
}

std::string HiddenText::GetHash(std::string_view key) const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text.reserve(prefix_.size() + key.size());
    text.append(prefix_);
  }
  // Only the prefix is shared, so the key is appended and hashed outside the lock.
  text.append(key);
  return MD5Util::MD5(text);
}

// The caller must hold mutex_ and keep it while using the reference, since SetKey destroys the
// cipher. If construction throws, cipher_ stays empty and the next call tries again.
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

namespace {
std::string TagOf(const std::string& key, const std::string& iv, std::string_view enc) {
  // Its own key, so the tag says nothing about the cipher's.
  const std::string macKey = "ostrel-prefs-tag:" + key + ":" + iv;
  const std::string_view data = enc;
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, macKey.data(), macKey.size(),
                 reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, sizeof mac, &len) ||
      len < 16)
    throw engine::Error("cannot compute the integrity tag of a value");
  static const char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  // Keeps the first 16 bytes of the MAC, two digits each: 0xA7 becomes "a7", giving 32 characters.
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[mac[i] >> 4];
    out[2 * i + 1] = kHex[mac[i] & 15];
  }
  return out;
}
}  // namespace

std::string HiddenText::Seal(std::string_view raw) {
  std::lock_guard lock(mutex_);
  std::string enc = CipherLocked().Encrypt(raw);
  const std::string tag = TagOf(key_, iv_, enc);
  enc += '.';
  enc += tag;
  return enc;
}

std::optional<std::string> HiddenText::Unseal(std::string_view stored) {
  std::lock_guard lock(mutex_);
  const std::size_t dot = stored.find('.');  // Base64 has no '.'
  if (dot == std::string_view::npos) return CipherLocked().Decrypt(stored);
  const std::string_view enc = stored.substr(0, dot);
  const std::string_view tag = stored.substr(dot + 1);
  const std::string want = TagOf(key_, iv_, enc);
  // The lengths are compared first because CRYPTO_memcmp reads want.size() bytes from both sides;
  // its running time does not depend on where they differ.
  if (tag.size() != want.size() || CRYPTO_memcmp(tag.data(), want.data(), want.size()) != 0) return std::nullopt;
  return CipherLocked().Decrypt(enc);
}

}  // namespace ostrel
