/*
 * Offers two AES-CBC ciphers with different conventions. The text pair takes Base64 keys, pads
 * with zeros and trims NULs after decryption; the byte pair takes raw keys, uses PKCS#7 and
 * rejects empty arguments. The overloads that return a value forward to those that fill a caller's
 * buffer, and each call builds its own cipher object, so no state is kept between calls.
 */
#include "host/crypto/encrypt_util.h"

#include <openssl/crypto.h>

#include "host/crypto/aes_cbc.h"
#include "host/crypto/base64.h"
#include "host/crypto/crypto_error.h"
#include "host/crypto/openssl_util.h"

namespace ostrel {

using crypto_detail::Wiped;

using crypto_detail::AesCbc;
using crypto_detail::KeyFromText;
using crypto_detail::Padding;

Bytes EncryptUtil::GetValideByte(ByteView source, std::size_t len) { return crypto_detail::GetValideByte(source, len); }

std::string EncryptUtil::Encrypt(std::string_view rawString, std::string_view key, std::string_view iv) {
  // Wiped clears the decoded key and IV on every exit, including an exception from the cipher or
  // the Base64 code.
  Wiped k{KeyFromText(key)}, v{KeyFromText(iv)};
  AesCbc aes(k.b, v.b, Padding::Zeros, true);
  Bytes cipher;
  aes.Encrypt(AsBytes(rawString), cipher);
  return Base64::Encode(cipher);
}

std::string EncryptUtil::Decrypt(std::string_view encString, std::string_view key, std::string_view iv) {
  std::string out;
  Decrypt(encString, key, iv, out);
  return out;
}

void EncryptUtil::Decrypt(std::string_view encString, std::string_view key, std::string_view iv, std::string& out) {
  Wiped k{KeyFromText(key)}, v{KeyFromText(iv)};
  AesCbc aes(k.b, v.b, Padding::Zeros, false);
  Base64::DecodeTo(encString, out);
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  // Decrypts in place over the decoded bytes, then cuts the string to the count the cipher
  // returns.
  out.resize(aes.Decrypt({p, out.size()}, p));
  crypto_detail::TrimNuls(out);
}

void EncryptUtil::GenerateRandomKeyIV(std::string& key, std::string& iv) {
  // Only the raw bytes are wiped; the Base64 copies handed to the caller are not.
  Wiped k{crypto_detail::RandomBytes(16)}, v{crypto_detail::RandomBytes(16)};
  key = Base64::Encode(k.b);
  iv = Base64::Encode(v.b);
}

Bytes EncryptUtil::EncryptStringToBytes(std::string_view plainText, ByteView Key, ByteView IV) {
  Bytes out;
  EncryptStringToBytes(plainText, Key, IV, out);
  return out;
}

void EncryptUtil::EncryptStringToBytes(std::string_view plainText, ByteView Key, ByteView IV, Bytes& out) {
  // The checks run in argument order, so when several are empty the first one is named.
  if (plainText.empty()) throw ArgumentMissingError("plainText");
  if (Key.empty()) throw ArgumentMissingError("Key");
  if (IV.empty()) throw ArgumentMissingError("IV");
  // PKCS#7 always adds 1 to 16 bytes: 5 bytes of text become 16 of cipher, and 16 become 32.
  AesCbc aes(Key, IV, Padding::Pkcs7, true);
  aes.Encrypt(AsBytes(plainText), out);
}

std::string EncryptUtil::DecryptStringFromBytes(ByteView cipherText, ByteView Key, ByteView IV) {
  std::string out;
  DecryptStringFromBytes(cipherText, Key, IV, out);
  return out;
}

void EncryptUtil::DecryptStringFromBytes(ByteView cipherText, ByteView Key, ByteView IV, std::string& out) {
  if (cipherText.empty()) throw ArgumentMissingError("cipherText");
  if (Key.empty()) throw ArgumentMissingError("Key");
  if (IV.empty()) throw ArgumentMissingError("IV");
  AesCbc aes(Key, IV, Padding::Pkcs7, false);
  // The plain text is shorter than the cipher text, so this size is enough. The second resize
  // drops the padding: 32 cipher bytes holding 20 of text go from 32 to 20.
  out.resize(cipherText.size());
  out.resize(aes.Decrypt(cipherText, reinterpret_cast<std::uint8_t*>(out.data())));
  // Removes one UTF-8 byte-order mark; the size test leaves texts under three bytes alone.
  if (out.size() >= 3 && out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
}

}  // namespace ostrel
