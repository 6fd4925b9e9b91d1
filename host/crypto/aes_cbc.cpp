/*
 * Runs AES-CBC messages through one OpenSSL context per object. The constructor sets up the key
 * and keeps a copy of the IV; Encrypt and Decrypt then call Restart before the first block, which
 * makes messages independent of each other. Because they share that context, two calls on one
 * object must not overlap. Large inputs go through in slices, and the chaining state carries over
 * from slice to slice. Failed OpenSSL calls surface as CryptographicError.
 */
#include "host/crypto/aes_cbc.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/base/errors.h"
#include "host/crypto/base64.h"
#include "host/crypto/crypto_error.h"

namespace ostrel::crypto_detail {

namespace {
constexpr std::size_t kBlock = 16;
// EVP takes int lengths; feed big inputs in slices of whole blocks.
constexpr std::size_t kSlice = std::size_t{1} << 30;
}  // namespace

Bytes GetValideByte(ByteView source, std::size_t len) {
  if (source.size() < len)
    throw engine::ArgumentError("Key or IV is " + std::to_string(source.size()) + " bytes; " +
                                std::to_string(len) + " are needed.");
  return Bytes(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(len));
}

Bytes KeyFromText(std::string_view base64, std::size_t len) {
  Bytes raw = Base64::Decode(base64);
  Bytes cut = GetValideByte(raw, len);
  // The decoded buffer holds key material, including any bytes beyond the cut, so it is wiped
  // before its memory is released.
  OPENSSL_cleanse(raw.data(), raw.size());
  return cut;
}

AesCbc::AesCbc(ByteView key, ByteView iv, Padding padding, bool encrypt)
    : ctx_(EVP_CIPHER_CTX_new()), padding_(padding), encrypt_(encrypt) {
  // EVP receives only a pointer to the IV and reads a full block from it, so the length has to be
  // checked before the init call.
  if (iv.size() != kBlock) throw CryptographicError("Specified initialization vector (IV) does not match the block size for this algorithm.");
  const EVP_CIPHER* cipher = AesCbcCipher(key.size());
  if (!ctx_ || EVP_CipherInit_ex2(ctx_.get(), cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1)
    throw CryptographicError(TakeError("AES init failed"));
  // Kept because the context's own chaining value changes with each block; Restart needs the
  // original.
  std::memcpy(iv_, iv.data(), kBlock);
  EVP_CIPHER_CTX_set_padding(ctx_.get(), padding == Padding::Pkcs7 ? 1 : 0);
}

AesCbc::~AesCbc() { OPENSSL_cleanse(iv_, sizeof iv_); }

void AesCbc::Restart() {
  // Keeps the key schedule, resets the chaining state to the IV.
  if (EVP_CipherInit_ex2(ctx_.get(), nullptr, nullptr, iv_, encrypt_ ? 1 : 0, nullptr) != 1)
    throw CryptographicError(TakeError("AES init failed"));
  EVP_CIPHER_CTX_set_padding(ctx_.get(), padding_ == Padding::Pkcs7 ? 1 : 0);
}

void AesCbc::Encrypt(ByteView plain, Bytes& out) {
  Restart();
  const std::size_t whole = plain.size() / kBlock * kBlock;
  const std::size_t tail = plain.size() - whole;
  // Room for the finished message. 20 bytes need 32 under either padding; 32 bytes need 32 under
  // zero padding but 48 under PKCS#7, which adds a whole block when the text already fills its
  // last one. Empty input gives 0 or 16.
  std::size_t total = whole;
  if (padding_ == Padding::Pkcs7)
    total += kBlock;
  else if (tail)
    total += kBlock;
  out.resize(total);
  std::uint8_t* o = out.data();
  std::size_t written = 0;
  int n = 0;
  // The slice size is a multiple of 16, so no slice ends inside a block and EVP buffers nothing
  // between rounds.
  for (std::size_t off = 0; off < whole; off += kSlice) {
    const std::size_t len = std::min(kSlice, whole - off);
    if (EVP_EncryptUpdate(ctx_.get(), o + written, &n, plain.data() + off, static_cast<int>(len)) != 1)
      throw CryptographicError(TakeError("AES encrypt failed"));
    written += static_cast<std::size_t>(n);
  }
  if (tail) {
    std::uint8_t last[kBlock] = {};
    std::memcpy(last, plain.data() + whole, tail);
    // Under zero padding the short last block is filled with zeros; PKCS#7 pads it itself.
    const int len = padding_ == Padding::Zeros ? static_cast<int>(kBlock) : static_cast<int>(tail);
    // With zero padding a full block goes out here and Final adds nothing. With PKCS#7 EVP only
    // buffers the short tail, n is 0, and Final writes the padded block.
    if (EVP_EncryptUpdate(ctx_.get(), o + written, &n, last, len) != 1)
      throw CryptographicError(TakeError("AES encrypt failed"));
    written += static_cast<std::size_t>(n);
  }
  if (EVP_EncryptFinal_ex(ctx_.get(), o + written, &n) != 1) throw CryptographicError(TakeError("AES encrypt failed"));
  written += static_cast<std::size_t>(n);
  out.resize(written);
}

std::size_t AesCbc::Decrypt(ByteView cipher, std::uint8_t* out) {
  if (cipher.size() % kBlock != 0) throw CryptographicError("The input data is not a complete block.");
  if (cipher.empty()) {
    // PKCS#7 always leaves at least one block; no bytes at all is a cut-off text.
    if (padding_ == Padding::Pkcs7) throw CryptographicError("Padding is invalid and cannot be removed.");
    return 0;
  }
  Restart();
  std::size_t written = 0;
  int n = 0;
  // Padding is switched off in this mode, so EVP writes each block at once and the output is
  // exactly as long as the input.
  if (padding_ == Padding::Zeros) {
    for (std::size_t off = 0; off < cipher.size(); off += kSlice) {
      const std::size_t len = std::min(kSlice, cipher.size() - off);
      if (EVP_DecryptUpdate(ctx_.get(), out + written, &n, cipher.data() + off, static_cast<int>(len)) != 1)
        throw CryptographicError(TakeError("AES decrypt failed"));
      written += static_cast<std::size_t>(n);
    }
    if (EVP_DecryptFinal_ex(ctx_.get(), out + written, &n) != 1) throw CryptographicError(TakeError("AES decrypt failed"));
    return written + static_cast<std::size_t>(n);
  }
  // PKCS#7: EVP holds the last block back until Final, which can write up to
  // one block more than the last Update; decrypt that block by hand so the
  // output never needs more room than the input.
  const std::size_t body = cipher.size() - kBlock;
  for (std::size_t off = 0; off < body; off += kSlice) {
    const std::size_t len = std::min(kSlice, body - off);
    if (EVP_DecryptUpdate(ctx_.get(), out + written, &n, cipher.data() + off, static_cast<int>(len)) != 1)
      throw CryptographicError(TakeError("AES decrypt failed"));
    written += static_cast<std::size_t>(n);
  }
  // Two blocks are needed: the one EVP held back from the body plus the final one. For 48 cipher
  // bytes the body is 32, of which the loop writes 16; the next Update puts the held 16 bytes
  // here, and Final adds 0 to 15 more. With a single cipher block the loop does not run and only
  // Final writes.
  std::uint8_t last[2 * kBlock];
  if (EVP_DecryptUpdate(ctx_.get(), last, &n, cipher.data() + body, static_cast<int>(kBlock)) != 1)
    throw CryptographicError(TakeError("AES decrypt failed"));
  std::size_t lastLen = static_cast<std::size_t>(n);
  int fin = 0;
  if (EVP_DecryptFinal_ex(ctx_.get(), last + lastLen, &fin) != 1) {
    OPENSSL_cleanse(last, sizeof last);
    // Empties OpenSSL's error queue, so that this expected kind of failure does not turn up in the
    // message of a later, unrelated one.
    ERR_clear_error();
    throw CryptographicError("Padding is invalid and cannot be removed.");
  }
  lastLen += static_cast<std::size_t>(fin);
  // Only the bytes left after unpadding are copied, which keeps the total within cipher.size().
  std::memcpy(out + written, last, lastLen);
  OPENSSL_cleanse(last, sizeof last);
  return written + lastLen;
}

Bytes RandomBytes(std::size_t n) {
  Bytes out(n);
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw CryptographicError(TakeError("no random bytes"));
  return out;
}

// Works from the end only: NULs inside the text stay, a text of nothing but NULs becomes empty,
// and NULs that ended the original plaintext go as well.
void TrimNuls(std::string& s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == '\0') --end;
  s.resize(end);
}

}  // namespace ostrel::crypto_detail
