/*
 * Decrypts with one AES-CBC transform that the constructor prepares and later calls reuse. The
 * text form decodes Base64, decrypts and trims trailing NULs, while the byte forms leave the zero
 * padding in place. A moved-from object has no transform, so it may only be assigned to or
 * destroyed.
 */
#include "host/crypto/decrypter.h"

#include <openssl/crypto.h>

#include "host/crypto/aes_cbc.h"
#include "host/crypto/base64.h"

using ostrel::crypto_detail::AesCbc;
using ostrel::crypto_detail::Padding;

ostrel::Bytes Decrypter::GetValideByte(ostrel::ByteView source, std::size_t len) {
  return ostrel::crypto_detail::GetValideByte(source, len);
}

Decrypter::Decrypter(std::string_view key, std::string_view iv) {
  ostrel::Bytes k = ostrel::crypto_detail::KeyFromText(key), v = ostrel::crypto_detail::KeyFromText(iv);
  try {
    transform = std::make_unique<AesCbc>(k, v, Padding::Zeros, false);
  } catch (...) {
    // The decoded key and IV are wiped on this path as well, since a plain vector does not clear
    // its memory when freed.
    OPENSSL_cleanse(k.data(), k.size());
    OPENSSL_cleanse(v.data(), v.size());
    throw;
  }
  OPENSSL_cleanse(k.data(), k.size());
  OPENSSL_cleanse(v.data(), v.size());
}

Decrypter::~Decrypter() = default;
Decrypter::Decrypter(Decrypter&&) noexcept = default;
Decrypter& Decrypter::operator=(Decrypter&&) noexcept = default;

std::string Decrypter::Decrypt(std::string_view encString) {
  std::string out;
  ostrel::Base64::DecodeInto(encString, out);
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  // Input and output are the same buffer, so the plain text replaces the decoded bytes without a
  // second allocation.
  out.resize(transform->Decrypt({p, out.size()}, p));
  ostrel::crypto_detail::TrimNuls(out);
  return out;
}

ostrel::Bytes Decrypter::Decrypt(ostrel::ByteView array) {
  ostrel::Bytes out;
  Decrypt(array, out);
  return out;
}

void Decrypter::Decrypt(ostrel::ByteView array, ostrel::Bytes& out) {
  // Sized first because the transform writes through a raw pointer.
  out.resize(array.size());
  transform->Decrypt(array, out.data());
}
