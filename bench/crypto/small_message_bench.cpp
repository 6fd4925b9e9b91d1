// Short messages, where set-up rather than AES dominates: the static text
// cipher (new context per call) beside AESEncryptor (prepared once) and raw
// EVP on a reused context (the limit); the RSA envelope beside the raw RSA
// operation it is built on; and the cost of reading a key.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>

#include "engine/base/log.h"
#include "host/crypto/aes_encryptor.h"
#include "host/crypto/base64.h"
#include "host/crypto/encrypt_util.h"
#include "host/crypto/rsa_encrypt.h"
#include "host/crypto/rsa_with_aes_cryptor.h"

namespace {

using ostrel::Bytes;

// Base64 text of 16 bytes each, the size AES-128-CBC takes for both key and IV.
const std::string kMessageKey64 = "Tz4pXq8Lm2Wc7Rv0Jd5hYg==", kMessageIv64 = "bN3sWf6Ke0Pu9Ly2Hc4TjQ==";

std::string Text(std::int64_t n) { return std::string(static_cast<std::size_t>(n), 'v'); }

// Reads the message length from range(0), so a benchmark that calls this must be registered with
// an Arg. Bytes are counted as plain text for decryption too, which keeps both directions
// comparable.
void PerMessage(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SmallEncrypt_EncryptUtil(benchmark::State& state) {
  const std::string text = Text(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::EncryptUtil::Encrypt(text, kMessageKey64, kMessageIv64));
  PerMessage(state);
}
void BM_SmallEncrypt_AESEncryptor(benchmark::State& state) {
  const std::string text = Text(state.range(0));
  // Built before the loop, so reading the key is not timed; the EncryptUtil case above pays for it
  // on each call.
  ostrel::AESEncryptor aes(kMessageKey64, kMessageIv64);
  for (auto _ : state) benchmark::DoNotOptimize(aes.Encrypt(text));
  PerMessage(state);
}
// Zero padding and Base64 by hand on one context restarted from the IV.
void BM_SmallEncrypt_RawEvpReusedContext(benchmark::State& state) {
  const std::string text = Text(state.range(0));
  const Bytes key = ostrel::Base64::Decode(kMessageKey64), iv = ostrel::Base64::Decode(kMessageIv64);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Binds cipher, key and IV to the context once. The loop then restarts only the IV.
  EVP_EncryptInit_ex2(ctx, cipher, key.data(), iv.data(), nullptr);
  // Rounds the length up to whole 16-byte blocks: 100 becomes 115 / 16 * 16 = 112, while 16 stays
  // 16 and gains no extra block. The vector starts as zeros, so copying the text in leaves the
  // padding already in place.
  Bytes padded((text.size() + 15) / 16 * 16, 0), out(padded.size());
  std::copy(text.begin(), text.end(), padded.begin());
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a terminating NUL.
  // For 112 bytes that is 152 + 1, and this gives 112 / 3 * 4 + 8 = 156; the 8 covers the partial
  // group and the NUL.
  std::string b64(out.size() / 3 * 4 + 8, '\0');
  for (auto _ : state) {
    // Null cipher and key keep the ones already set, so this skips the key set-up and only returns
    // the chaining state to the IV. Each iteration therefore encrypts the same message from the
    // same start.
    EVP_EncryptInit_ex2(ctx, nullptr, nullptr, iv.data(), nullptr);
    // The input is already whole blocks. With OpenSSL's default padding the final call would add
    // another 16 bytes, for which out has no room.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0, fin = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, padded.data(), static_cast<int>(padded.size()));
    // With padding off and whole blocks given, nothing is left to flush: fin is 0 and len alone
    // covers the output.
    EVP_EncryptFinal_ex(ctx, out.data() + len, &fin);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), out.data(), len + fin);
    benchmark::DoNotOptimize(b64.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  PerMessage(state);
}

void BM_SmallDecrypt_EncryptUtil(benchmark::State& state) {
  const std::string enc = ostrel::EncryptUtil::Encrypt(Text(state.range(0)), kMessageKey64, kMessageIv64);
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::EncryptUtil::Decrypt(enc, kMessageKey64, kMessageIv64));
  PerMessage(state);
}
void BM_SmallDecrypt_AESEncryptor(benchmark::State& state) {
  // The cipher text comes from EncryptUtil here as well, so both decryption benchmarks read the
  // same input and AESEncryptor has to accept that format.
  const std::string enc = ostrel::EncryptUtil::Encrypt(Text(state.range(0)), kMessageKey64, kMessageIv64);
  ostrel::AESEncryptor aes(kMessageKey64, kMessageIv64);
  for (auto _ : state) benchmark::DoNotOptimize(aes.Decrypt(enc));
  PerMessage(state);
}

BENCHMARK(BM_SmallEncrypt_RawEvpReusedContext)->Arg(16)->Arg(100);
BENCHMARK(BM_SmallEncrypt_AESEncryptor)->Arg(16)->Arg(100);
BENCHMARK(BM_SmallEncrypt_EncryptUtil)->Arg(16)->Arg(100);
BENCHMARK(BM_SmallDecrypt_AESEncryptor)->Arg(16)->Arg(100);
BENCHMARK(BM_SmallDecrypt_EncryptUtil)->Arg(16)->Arg(100);

// ------------------------------------------------------------ RSA envelope

struct Keys {
  std::string pub, priv;
};
// Generates the pair on the first call and returns the same one afterwards, so the slow 2048-bit
// generation happens once per process. The raised log minimum is not restored here and stays in
// force for whatever runs later.
const Keys& KeyPair() {
  static const Keys k = [] {
    // Each cryptor logs its block size; keep that out of the results.
    engine::Log::SetMinimum(engine::LogType::Warning);
    Keys keys;
    ostrel::RSAEncrypt::NewRSAKey(2048, true, keys.pub, keys.priv);
    return keys;
  }();
  return k;
}

// One public-key PKCS#1 v1.5 encryption of 32 bytes: the floor of sealing.
void BM_Envelope2048_RsaPublicOpOnly(benchmark::State& state) {
  ostrel::RSAEncrypt rsa;
  rsa.FromPem(KeyPair().pub, true);
  // 32 bytes is the length of a 16-byte key followed by a 16-byte IV.
  const Bytes keyIv(32, 7);
  for (auto _ : state) benchmark::DoNotOptimize(rsa.Encode(ostrel::ByteView(keyIv)));
  state.SetItemsProcessed(state.iterations());
}
void BM_Envelope2048_Encode(benchmark::State& state) {
  // KeyPair() is evaluated before the constructor runs, so the log minimum is already raised when
  // the first cryptor is built.
  ostrel::RSAWithAESCryptor sealer(KeyPair().pub, true, true);
  const std::string msg = Text(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(sealer.Encode(msg));
  state.SetItemsProcessed(state.iterations());
}
// One private-key decryption: the floor of opening.
void BM_Envelope2048_RsaPrivateOpOnly(benchmark::State& state) {
  ostrel::RSAEncrypt rsa;
  rsa.FromPem(KeyPair().priv, false);
  // The object loaded with the private PEM also encrypts, since a private key contains the public
  // values. The block is made once, so the loop times decryption alone; the temporary Bytes lives
  // until the end of this statement, long enough for the view.
  const Bytes block = rsa.Encode(ostrel::ByteView(Bytes(32, 7)));
  for (auto _ : state) benchmark::DoNotOptimize(rsa.Decode(ostrel::ByteView(block)));
  state.SetItemsProcessed(state.iterations());
}
void BM_Envelope2048_Decode(benchmark::State& state) {
  ostrel::RSAWithAESCryptor opener(KeyPair().priv, false, true);
  // A temporary cryptor with the public key seals the message once, outside the timing; the opener
  // holds the private key of the same pair.
  const std::string env = ostrel::RSAWithAESCryptor(KeyPair().pub, true, true).Encode(Text(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(opener.Decode(env));
  state.SetItemsProcessed(state.iterations());
}
// Reading a key per object: scripts should keep their cryptor.
void BM_Envelope2048_ConstructFromPublicPem(benchmark::State& state) {
  // Forces key generation before timing starts. Otherwise, when this benchmark runs first, its
  // first iteration would include it.
  KeyPair();
  // The temporary is destroyed within the iteration, so the time covers tearing the cryptor down
  // as well as reading the PEM.
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::RSAWithAESCryptor(KeyPair().pub, true, true));
  state.SetItemsProcessed(state.iterations());
}
void BM_Envelope2048_ConstructFromPrivatePem(benchmark::State& state) {
  KeyPair();
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::RSAWithAESCryptor(KeyPair().priv, false, true));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Envelope2048_RsaPublicOpOnly);
// The two sizes separate the fixed RSA cost, the same for both, from the part that grows with the
// message.
BENCHMARK(BM_Envelope2048_Encode)->Arg(100)->Arg(4096);
BENCHMARK(BM_Envelope2048_RsaPrivateOpOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Envelope2048_Decode)->Arg(100)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Envelope2048_ConstructFromPublicPem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Envelope2048_ConstructFromPrivatePem)->Unit(benchmark::kMicrosecond);

}  // namespace
