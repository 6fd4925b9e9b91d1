/*
 * Holds one RSA key as an OpenSSL EVP_PKEY and encrypts or decrypts with it block by block.
 * FromPem and FromXml build a new key object, pass it through CheckUsable and only then free the
 * old key and take over the new one, so a throw leaves the loaded key in place. ToXml, Encode and
 * Decode fetch the key through Key(), which throws while none is loaded. The size limit enforced
 * in CheckUsable is what lets Encode subtract the padding overhead without going below one byte.
 */
#include "host/crypto/rsa_encrypt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <pugixml.hpp>

#include <memory>
#include <utility>

#include "engine/base/errors.h"
#include "host/crypto/base64.h"
#include "host/crypto/crypto_error.h"
#include "host/crypto/openssl_util.h"

namespace ostrel {

using crypto_detail::PkeyCtx;
using crypto_detail::PkeyPtr;
using crypto_detail::TakeError;

namespace {

// PKCS#1 v1.5 encryption padding takes at least 11 bytes: 00 02, eight nonzero random bytes and a
// 00 separator. A 2048-bit key has 256-byte blocks, which leaves 245 bytes of data in each.
constexpr int kPkcs1Overhead = 11;

// Wipes the number before freeing it, because the same deleter also serves D, P, Q and the other
// private members.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct DecoderFree {
  void operator()(OSSL_DECODER_CTX* c) const { OSSL_DECODER_CTX_free(c); }
};
struct EncoderFree {
  void operator()(OSSL_ENCODER_CTX* c) const { OSSL_ENCODER_CTX_free(c); }
};

// The XML members in the order they are written, with OpenSSL's names.
struct Member {
  const char* xml;
  const char* param;
};
// ToXml picks these by index, modulus first and exponent second, and gives each its own width, so
// the order matters.
constexpr Member kPublic[] = {{"Modulus", OSSL_PKEY_PARAM_RSA_N}, {"Exponent", OSSL_PKEY_PARAM_RSA_E}};
// FromXml compares the number of members it found with a literal 5; a change to this list has to
// be matched there.
constexpr Member kCrt[] = {{"P", OSSL_PKEY_PARAM_RSA_FACTOR1},
                           {"Q", OSSL_PKEY_PARAM_RSA_FACTOR2},
                           {"DP", OSSL_PKEY_PARAM_RSA_EXPONENT1},
                           {"DQ", OSSL_PKEY_PARAM_RSA_EXPONENT2},
                           {"InverseQ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
// Kept apart from the lists because its presence decides whether an XML key counts as private.
constexpr Member kD = {"D", OSSL_PKEY_PARAM_RSA_D};

// Returns an owned copy of one key member, or null when the key does not have it. Absence is an
// expected answer here, so the error queue is cleared to keep it from showing up in a later,
// unrelated failure.
Bn GetBn(const EVP_PKEY* key, const char* name) {
  BIGNUM* b = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &b) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return Bn(b);
}

// Big-endian bytes of `b`, left-padded with zeros to `width` when given.
std::string BnToBase64(const BIGNUM* b, int width) {
  // With width 0 the result has the minimal length: 65537 becomes the three bytes 01 00 01, in
  // Base64 "AQAB". A number longer than `width` is written whole, because the larger of the two
  // lengths is used.
  const int n = BN_num_bytes(b);
  Bytes out(static_cast<std::size_t>(std::max(n, width)));
  BN_bn2binpad(b, out.data(), static_cast<int>(out.size()));
  return Base64::Encode(out);
}

// Builds a key from a parameter array; `selection` tells OpenSSL whether to import the public part
// or the whole pair. The caller owns the result, and the array can be freed once this returns.
PkeyPtr FromParams(const OSSL_PARAM* params, int selection) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, const_cast<OSSL_PARAM*>(params)) != 1)
    throw CryptographicError(TakeError("The RSA key is not usable."));
  return PkeyPtr(key);
}

// Exports only the public members and imports them into a new key object, so the result carries no
// private part at all. The key passed in stays the caller's to free.
PkeyPtr PublicHalf(EVP_PKEY* key) {
  OSSL_PARAM* raw = nullptr;
  if (EVP_PKEY_todata(key, EVP_PKEY_PUBLIC_KEY, &raw) != 1)
    throw CryptographicError(TakeError("The RSA key is not usable."));
  std::unique_ptr<OSSL_PARAM, ParamFree> params(raw);
  return FromParams(params.get(), EVP_PKEY_PUBLIC_KEY);
}

struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

// Structural and algebraic checks of a key. OpenSSL's own validation also
// tests the modulus and both factors for primality, which costs milliseconds
// (tens of them for a 2048-bit private key) on every key a script loads.
void CheckUsable(EVP_PKEY* key, bool hasPrivate) {
  auto invalid = [] { return CryptographicError("The RSA key is not valid."); };
  const Bn n = GetBn(key, OSSL_PKEY_PARAM_RSA_N), e = GetBn(key, OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e) throw invalid();
  // Encode uses the block size minus 11 as its piece size and divides by it. An 11-byte key would
  // make that zero and a shorter one would wrap around, so 12 bytes is the smallest size let
  // through.
  if (EVP_PKEY_get_size(key) <= kPkcs1Overhead) throw CryptographicError("The RSA key is too small.");
  // An RSA modulus is a product of odd primes, so it is odd. An even exponent could have no
  // inverse modulo the even p-1, and an exponent of 1 would leave the padded block unchanged.
  if (BN_num_bits(n.get()) > OPENSSL_RSA_MAX_MODULUS_BITS || !BN_is_odd(n.get()) || !BN_is_odd(e.get()) ||
      BN_is_one(e.get()) || BN_cmp(e.get(), n.get()) >= 0)
    throw invalid();
  if (!hasPrivate) return;
  const Bn d = GetBn(key, OSSL_PKEY_PARAM_RSA_D), p = GetBn(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
           q = GetBn(key, OSSL_PKEY_PARAM_RSA_FACTOR2), dp = GetBn(key, OSSL_PKEY_PARAM_RSA_EXPONENT1),
           dq = GetBn(key, OSSL_PKEY_PARAM_RSA_EXPONENT2), qinv = GetBn(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  // All six private members are required, so a key that carries D without the factors is refused.
  if (!d || !p || !q || !dp || !dq || !qinv) throw invalid();
  // The temporaries hold values derived from the private key, so they are taken from OpenSSL's
  // secure heap where one is set up.
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  // The chain below reuses t for each result, and p1 and q1 must be computed and found nonzero
  // before they serve as moduli. With p=5, q=11, n=55, e=3, d=27: 27*3=81 leaves 1 modulo both 4
  // and 10, dp is 27 mod 4 = 3, dq is 27 mod 10 = 7, and qinv is 1 because 11 mod 5 = 1.
  Bn t(BN_secure_new()), p1(BN_secure_new()), q1(BN_secure_new());
  if (!ctx || !t || !p1 || !q1) throw CryptographicError("out of memory");
  // n = p q; d e = 1 mod (p-1) and mod (q-1); the CRT members follow from d, p and q.
  const bool ok = BN_mul(t.get(), p.get(), q.get(), ctx.get()) && BN_cmp(t.get(), n.get()) == 0 &&
                  BN_sub(p1.get(), p.get(), BN_value_one()) && BN_sub(q1.get(), q.get(), BN_value_one()) &&
                  !BN_is_zero(p1.get()) && !BN_is_zero(q1.get()) &&
                  BN_mod_mul(t.get(), d.get(), e.get(), p1.get(), ctx.get()) && BN_is_one(t.get()) &&
                  BN_mod_mul(t.get(), d.get(), e.get(), q1.get(), ctx.get()) && BN_is_one(t.get()) &&
                  BN_mod(t.get(), d.get(), p1.get(), ctx.get()) && BN_cmp(t.get(), dp.get()) == 0 &&
                  BN_mod(t.get(), d.get(), q1.get(), ctx.get()) && BN_cmp(t.get(), dq.get()) == 0 &&
                  BN_mod_mul(t.get(), qinv.get(), q.get(), p.get(), ctx.get()) && BN_is_one(t.get());
  // A BN call that fails also makes `ok` false, so its queued error is dropped and the key is
  // reported as not valid.
  ERR_clear_error();
  if (!ok) throw invalid();
}

// Answering 0 reports that no passphrase is to be had, so a passphrase-protected PEM text ends as
// a decoding failure in FromPem.
int NoPassphrase(char*, size_t, size_t*, const OSSL_PARAM*, void*) { return 0; }

// Prepares a context for one direction. The init call has to come first because it selects the
// operation that the padding setting applies to. Encode and Decode then use one context for all
// blocks of a call.
PkeyCtx CipherCtx(EVP_PKEY* key, bool encrypt, int padding) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1)
    throw CryptographicError(TakeError("RSA init failed"));
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
  // Newer OpenSSL answers random bytes for bad padding; we want the error.
  if (!encrypt) {
    // The parameter holds a pointer to this variable, so it must stay alive until the set call
    // returns.
    unsigned int off = 0;
    OSSL_PARAM p[] = {OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &off), OSSL_PARAM_END};
    EVP_PKEY_CTX_set_params(ctx.get(), p);
  }
#endif
  return ctx;
}

}  // namespace

RSAEncrypt::RSAEncrypt() : rsa_padding_(RSA_PKCS1_PADDING) {}

RSAEncrypt::~RSAEncrypt() { Dispose(); }

// Ownership moves and the source is left with a null key, so its destructor has nothing to free.
RSAEncrypt::RSAEncrypt(RSAEncrypt&& other) noexcept
    : rsa_padding_(other.rsa_padding_), rsa_(std::exchange(other.rsa_, nullptr)) {}

RSAEncrypt& RSAEncrypt::operator=(RSAEncrypt&& other) noexcept {
  // Without this check a self-move would free the very key it is about to take over.
  if (this != &other) {
    Dispose();
    rsa_padding_ = other.rsa_padding_;
    rsa_ = std::exchange(other.rsa_, nullptr);
  }
  return *this;
}

// EVP_PKEY_free accepts null, and resetting the pointer makes a second call, or the destructor
// after it, do nothing.
void RSAEncrypt::Dispose() {
  EVP_PKEY_free(rsa_);
  rsa_ = nullptr;
}

// Lends the pointer without taking a reference; it must not be freed or kept past the next load,
// move or Dispose.
EVP_PKEY* RSAEncrypt::Key() const {
  if (!rsa_) throw engine::InvalidOperationError("No RSA key is loaded.");
  return rsa_;
}

std::int32_t RSAEncrypt::keySize() const { return rsa_ ? EVP_PKEY_get_bits(rsa_) : 0; }
std::int32_t RSAEncrypt::blockSize() const { return rsa_ ? EVP_PKEY_get_size(rsa_) : 0; }
// Asks the key for D each time instead of keeping a flag; the copy that GetBn returns is wiped at
// once.
bool RSAEncrypt::hasPrivateKey() const { return rsa_ && GetBn(rsa_, OSSL_PKEY_PARAM_RSA_D) != nullptr; }

void RSAEncrypt::NewRSAKey(std::int32_t keySize, bool usePKCS8, std::string& publicKey, std::string& privateKey) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), keySize) != 1 || EVP_PKEY_generate(ctx.get(), &raw) != 1)
    throw CryptographicError(TakeError("RSA key generation failed"));
  PkeyPtr key(raw);
  auto encode = [&](int selection, const char* structure) {
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderFree> enc(
        OSSL_ENCODER_CTX_new_for_pkey(key.get(), selection, "PEM", structure, nullptr));
    unsigned char* data = nullptr;
    size_t len = 0;
    // OpenSSL can return a context even when no encoder fits the selection and structure, so the
    // count is checked as well. With `data` null on entry, the call allocates the buffer itself.
    if (!enc || OSSL_ENCODER_CTX_get_num_encoders(enc.get()) == 0 || OSSL_ENCODER_to_data(enc.get(), &data, &len) != 1)
      throw CryptographicError(TakeError("RSA key encoding failed"));
    std::string pem(reinterpret_cast<char*>(data), len);
    // The buffer may hold the private key in clear text, so it is wiped as well as freed once the
    // string has its copy.
    OPENSSL_clear_free(data, len);
    return pem;
  };
  if (usePKCS8) {
    publicKey = encode(EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
    privateKey = encode(EVP_PKEY_KEYPAIR, "PrivateKeyInfo");
  } else {
    // "type-specific" selects the algorithm's own layout, which for RSA is PKCS#1.
    publicKey = encode(EVP_PKEY_PUBLIC_KEY, "type-specific");
    privateKey = encode(EVP_PKEY_KEYPAIR, "type-specific");
  }
}

void RSAEncrypt::FromPem(std::string_view pem, bool isPublic) {
  EVP_PKEY* raw = nullptr;
  // A null structure and a selection of 0 leave both open, so PKCS#1 and PKCS#8 texts, public or
  // private, go through the same decoder.
  std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> dec(
      OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", nullptr, "RSA", 0, nullptr, nullptr));
  if (!dec || OSSL_DECODER_CTX_get_num_decoders(dec.get()) == 0)
    throw CryptographicError(TakeError("No PEM decoder for RSA keys."));
  OSSL_DECODER_CTX_set_passphrase_cb(dec.get(), NoPassphrase, nullptr);
  const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
  size_t len = pem.size();
  const bool decoded = OSSL_DECODER_from_data(dec.get(), &data, &len) == 1;
  // Ownership is taken before the result is checked, so the key is freed on the throwing path too.
  PkeyPtr key(raw);
  if (!decoded || !key) throw CryptographicError(TakeError("The PEM text holds no RSA key."));
  const bool hasPrivate = GetBn(key.get(), OSSL_PKEY_PARAM_RSA_D) != nullptr;
  if (isPublic) {
    // A private PEM is accepted for public use but reduced, so hasPrivateKey() is false afterwards
    // and Decode refuses to run.
    if (hasPrivate) key = PublicHalf(key.get());
  } else if (!hasPrivate) {
    throw CryptographicError("The PEM text holds no private key.");
  }
  CheckUsable(key.get(), !isPublic);
  // Nothing after this point can throw, which is why the old key is freed only now.
  Dispose();
  rsa_ = key.release();
}

void RSAEncrypt::FromXml(std::string_view xmlKey) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xmlKey.data(), xmlKey.size(), pugi::parse_default);
  if (!parsed) throw engine::FormatError(std::string("The RSA key XML is malformed: ") + parsed.description());
  const pugi::xml_node root = doc.child("RSAKeyValue");
  if (!root) throw engine::FormatError("The RSA key XML has no RSAKeyValue element.");

  // The parameter builder stores only pointers to the numbers until OSSL_PARAM_BLD_to_param copies
  // them, so they have to live at least that long.
  std::vector<Bn> keep;
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld) throw CryptographicError("out of memory");
  // Returns false only when the element is absent and leaves it to the caller whether that
  // matters; an element that is present but decodes to nothing throws.
  auto push = [&](const Member& m) -> bool {
    const pugi::xml_node node = root.child(m.xml);
    if (!node) return false;
    const Bytes raw = Base64::Decode(node.text().get());
    if (raw.empty()) throw engine::FormatError(std::string("The RSA key member ") + m.xml + " is empty.");
    Bn bn(BN_bin2bn(raw.data(), static_cast<int>(raw.size()), nullptr));
    if (!bn || OSSL_PARAM_BLD_push_BN(bld.get(), m.param, bn.get()) != 1) throw CryptographicError("out of memory");
    keep.push_back(std::move(bn));
    return true;
  };
  for (const Member& m : kPublic)
    if (!push(m)) throw engine::FormatError(std::string("The RSA key XML has no ") + m.xml + " element.");
  // Without D the CRT elements are not even looked up, and the key is loaded as a public one.
  const bool hasPrivate = push(kD);
  int crt = 0;
  if (hasPrivate)
    for (const Member& m : kCrt) crt += push(m) ? 1 : 0;
  // All five or none: D with only P and Q stops here. None at all gets past this line, but
  // CheckUsable still asks the built key for them.
  if (crt != 0 && crt != 5) throw engine::FormatError("The RSA key XML has only some of P, Q, DP, DQ, InverseQ.");
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  if (!params) throw CryptographicError("out of memory");
  PkeyPtr key = FromParams(params.get(), hasPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
  CheckUsable(key.get(), hasPrivate);
  Dispose();
  rsa_ = key.release();
}

std::string RSAEncrypt::ToXml(bool includePrivate) const {
  EVP_PKEY* key = Key();
  const int k = EVP_PKEY_get_size(key);
  std::string xml = "<RSAKeyValue>";
  auto add = [&](const Member& m, int width) {
    Bn bn = GetBn(key, m.param);
    if (!bn) throw CryptographicError(std::string("The RSA key has no ") + m.xml + ".");
    xml += std::string("<") + m.xml + ">" + BnToBase64(bn.get(), width) + "</" + m.xml + ">";
  };
  add(kPublic[0], k);
  add(kPublic[1], 0);
  if (includePrivate) {
    if (!hasPrivateKey()) throw CryptographicError("The RSA key has no private part.");
    // The factors and CRT values are about half as long as the modulus, rounded up for odd
    // lengths: 128 bytes for k = 256, 65 for k = 129.
    for (const Member& m : kCrt) add(m, (k + 1) / 2);
    add(kD, k);
  }
  return xml + "</RSAKeyValue>";
}

Bytes RSAEncrypt::Encode(ByteView data) {
  EVP_PKEY* key = Key();
  const std::size_t k = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  const std::size_t capacity = k - kPkcs1Overhead;
  PkeyCtx ctx = CipherCtx(key, true, rsa_padding_);
  Bytes out;
  // Sized for the block count rounded up: 500 bytes with k = 256 give 500/245 + 1 = 3 blocks, or
  // 768 bytes. An exact multiple of the capacity reserves one block more than it needs.
  out.reserve((data.size() / capacity + 1) * k);
  std::size_t off = 0;
  // The body runs at least once, so empty input still gives one block, which decrypts to nothing.
  // 500 bytes are cut into pieces of 245, 245 and 10.
  do {
    const std::size_t piece = std::min(capacity, data.size() - off);
    const std::size_t base = out.size();
    out.resize(base + k);
    // Goes in as the room available and comes back as the bytes written, so it is set anew for
    // each block.
    size_t len = k;
    if (EVP_PKEY_encrypt(ctx.get(), out.data() + base, &len, data.data() + off, piece) != 1)
      throw CryptographicError(TakeError("RSA encrypt failed"));
    out.resize(base + len);
    off += piece;
  } while (off < data.size());
  return out;
}

Bytes RSAEncrypt::Decode(ByteView data) {
  EVP_PKEY* key = Key();
  const std::size_t k = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  // Empty input is refused here, since Encode yields at least one block even for an empty message.
  if (data.empty() || data.size() % k != 0)
    throw CryptographicError("The data to decrypt is not whole RSA blocks of " + std::to_string(k) + " bytes.");
  if (!hasPrivateKey()) throw CryptographicError("Decrypting needs the private key.");
  PkeyCtx ctx = CipherCtx(key, false, rsa_padding_);
  Bytes out;
  Bytes block(k);
  for (std::size_t off = 0; off < data.size(); off += k) {
    size_t len = k;
    if (EVP_PKEY_decrypt(ctx.get(), block.data(), &len, data.data() + off, k) != 1) {
      // OpenSSL's details are discarded and the message is fixed, so the error does not say what
      // was wrong with the block. The scratch block is wiped on this path as on the normal one.
      ERR_clear_error();
      OPENSSL_cleanse(block.data(), block.size());
      throw CryptographicError("RSA decrypt failed.");
    }
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(len));
  }
  OPENSSL_cleanse(block.data(), block.size());
  return out;
}

std::string RSAEncrypt::Encode(std::string_view msg) { return Base64::Encode(Encode(AsBytes(msg))); }

std::string RSAEncrypt::Decode(std::string_view encodedMsg) {
  // The decoded temporary lives until the end of the full expression, so the view into it stays
  // valid during the call.
  const Bytes plain = Decode(ByteView(Base64::Decode(encodedMsg)));
  return std::string(plain.begin(), plain.end());
}

}  // namespace ostrel
