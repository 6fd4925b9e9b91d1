/*
 * Provides the shared algorithm handles and turns OpenSSL's error queue into message text. Handles
 * are fetched on first use, kept in function-local statics and freed at process exit, so callers
 * must not free them.
 */
#include "host/crypto/openssl_util.h"

#include <openssl/err.h>

#include "host/crypto/crypto_error.h"

namespace ostrel::crypto_detail {

namespace {
template <class T, class Free>
struct Fetched {
  T* p;
  Free free;
  ~Fetched() { free(p); }
};
}  // namespace

const EVP_MD* Md5() {
  // Initialised once even with concurrent first calls. A failed fetch is remembered as null, so
  // each later call throws as well.
  static const Fetched<EVP_MD, decltype(&EVP_MD_free)> md{EVP_MD_fetch(nullptr, "MD5", nullptr), &EVP_MD_free};
  if (!md.p) throw CryptographicError(TakeError("MD5 is not available"));
  return md.p;
}

const EVP_CIPHER* AesCbcCipher(std::size_t keyBytes) {
  using F = Fetched<EVP_CIPHER, decltype(&EVP_CIPHER_free)>;
  static const F c128{EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr), &EVP_CIPHER_free};
  static const F c192{EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr), &EVP_CIPHER_free};
  static const F c256{EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr), &EVP_CIPHER_free};
  const EVP_CIPHER* c = keyBytes == 16 ? c128.p : keyBytes == 24 ? c192.p : keyBytes == 32 ? c256.p : nullptr;
  if (!c) throw CryptographicError("Specified key is not a valid size for this algorithm.");
  return c;
}

std::string TakeError(const char* fallback) {
  unsigned long code = ERR_get_error();
  // Drops the remaining entries, so the next failure does not report a stale cause.
  ERR_clear_error();
  if (code == 0) return fallback;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return std::string(fallback) + " (" + buf + ")";
}

}  // namespace ostrel::crypto_detail
