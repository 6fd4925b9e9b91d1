#pragma once
// Decrypt-only form of the zero-padded text cipher (Base64 key and IV cut to
// 16 bytes), prepared once in the constructor. One thread at a time.
#include <memory>
#include <string>
#include <string_view>

#include "host/crypto/bytes.h"

namespace ostrel::crypto_detail {
class AesCbc;
}

class Decrypter {
 public:
  Decrypter(std::string_view key, std::string_view iv);
  ~Decrypter();
  Decrypter(Decrypter&&) noexcept;
  Decrypter& operator=(Decrypter&&) noexcept;

  // Base64 cipher text to plain text, trailing U+0000 characters removed.
  std::string Decrypt(std::string_view encString);
  // Raw cipher bytes to raw plain bytes of the same length, zero tail kept.
  ostrel::Bytes Decrypt(ostrel::ByteView array);
  // As above into `out` (resized to the input length; its capacity is reused).
  void Decrypt(ostrel::ByteView array, ostrel::Bytes& out);

 private:
  static ostrel::Bytes GetValideByte(ostrel::ByteView source, std::size_t len);
  std::unique_ptr<ostrel::crypto_detail::AesCbc> transform;
};
