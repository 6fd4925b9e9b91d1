#pragma once
// A hybrid envelope: a fresh AES-128 key and IV encrypt the message (PKCS#7,
// see AESEncrypt), the RSA key encrypts key and IV. Envelope text:
// Base64( RSA-PKCS#1-v1.5(key16 || iv16) [one block] || AES cipher bytes ).
// One thread at a time.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/crypto/rsa_encrypt.h"

namespace ostrel {

class RSAWithAESCryptor {
 public:
  // Loads `key` as PEM (FromPem(key, isPublic)) or, when !isPem, as XML.
  RSAWithAESCryptor(std::string_view key, bool isPublic, bool isPem);

  // Seals `msg` (needs the public key). Every call uses a new AES key and IV.
  std::string Encode(std::string_view msg);
  // Opens an envelope (needs the private key). An envelope that does not open
  // raises CryptographicError with one message whatever stage failed; one
  // shorter than an RSA block, or whose key block is short, ArgumentError.
  std::string Decode(std::string_view encodedMsg);
  void Dispose();

 private:
  RSAEncrypt rsa_;
  std::int32_t aes_key_byte_len_ = 64;
};

}  // namespace ostrel
