#pragma once
// Small shared pieces over OpenSSL: owning handles, fetched algorithms and
// error text. Internal to the crypto library.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "host/crypto/bytes.h"

namespace ostrel::crypto_detail {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Key material that is wiped when it goes out of scope.
struct Wiped {
  Bytes b;
  ~Wiped() { OPENSSL_cleanse(b.data(), b.size()); }
};

// Fetched once per process; never null (a missing algorithm raises).
const EVP_MD* Md5();
// AES-CBC for a key of 16, 24 or 32 bytes.
const EVP_CIPHER* AesCbcCipher(std::size_t keyBytes);

// The oldest queued OpenSSL error as text (queue cleared), or `fallback`.
std::string TakeError(const char* fallback);

}  // namespace ostrel::crypto_detail
