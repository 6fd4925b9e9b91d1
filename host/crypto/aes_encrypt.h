#pragma once
// AES-128-CBC with PKCS#7 on raw key and IV bytes (each cut to 16), the
// symmetric half of RSAWithAESCryptor.
#include <string>
#include <string_view>

#include "host/crypto/bytes.h"

namespace ostrel {

class AESEncrypt {
 public:
  AESEncrypt() = delete;

  // Base64 text of the cipher bytes; the empty text gives one block.
  // Key or IV shorter than 16 bytes: engine::ArgumentError.
  static std::string Encrypt(std::string_view rawString, ByteView key, ByteView iv);
  // Raw cipher bytes (not Base64) to text, trailing U+0000 removed. Bad
  // padding, partial blocks or no bytes at all: CryptographicError.
  static std::string Decrypt(ByteView encString, ByteView key, ByteView iv);
  // A fresh random 16-byte key and IV.
  static void GenerateRandomKeyIV(Bytes& key, Bytes& iv);

 private:
  static Bytes GetValideByte(ByteView source, std::size_t len);
};

}  // namespace ostrel
