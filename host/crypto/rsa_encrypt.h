#pragma once
// One RSA key (public, or public and private) with PKCS#1 v1.5 encryption.
// Keys are read from PEM (PKCS#1 "RSA PUBLIC/PRIVATE KEY" or PKCS#8 "PUBLIC/
// PRIVATE KEY") or from the XML form <RSAKeyValue><Modulus/><Exponent/>
// [<P/><Q/><DP/><DQ/><InverseQ/><D/>]</RSAKeyValue>. One thread at a time.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/crypto/bytes.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace ostrel {

class RSAEncrypt {
 public:
  RSAEncrypt();
  ~RSAEncrypt();
  RSAEncrypt(RSAEncrypt&& other) noexcept;
  RSAEncrypt& operator=(RSAEncrypt&& other) noexcept;
  RSAEncrypt(const RSAEncrypt&) = delete;
  RSAEncrypt& operator=(const RSAEncrypt&) = delete;

  // A new key pair of `keySize` bits (e = 65537) as PEM texts: PKCS#8
  // ("PUBLIC KEY", "PRIVATE KEY") when `usePKCS8`, else PKCS#1 ("RSA PUBLIC
  // KEY", "RSA PRIVATE KEY"). Takes tens to hundreds of milliseconds for 2048
  // bits; keep it off the frame loop.
  static void NewRSAKey(std::int32_t keySize, bool usePKCS8, std::string& publicKey, std::string& privateKey);

  // Key size in bits; 0 while no key is loaded.
  std::int32_t keySize() const;
  // Bytes of one RSA block (the modulus length); 0 while no key is loaded.
  std::int32_t blockSize() const;
  bool hasPrivateKey() const;

  // Replace the key. Malformed input raises engine::FormatError (XML, Base64)
  // or CryptographicError (key rejected); the old key is kept then.
  void FromXml(std::string_view xmlKey);
  // `isPublic` keeps only the public half; otherwise the PEM must hold a
  // private key.
  void FromPem(std::string_view pem, bool isPublic);
  // The key in the XML form, with the private members when asked (and held).
  std::string ToXml(bool includePrivate) const;

  // Base64 of Encode(UTF-8 bytes of msg).
  std::string Encode(std::string_view msg);
  // One block per piece of at most blockSize() - 11 bytes, concatenated.
  Bytes Encode(ByteView data);
  // UTF-8 text of Decode(Base64-decoded input).
  std::string Decode(std::string_view encodedMsg);
  // Decrypts one block, or several concatenated blocks piece by piece (needs
  // the private key).
  Bytes Decode(ByteView data);

  void Dispose();

 private:
  EVP_PKEY* Key() const;
  int rsa_padding_;
  EVP_PKEY* rsa_ = nullptr;
};

}  // namespace ostrel
