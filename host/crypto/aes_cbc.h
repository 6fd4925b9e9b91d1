#pragma once
// AES-CBC over OpenSSL EVP for the cipher classes: key and IV cutting, zero
// and PKCS#7 padding, and a prepared context that restarts from its IV for
// every message. Internal to the crypto library.
#include <string>

#include "host/crypto/bytes.h"
#include "host/crypto/openssl_util.h"

namespace ostrel::crypto_detail {

enum class Padding { Zeros, Pkcs7 };

// A source of exactly `len` bytes unchanged, a longer one cut to its first
// `len` bytes; a shorter one raises engine::ArgumentError (OpenSSL would read
// past its end).
Bytes GetValideByte(ByteView source, std::size_t len);

// Base64 text of a key or IV, decoded and cut to 16 bytes.
Bytes KeyFromText(std::string_view base64, std::size_t len = 16);

class AesCbc {
 public:
  // Key of 16, 24 or 32 bytes, IV of 16 (checked: CryptographicError).
  AesCbc(ByteView key, ByteView iv, Padding padding, bool encrypt);
  AesCbc(AesCbc&&) noexcept = default;
  AesCbc& operator=(AesCbc&&) noexcept = default;
  ~AesCbc();

  // Each call is one independent message starting from the IV.
  // Encrypt replaces the content of `out` with the cipher bytes of `plain`
  // (its memory is reused).
  void Encrypt(ByteView plain, Bytes& out);
  // Decrypts `cipher` into `out`, which must hold cipher.size() bytes; returns
  // the plain length. Under zero padding that is the whole length (the pad
  // comes out as zeros). `out` may equal cipher.data(). No bytes decrypt to
  // none under zero padding and raise CryptographicError under PKCS#7.
  std::size_t Decrypt(ByteView cipher, std::uint8_t* out);

 private:
  void Restart();
  CipherCtx ctx_;
  unsigned char iv_[16];
  Padding padding_;
  bool encrypt_;
};

// `n` bytes from the cryptographic random source; raises CryptographicError
// rather than hand out an unset key.
Bytes RandomBytes(std::size_t n);

// Removes trailing NUL bytes.
void TrimNuls(std::string& s);

}  // namespace ostrel::crypto_detail
