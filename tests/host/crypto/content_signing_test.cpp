/*
 * Checks Ed25519 signing and verifying and the SHA-256 stream, with the openssl and sha256sum
 * tools as outside judges. A key pair is generated as PEM text; the private half signs bytes and
 * the public half verifies them, either through a static call or through a verifier object that is
 * given the key once. A signature that does not fit gives false, while an unusable key raises
 * CryptographicError.
 */
#include "host/crypto/content_signing.h"

#include <gtest/gtest.h>

#include "host/crypto/crypto_error.h"
#include "tests/host/crypto/test_support.h"

namespace ostrel {
namespace {

using test_support::Quote;
using test_support::ReadFile;
using test_support::Shell;
using test_support::TempDir;
using test_support::WriteFile;

TEST(ContentSigningTest, SignaturesCheckOnlyForTheExactBytesAndTheRightKey) {
  const Ed25519KeyPair key = ContentSigning::Generate();
  const Ed25519KeyPair other = ContentSigning::Generate();
  const std::string index = "1.0.2\nui/main|0123456789abcdef0123456789abcdef|12\n";
  const Bytes sig = ContentSigning::Sign(key.privatePem, AsBytes(index));
  ASSERT_EQ(sig.size(), ContentSigning::kSignatureSize);
  EXPECT_TRUE(ContentSigning::Verify(key.publicPem, AsBytes(index), sig));

  std::string changed = index;
  // The text ends in "12" and a newline, so size - 2 is the "2"; the size field becomes 13 and
  // nothing else changes.
  changed[changed.size() - 2] = '3';
  Bytes truncated(sig.begin(), sig.end() - 1);
  Bytes flipped = sig;
  flipped[10] ^= 1;
  struct Case {
    const char* what;
    std::string pub;
    std::string message;
    Bytes sig;
  } cases[] = {
      {"changed byte", key.publicPem, changed, sig},
      {"other key", other.publicPem, index, sig},
      {"truncated signature", key.publicPem, index, truncated},
      {"flipped bit", key.publicPem, index, flipped},
      {"no signature", key.publicPem, index, {}},
  };
  // Verify must answer false without throwing, even for a signature one byte short or empty, so
  // callers get one kind of answer for bad signatures.
  for (const auto& c : cases) EXPECT_FALSE(ContentSigning::Verify(c.pub, AsBytes(c.message), c.sig)) << c.what;

  ContentVerifier verifier(key.publicPem);
  EXPECT_TRUE(verifier.Verify(AsBytes(index), sig));
  EXPECT_FALSE(verifier.Verify(AsBytes(changed), sig));
}

TEST(ContentSigningTest, KeysThatAreNotEd25519AreRefused) {
  TempDir dir;
  // Makes a well-formed RSA pair, so the refusals below are about the key type and not about
  // unreadable PEM.
  ASSERT_EQ(Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + Quote(dir / "rsa.pem") +
                  " 2>/dev/null && openssl pkey -in " + Quote(dir / "rsa.pem") + " -pubout -out " +
                  Quote(dir / "rsa.pub") + " 2>/dev/null")
                .status,
            0);
  const std::string rsa = ReadFile(dir / "rsa.pem"), rsaPub = ReadFile(dir / "rsa.pub");
  EXPECT_THROW(ContentSigning::Sign(rsa, AsBytes("x")), CryptographicError);
  EXPECT_THROW(ContentVerifier{rsaPub}, CryptographicError);
  EXPECT_THROW(ContentVerifier{"not a key"}, CryptographicError);
  // The right algorithm but the wrong half: a public key cannot sign.
  EXPECT_THROW(ContentSigning::Sign(ContentSigning::Generate().publicPem, AsBytes("x")), CryptographicError);
}

// The openssl command line is the independent peer both ways.
TEST(ContentSigningTest, AgreesWithOpensslBothWays) {
  TempDir dir;
  const std::string message = "2.0\nlua/luaab|00112233445566778899aabbccddeeff|4096\n";
  WriteFile(dir / "msg", message);
  // The && chain stops at the first failing step, so one status covers key creation, export of the
  // public half and signing. -rawin hands openssl the message itself and not a digest of it.
  ASSERT_EQ(Shell("openssl genpkey -algorithm ed25519 -out " + Quote(dir / "k.pem") + " && openssl pkey -in " +
                  Quote(dir / "k.pem") + " -pubout -out " + Quote(dir / "k.pub") + " && openssl pkeyutl -sign -rawin -inkey " +
                  Quote(dir / "k.pem") + " -in " + Quote(dir / "msg") + " -out " + Quote(dir / "msg.sig"))
                .status,
            0);
  const std::string theirs = ReadFile(dir / "msg.sig");
  EXPECT_TRUE(ContentSigning::Verify(ReadFile(dir / "k.pub"), AsBytes(message), AsBytes(theirs)));

  const Ed25519KeyPair ours = ContentSigning::Generate();
  WriteFile(dir / "ours.pub", ours.publicPem);
  const Bytes sig = ContentSigning::Sign(ours.privatePem, AsBytes(message));
  WriteFile(dir / "ours.sig", AsText(sig));
  // openssl pkeyutl exits with a nonzero status when the signature does not match, so the status
  // alone decides and the printed text is dropped.
  EXPECT_EQ(Shell("openssl pkeyutl -verify -rawin -pubin -inkey " + Quote(dir / "ours.pub") + " -in " +
                  Quote(dir / "msg") + " -sigfile " + Quote(dir / "ours.sig") + " >/dev/null")
                .status,
            0);
  // Ed25519 is deterministic: the same key signs the same bytes the same way.
  WriteFile(dir / "ours.pem", ours.privatePem);
  ASSERT_EQ(Shell("openssl pkeyutl -sign -rawin -inkey " + Quote(dir / "ours.pem") + " -in " + Quote(dir / "msg") +
                  " -out " + Quote(dir / "theirs.sig"))
                .status,
            0);
  EXPECT_EQ(ReadFile(dir / "theirs.sig"), std::string(AsText(sig)));
}

TEST(Sha256Test, MatchesKnownAnswersAndSha256sum) {
  EXPECT_EQ(Sha256Stream::Of(AsBytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Stream::Of(AsBytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  TempDir dir;
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  WriteFile(dir / "big.bin", big);
  // sha256sum prints the digest and then the file name, so the first 64 characters are kept.
  auto r = Shell("sha256sum " + Quote(dir / "big.bin") + " | cut -c1-64");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(Sha256Stream::OfFile((dir / "big.bin").string()), test_support::Trim(r.out));
  Sha256Stream s;
  // SHA-256 works on 64-byte blocks, and 1000 = 15 * 64 + 40. The stream must hold those 40 bytes
  // until the second call to reach the same digest as the file.
  s.Update(big.data(), 1000);
  s.Update(big.data() + 1000, big.size() - 1000);
  EXPECT_EQ(s.Finish(), test_support::Trim(r.out));
  // An absent file raises, so it cannot be mistaken for an empty one, whose digest is the first
  // known answer above.
  EXPECT_THROW(Sha256Stream::OfFile((dir / "absent").string()), engine::IOError);
}

}  // namespace
}  // namespace ostrel
