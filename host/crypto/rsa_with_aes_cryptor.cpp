/*
 * Seals messages under a one-time AES key that is itself encrypted with RSA, and exposes this to
 * Lua scripts. The constructor loads the RSA key and records its block length, which Encode checks
 * its key block against and Decode uses to split the envelope into key block and AES bytes.
 */
#include "host/crypto/rsa_with_aes_cryptor.h"

#include <openssl/crypto.h>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "host/crypto/aes_cbc.h"
#include "host/crypto/aes_encrypt.h"
#include "host/crypto/base64.h"
#include "host/crypto/crypto_error.h"
#include "host/crypto/openssl_util.h"
#include "lua/lua.h"

namespace ostrel {

using crypto_detail::Wiped;

namespace {
// 16 bytes of AES-128 key followed by 16 bytes of IV.
constexpr std::size_t kKeyIv = 32;
}  // namespace

RSAWithAESCryptor::RSAWithAESCryptor(std::string_view key, bool isPublic, bool isPem) {
  if (isPem)
    rsa_.FromPem(key, isPublic);
  else
    rsa_.FromXml(key);
  // The modulus length, which is also what one encrypted block takes.
  aes_key_byte_len_ = rsa_.blockSize();
  engine::Log::Info("==============tmp: key_size_=" + std::to_string(aes_key_byte_len_));
}

std::string RSAWithAESCryptor::Encode(std::string_view msg) {
  Wiped key, iv;
  AESEncrypt::GenerateRandomKeyIV(key.b, iv.b);
  crypto_detail::AesCbc aes(key.b, iv.b, crypto_detail::Padding::Pkcs7, true);
  Bytes body;
  aes.Encrypt(AsBytes(msg), body);
  Wiped keyIv{key.b};
  keyIv.b.insert(keyIv.b.end(), iv.b.begin(), iv.b.end());
  Bytes out = rsa_.Encode(ByteView(keyIv.b));
  // Decode expects exactly one RSA block in front. The 32 bytes of key and IV fit in one only if
  // the modulus has at least 32 + 11 = 43 bytes; a smaller key yields more blocks and is stopped
  // here.
  if (out.size() != static_cast<std::size_t>(aes_key_byte_len_))
    throw CryptographicError("RSA encrypt aes key&iv length not equal to " + std::to_string(aes_key_byte_len_));
  out.insert(out.end(), body.begin(), body.end());
  return Base64::Encode(out);
}

std::string RSAWithAESCryptor::Decode(std::string_view encodedMsg) {
  const Bytes all = Base64::Decode(encodedMsg);
  const auto k = static_cast<std::size_t>(aes_key_byte_len_);
  if (all.size() < k) throw engine::ArgumentError("The envelope is shorter than one RSA block.");
  // One message for every stage, so a failure does not tell which part was wrong.
  try {
    Wiped keyIv{rsa_.Decode(ByteView(all.data(), k))};
    if (keyIv.b.size() < kKeyIv) throw engine::ArgumentError("The envelope's key block is too short.");
    // Both are views into keyIv, which therefore has to outlive the Decrypt call. With a 2048-bit
    // key, envelope bytes 0 to 255 gave this block and the AES data starts at 256.
    const ByteView key(keyIv.b.data(), 16), iv(keyIv.b.data() + 16, 16);
    return AESEncrypt::Decrypt(ByteView(all.data() + k, all.size() - k), key, iv);
  } catch (const CryptographicError&) {
    throw CryptographicError("The envelope could not be opened.");
  }
}

// The recorded block length stays, but the RSA key is gone, so a later Encode throws when it asks
// for it.
void RSAWithAESCryptor::Dispose() { rsa_.Dispose(); }

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(rsa_with_aes_cryptor) {
  using ostrel::RSAWithAESCryptor;
  ostrel::lua::Class<RSAWithAESCryptor>("ostrel", "RSAWithAESCryptor")
      .Constructor<std::string_view, bool, bool>()
      .Method("Encode", &RSAWithAESCryptor::Encode)
      .Method("Decode", &RSAWithAESCryptor::Decode)
      .Method("Dispose", &RSAWithAESCryptor::Dispose);
}
