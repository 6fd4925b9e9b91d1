/*
 * Signs and checks messages with Ed25519 keys held as PEM text, and computes SHA-256 digests as
 * hex. Key text passes through ReadKey, which rejects other key types, before it reaches OpenSSL.
 * Both Verify methods end in VerifyWith; the static one parses the PEM on each call, while
 * ContentVerifier parses it once and keeps the key. A Sha256Stream owns one digest context that is
 * started on construction and again by Finish, so it can hash one message after another.
 */
#include "host/crypto/content_signing.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "host/crypto/crypto_error.h"
#include "host/crypto/openssl_util.h"

namespace ostrel {

using crypto_detail::MdCtx;
using crypto_detail::PkeyCtx;
using crypto_detail::PkeyPtr;
using crypto_detail::TakeError;

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The BIO reads the caller's memory in place, so the text must outlive it. The explicit length
// means no terminating NUL is needed.
BioPtr MemoryBio(std::string_view text) {
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw CryptographicError(TakeError("cannot read key text"));
  return bio;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, hence the copy into a string before the BIO is
  // freed.
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

PkeyPtr ReadKey(std::string_view pem, bool isPrivate) {
  auto bio = MemoryBio(pem);
  PkeyPtr key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                        : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) throw CryptographicError(TakeError(isPrivate ? "not a private key" : "not a public key"));
  // The PEM readers accept other key types too, such as RSA, so the type is checked separately.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
    throw CryptographicError(isPrivate ? "the signing key is not an Ed25519 key" : "the public key is not an Ed25519 key");
  return key;
}

bool VerifyWith(EVP_PKEY* key, ByteView message, ByteView signature) {
  // A wrong length, say 63 bytes, counts as an invalid signature and not as an error.
  if (signature.size() != ContentSigning::kSignatureSize) return false;
  // A new context for each check keeps digest state from carrying over between messages that share
  // a key.
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1)
    throw CryptographicError(TakeError("cannot start a signature check"));
  // Only 1 means valid; 0 (mismatch) and negative results (other failures) both come back as
  // false.
  const int ok = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size());
  // A rejected signature can leave entries in OpenSSL's error queue, which a later TakeError would
  // report as its own cause.
  ERR_clear_error();
  return ok == 1;
}

std::string Hex(const unsigned char* p, unsigned n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (unsigned i = 0; i < n; ++i) {
    // High nibble first: the byte 0xa7 gives 'a' (index 10), then '7'.
    out[2 * i] = kHex[p[i] >> 4];
    out[2 * i + 1] = kHex[p[i] & 15];
  }
  return out;
}

}  // namespace

Ed25519KeyPair ContentSigning::Generate() {
  PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    throw CryptographicError(TakeError("cannot make an Ed25519 key"));
  // Ownership starts here, once key generation has succeeded and filled raw.
  PkeyPtr key(raw);
  BioPtr priv(BIO_new(BIO_s_mem())), pub(BIO_new(BIO_s_mem()));
  // The null cipher and passphrase arguments make the private PEM unencrypted.
  if (!priv || !pub || PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
    throw CryptographicError(TakeError("cannot write the key pair"));
  return {BioText(priv.get()), BioText(pub.get())};
}

Bytes ContentSigning::Sign(std::string_view privatePem, ByteView message) {
  PkeyPtr key = ReadKey(privatePem, true);
  MdCtx ctx(EVP_MD_CTX_new());
  Bytes sig(kSignatureSize);
  // On input this is the buffer's capacity; EVP_DigestSign replaces it with the number of bytes
  // written, which must again be 64.
  std::size_t len = sig.size();
  // The digest argument is null because Ed25519 does its own hashing; it also needs the whole
  // message in one call, so there is no piecewise update.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != kSignatureSize)
    throw CryptographicError(TakeError("cannot sign"));
  return sig;
}

bool ContentSigning::Verify(std::string_view publicPem, ByteView message, ByteView signature) {
  PkeyPtr key = ReadKey(publicPem, false);
  return VerifyWith(key.get(), message, signature);
}

struct ContentVerifier::Impl {
  PkeyPtr key;
};

ContentVerifier::ContentVerifier(std::string_view publicPem) : impl_(new Impl{ReadKey(publicPem, false)}) {}
// Defined here because unique_ptr can delete Impl only where the type is complete.
ContentVerifier::~ContentVerifier() = default;

bool ContentVerifier::Verify(ByteView message, ByteView signature) const {
  return VerifyWith(impl_->key.get(), message, signature);
}

struct Sha256Stream::Impl {
  MdCtx ctx{EVP_MD_CTX_new()};
  void Start() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
      throw CryptographicError(TakeError("cannot start SHA-256"));
  }
};

Sha256Stream::Sha256Stream() : impl_(new Impl) { impl_->Start(); }
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(const void* data, std::size_t size) {
  // An empty piece is skipped, so a null pointer with size 0 never reaches OpenSSL.
  if (size && EVP_DigestUpdate(impl_->ctx.get(), data, size) != 1)
    throw CryptographicError(TakeError("SHA-256 failed"));
}

std::string Sha256Stream::Finish() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_DigestFinal_ex(impl_->ctx.get(), md, &n) != 1) throw CryptographicError(TakeError("SHA-256 failed"));
  // A finalised context takes no more data until it is initialised again. The digest is already in
  // md, so restarting does not disturb it.
  impl_->Start();
  return Hex(md, n);
}

std::string Sha256Stream::Of(ByteView data) {
  Sha256Stream s;
  s.Update(data.data(), data.size());
  return s.Finish();
}

std::string Sha256Stream::OfFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw engine::IOError("cannot read " + path + " for its SHA-256");
  Sha256Stream s;
  std::vector<char> buf(1 << 16);
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) s.Update(buf.data(), n);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the file is closed.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) throw engine::IOError("cannot read " + path + " for its SHA-256");
  return s.Finish();
}

}  // namespace ostrel
