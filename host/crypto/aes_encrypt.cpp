/*
 * One-shot AES text encryption: each call cuts key and IV, builds its own AesCbc and handles a
 * single message, so calls share no state. Encrypt returns Base64 while Decrypt expects raw bytes,
 * so a caller must decode the text in between.
 */
#include "host/crypto/aes_encrypt.h"

#include <openssl/crypto.h>

#include "host/crypto/aes_cbc.h"
#include "host/crypto/base64.h"

namespace ostrel {

using crypto_detail::Wiped;

using crypto_detail::AesCbc;
using crypto_detail::Padding;

Bytes AESEncrypt::GetValideByte(ByteView source, std::size_t len) { return crypto_detail::GetValideByte(source, len); }

std::string AESEncrypt::Encrypt(std::string_view rawString, ByteView key, ByteView iv) {
  // Only the first 16 bytes count, so a 32-byte key still selects AES-128.
  Wiped k{GetValideByte(key, 16)}, v{GetValideByte(iv, 16)};
  AesCbc aes(k.b, v.b, Padding::Pkcs7, true);
  Bytes cipher;
  aes.Encrypt(AsBytes(rawString), cipher);
  return Base64::Encode(cipher);
}

std::string AESEncrypt::Decrypt(ByteView encString, ByteView key, ByteView iv) {
  Wiped k{GetValideByte(key, 16)}, v{GetValideByte(iv, 16)};
  AesCbc aes(k.b, v.b, Padding::Pkcs7, false);
  // The plaintext is never longer than the cipher bytes, so this size is enough; the returned
  // length then cuts it.
  std::string out(encString.size(), '\0');
  out.resize(aes.Decrypt(encString, reinterpret_cast<std::uint8_t*>(out.data())));
  crypto_detail::TrimNuls(out);
  return out;
}

void AESEncrypt::GenerateRandomKeyIV(Bytes& key, Bytes& iv) {
  key = crypto_detail::RandomBytes(16);
  iv = crypto_detail::RandomBytes(16);
}

}  // namespace ostrel
