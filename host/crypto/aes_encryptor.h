#pragma once
// The zero-padded text cipher of EncryptUtil, prepared once for one key and IV
// and reused for any number of independent messages. One thread at a time.
#include <memory>
#include <string>
#include <string_view>

#include "host/crypto/bytes.h"

namespace ostrel {

namespace crypto_detail {
class AesCbc;
}

class AESEncryptor {
 public:
  // Base64 key and IV; prepares both transforms at once (errors as
  // EncryptUtil::Encrypt).
  AESEncryptor(std::string key, std::string iv);
  ~AESEncryptor();
  AESEncryptor(const AESEncryptor&) = delete;
  AESEncryptor& operator=(const AESEncryptor&) = delete;

  // Does nothing once prepared.
  void Init();
  // As EncryptUtil::Encrypt / Decrypt with the stored key and IV. After
  // Dispose they raise engine::InvalidOperationError.
  std::string Encrypt(std::string_view rawString);
  std::string Decrypt(std::string_view encString);
  // Releases both transforms and wipes the stored key texts.
  void Dispose();

 private:
  static Bytes GetValideByte(ByteView source, std::size_t len);

  bool is_inited_ = false;
  std::string key_;
  std::string iv_;
  std::unique_ptr<crypto_detail::AesCbc> decrptor_;
  std::unique_ptr<crypto_detail::AesCbc> encrptor_;
};

}  // namespace ostrel
