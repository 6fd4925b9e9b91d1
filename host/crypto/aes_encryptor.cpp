/*
 * Keeps one decrypting and one encrypting AesCbc ready for a fixed key and IV, and passes Base64
 * text through them. The constructor runs Init, Encrypt and Decrypt use the transforms for as long
 * as they exist, and Dispose ends that for good.
 */
#include "host/crypto/aes_encryptor.h"

#include <openssl/crypto.h>

#include "engine/base/errors.h"
#include "host/crypto/aes_cbc.h"
#include "host/crypto/base64.h"

namespace ostrel {

using crypto_detail::AesCbc;
using crypto_detail::Padding;

namespace {
void Wipe(std::string& s) {
  // Wiping must come before clear(), which sets the size to 0 and would leave nothing to
  // overwrite.
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}
void Wipe(Bytes& b) { OPENSSL_cleanse(b.data(), b.size()); }
}  // namespace

Bytes AESEncryptor::GetValideByte(ByteView source, std::size_t len) { return crypto_detail::GetValideByte(source, len); }

AESEncryptor::AESEncryptor(std::string key, std::string iv) : key_(std::move(key)), iv_(std::move(iv)) { Init(); }

AESEncryptor::~AESEncryptor() { Dispose(); }

void AESEncryptor::Init() {
  // Dispose does not reset this flag, so calling Init afterwards does not revive the object.
  if (is_inited_) return;
  is_inited_ = true;
  Bytes k = crypto_detail::KeyFromText(key_), v = crypto_detail::KeyFromText(iv_);
  // The decoded key and IV are wiped on the failure path as well as after success; each transform
  // has taken what it needs by then.
  try {
    decrptor_ = std::make_unique<AesCbc>(k, v, Padding::Zeros, false);
    encrptor_ = std::make_unique<AesCbc>(k, v, Padding::Zeros, true);
  } catch (...) {
    Wipe(k);
    Wipe(v);
    throw;
  }
  Wipe(k);
  Wipe(v);
}

std::string AESEncryptor::Encrypt(std::string_view rawString) {
  if (!encrptor_) throw engine::InvalidOperationError("AESEncryptor used after Dispose");
  Bytes cipher;
  encrptor_->Encrypt(AsBytes(rawString), cipher);
  return Base64::Encode(cipher);
}

std::string AESEncryptor::Decrypt(std::string_view encString) {
  if (!decrptor_) throw engine::InvalidOperationError("AESEncryptor used after Dispose");
  std::string out;
  Base64::DecodeInto(encString, out);
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  // Decrypts in place: the decoded cipher bytes and the plaintext share one buffer.
  out.resize(decrptor_->Decrypt({p, out.size()}, p));
  crypto_detail::TrimNuls(out);
  return out;
}

// May run more than once, as the destructor calls it again: resetting null pointers and wiping
// empty strings do nothing.
void AESEncryptor::Dispose() {
  decrptor_.reset();
  encrptor_.reset();
  Wipe(key_);
  Wipe(iv_);
}

}  // namespace ostrel
