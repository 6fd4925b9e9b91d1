#pragma once
// Ed25519 signatures and SHA-256 digests for signed content: the content
// builder signs what it publishes, the update driver checks it against the
// public key of the build settings.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/crypto/bytes.h"

namespace ostrel {

struct Ed25519KeyPair {
  std::string privatePem;  // PKCS#8 "PRIVATE KEY"
  std::string publicPem;   // SubjectPublicKeyInfo "PUBLIC KEY"
};

class ContentSigning {
 public:
  static constexpr std::size_t kSignatureSize = 64;

  // A fresh key pair from the system's random source.
  static Ed25519KeyPair Generate();
  // The 64-byte signature of `message`. Throws CryptographicError when the
  // PEM text is not an Ed25519 private key.
  static Bytes Sign(std::string_view privatePem, ByteView message);
  // True only for a valid signature of exactly `message` by the key's owner;
  // a key that is not an Ed25519 public key raises CryptographicError.
  static bool Verify(std::string_view publicPem, ByteView message, ByteView signature);
};

// A loaded public key, for checking many messages without re-reading PEM.
class ContentVerifier {
 public:
  // Throws CryptographicError when the text is not an Ed25519 public key.
  explicit ContentVerifier(std::string_view publicPem);
  ~ContentVerifier();
  ContentVerifier(const ContentVerifier&) = delete;
  ContentVerifier& operator=(const ContentVerifier&) = delete;
  bool Verify(ByteView message, ByteView signature) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// SHA-256 as 64 lower-case hex digits.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Update(const void* data, std::size_t size);
  // Hex of what was given; the stream starts again after.
  std::string Finish();

  static std::string Of(ByteView data);
  // Of the whole file; throws engine::IOError when it cannot be read.
  static std::string OfFile(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel
