// The three AES profiles against the NIST CBC vectors and the openssl command
// line, plus the edge cases of key cutting, padding and bad input.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/base/errors.h"
#include "host/crypto/aes_encrypt.h"
#include "host/crypto/aes_encryptor.h"
#include "host/crypto/base64.h"
#include "host/crypto/crypto_error.h"
#include "host/crypto/crypto_settings.h"
#include "host/crypto/decrypter.h"
#include "host/crypto/encrypt_util.h"
#include "tests/host/crypto/test_support.h"

namespace {

using namespace test_support;
using ostrel::AESEncrypt;
using ostrel::AESEncryptor;
using ostrel::Base64;
using ostrel::Bytes;
using ostrel::EncryptUtil;

// The vectors come from a fixed system path, so these tests depend on the package that installs
// them there.
const fs::path kAesVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/AES/CBC";

// Gives the text expected back from the decrypt forms that drop trailing NULs: "ends in NULs" plus
// two NULs goes in as 14 bytes and comes back as 12. A text of nothing but NULs becomes empty.
std::string TrimNul(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// The four texts hold raw bytes, already decoded from hex by LoadNist; encrypt tells which section
// the case came from and only labels failures.
struct NistCase {
  std::string file;
  bool encrypt;
  std::string key, iv, plain, cipher;
};

// Reads each .rsp file line by line, collecting fields into one NistCase and storing a copy when
// the case's last line is seen. The collecting case is not reset in between, so a field keeps its
// old value until its next line replaces it.
std::vector<NistCase> LoadNist() {
  std::vector<NistCase> cases;
  for (const auto& e : fs::directory_iterator(kAesVectors)) {
    if (e.path().extension() != ".rsp") continue;
    std::ifstream in(e.path());
    std::string line;
    bool encrypt = true;
    NistCase c;
    while (std::getline(in, line)) {
      // The section names are compared with the whole line, so stray white space at the ends has
      // to go first.
      line = Trim(line);
      if (line == "[ENCRYPT]") encrypt = true;
      if (line == "[DECRYPT]") encrypt = false;
      auto value = [&](const char* tag) -> std::string* {
        std::string t = std::string(tag) + " = ";
        if (line.rfind(t, 0) != 0) return nullptr;
        // Static so that the returned pointer outlives the call. The next matching call overwrites
        // the same string, which is why the callers below copy it at once.
        static std::string v;
        v = Unhex(line.substr(t.size()));
        return &v;
      };
      if (auto* v = value("KEY")) c.key = *v;
      if (auto* v = value("IV")) c.iv = *v;
      if (auto* v = value("PLAINTEXT")) c.plain = *v;
      if (auto* v = value("CIPHERTEXT")) c.cipher = *v;
      // A case ends with whichever of the two texts its section lists last.
      if ((encrypt && line.rfind("CIPHERTEXT", 0) == 0) || (!encrypt && line.rfind("PLAINTEXT", 0) == 0)) {
        c.file = e.path().filename().string();
        c.encrypt = encrypt;
        cases.push_back(c);
      }
    }
  }
  return cases;
}

// CBC is invertible, so cases from both sections are run in both directions whichever one they
// were listed for.
TEST(AesProfiles, NistCbcVectors) {
  const auto cases = LoadNist();
  // Without this check an empty list would skip the loop and check none of the ciphers.
  ASSERT_GT(cases.size(), 1000u) << "python3-cryptography-vectors is not installed";
  int with16 = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + (c.encrypt ? " encrypt " : " decrypt ") + Hex(c.key));
    const Bytes key = B(c.key), iv = B(c.iv);
    // Whole-key PKCS#7: the vector's blocks, then one block of padding.
    Bytes enc = EncryptUtil::EncryptStringToBytes(c.plain, key, iv);
    ASSERT_EQ(enc.size(), c.cipher.size() + 16);
    // In CBC a block depends only on the blocks before it, so the added padding block at the end
    // leaves the vector's own blocks unchanged and the prefix can be compared.
    EXPECT_EQ(Hex(Bytes(enc.begin(), enc.begin() + static_cast<long>(c.cipher.size()))), Hex(c.cipher));
    EXPECT_EQ(EncryptUtil::DecryptStringFromBytes(enc, key, iv), c.plain);
    // The profiles below use only 16 bytes of key, so a 24 or 32 byte key would run as AES-128 and
    // could not reproduce its vector.
    if (c.key.size() != 16) continue;
    ++with16;
    // Whole blocks need no zero padding, so the text cipher gives the vector exactly.
    const std::string k64 = Base64::Encode(key), iv64 = Base64::Encode(iv);
    EXPECT_EQ(EncryptUtil::Encrypt(c.plain, k64, iv64), Base64::Encode(B(c.cipher)));
    // The text form drops trailing NULs, and a vector's plain text may end in some. The byte form
    // on the next line keeps them, so it is compared with the untrimmed text.
    EXPECT_EQ(EncryptUtil::Decrypt(Base64::Encode(B(c.cipher)), k64, iv64), TrimNul(c.plain));
    EXPECT_EQ(Hex(Decrypter(k64, iv64).Decrypt(B(c.cipher))), Hex(c.plain));
  }
  // Shows that the key size test above did not skip the 16 byte profiles altogether.
  EXPECT_GT(with16, 300);
}

// Runs `openssl enc` over `input` and answers its output.
std::string OpensslEnc(const TempDir& tmp, const std::string& args, std::string_view input) {
  // Both file names are reused by every call with the same directory, so each call replaces the
  // input and output of the one before.
  WriteFile(tmp / "in.bin", input);
  RunResult r = Shell("openssl enc " + args + " -in " + Quote(tmp / "in.bin") + " -out " + Quote(tmp / "out.bin"));
  // Stopping here keeps a failed run from handing back the out.bin of an earlier call.
  if (r.status != 0) throw std::runtime_error("openssl enc " + args + " failed");
  return ReadFile(tmp / "out.bin");
}

// Rounds the length up to whole blocks: 17 gives (17 + 15) / 16 * 16 = 32, while 16 stays 16 and 0
// stays 0, so whole blocks gain nothing.
std::string ZeroPad(std::string s) {
  s.resize((s.size() + 15) / 16 * 16, '\0');
  return s;
}

// The lengths sit around the block edges: 0, 1, 15, 16, 17, 31 and 32 bytes, then 5 bytes of
// multi-byte UTF-8. The last entry passes its length of 14 explicitly, because a plain literal
// would end at the first NUL.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = {
      "",
      "a",
      "fifteen bytes!!",
      "0123456789abcdef",
      "0123456789abcdefg",
      std::string(31, 'x'),
      std::string(32, 'y'),
      "\xC3\xA9\xE4\xB8\xAD",  // é中
      std::string("ends in NULs\0\0", 14),
  };
  return texts;
}

TEST(AesProfiles, ZeroPaddedTextCipherMatchesOpensslBothWays) {
  TempDir tmp;
  // The shipped preferences key decodes to 24 bytes; the cipher uses 16.
  const auto settings = ostrel::CryptoSettings::Current();
  const std::string key = settings.preferencesKey, iv = settings.preferencesIV;
  // With -nopad openssl neither adds nor strips padding, so it shows the zero tail as it is and
  // needs whole blocks as input, hence ZeroPad. The 32 hex digits kept of the key are its first 16
  // bytes.
  const std::string args = " -aes-128-cbc -nopad -K " + Hex(Base64::Decode(key)).substr(0, 32) +
                           " -iv " + Hex(Base64::Decode(iv));
  for (const auto& text : Texts()) {
    SCOPED_TRACE(Hex(text));
    const std::string ours = EncryptUtil::Encrypt(text, key, iv);
    // Base64 length of the padded text: one byte pads to 16, which gives 16 / 3 * 4 = 20 plus 4
    // for the remainder, so 24. 31 bytes pad to 32 and give 40 + 4 = 44. Empty text gives 0.
    EXPECT_EQ(ours.size(), (text.size() + 15) / 16 * 16 / 3 * 4 + ((text.size() + 15) / 16 * 16 % 3 ? 4 : 0));
    if (!text.empty()) {
      EXPECT_EQ(Hex(OpensslEnc(tmp, "-d" + args, S(Base64::Decode(ours)))), Hex(ZeroPad(text)));
      const std::string theirs = Base64::Encode(B(OpensslEnc(tmp, "-e" + args, ZeroPad(text))));
      EXPECT_EQ(theirs, ours);
    }
    EXPECT_EQ(EncryptUtil::Decrypt(ours, key, iv), TrimNul(text));
  }
  // Two published values of this key, as a check on the recipe itself.
  EXPECT_EQ(EncryptUtil::Encrypt("0123456789abcdef", key, iv), "UrU6NEvbMyr2qdRk9DzTfg==");
  // Both sides of the openssl comparison take their key from the settings, so a changed key would
  // still agree there; in this test only the literal values notice it.
  EXPECT_EQ(EncryptUtil::Encrypt("5", key, iv), "5mFD2A42Gqo6vmJLgfL2ww==");
}

TEST(AesProfiles, Pkcs7ByteKeyCipherMatchesOpensslBothWays) {
  TempDir tmp;
  const Bytes key = UnhexBytes("000102030405060708090a0b0c0d0e0f1011121314151617");  // cut to 16
  const Bytes iv = UnhexBytes("f0e0d0c0b0a090807060504030201000");
  const std::string args = " -aes-128-cbc -K " + Hex(key).substr(0, 32) + " -iv " + Hex(iv);
  for (const auto& text : Texts()) {
    SCOPED_TRACE(Hex(text));
    const std::string ours = AESEncrypt::Encrypt(text, key, iv);
    // PKCS#7 adds between 1 and 16 bytes, never none: 15 bytes become 16, 16 become 32, and the
    // empty text becomes one block.
    EXPECT_EQ(Base64::Decode(ours).size(), text.size() / 16 * 16 + 16);
    // Without -nopad openssl checks and strips the padding itself, so its output is the exact
    // text, trailing NULs included.
    EXPECT_EQ(Hex(OpensslEnc(tmp, "-d" + args, S(Base64::Decode(ours)))), Hex(text));
    const std::string theirs = OpensslEnc(tmp, "-e" + args, text);
    EXPECT_EQ(Base64::Encode(B(theirs)), ours);
    // Although PKCS#7 gives the exact length, this Decrypt still drops NULs that belonged to the
    // text, so the expected value is trimmed.
    EXPECT_EQ(AESEncrypt::Decrypt(B(theirs), key, iv), TrimNul(text));
  }
  const auto s = ostrel::CryptoSettings::Current();
  const Bytes pk = Base64::Decode(s.preferencesKey), piv = Base64::Decode(s.preferencesIV);
  // The first 16 bytes equal the zero-padded result for the same text and key; the second block is
  // pure padding, which makes 32 bytes or 44 characters.
  EXPECT_EQ(AESEncrypt::Encrypt("0123456789abcdef", pk, piv), "UrU6NEvbMyr2qdRk9DzTfv9opJPsby5aLxjmn9Fl8aE=");
  EXPECT_EQ(AESEncrypt::Encrypt("", pk, piv), "Klhrn3ZuwXtAEvC2wBSbOg==");
}

TEST(AesProfiles, WholeKeyCipherMatchesOpensslForEveryKeySize) {
  TempDir tmp;
  const Bytes iv = UnhexBytes("00112233445566778899aabbccddeeff");
  for (int bits : {128, 192, 256}) {
    Bytes key(static_cast<std::size_t>(bits / 8));
    // Every key byte differs, from 0xA0 up to 0xBF for 32 bytes, so a key that was cut or
    // reordered would not match openssl.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::string args = " -aes-" + std::to_string(bits) + "-cbc -K " + Hex(key) + " -iv " + Hex(iv);
    for (const auto& text : Texts()) {
      // This profile refuses an empty plain text with an argument error, as
      // WholeKeyArgumentChecksInOrder shows.
      if (text.empty()) continue;
      SCOPED_TRACE(std::to_string(bits) + " " + Hex(text));
      const Bytes ours = EncryptUtil::EncryptStringToBytes(text, key, iv);
      EXPECT_EQ(Hex(OpensslEnc(tmp, "-d" + args, S(ours))), Hex(text));
      const std::string theirs = OpensslEnc(tmp, "-e" + args, text);
      EXPECT_EQ(Hex(theirs), Hex(ours));
      // No NUL trimming on this profile.
      EXPECT_EQ(Hex(EncryptUtil::DecryptStringFromBytes(B(theirs), key, iv)), Hex(text));
    }
    // A leading byte-order mark is dropped.
    const std::string bom = OpensslEnc(tmp, "-e" + args, "\xEF\xBB\xBFhello");
    EXPECT_EQ(EncryptUtil::DecryptStringFromBytes(B(bom), key, iv), "hello");
  }
}

// Each call leaves the arguments after the expected one empty too where it can, so the name
// reported also proves the order of the checks.
TEST(AesProfiles, WholeKeyArgumentChecksInOrder) {
  const Bytes key(16, 1), iv(16, 2), none;
  // Answers the name of the refused argument, or "(none)" when the call returns normally. Any
  // other exception type passes through and fails the test.
  auto missing = [](auto&& fn) -> std::string {
    try {
      fn();
    } catch (const ostrel::ArgumentMissingError& e) {
      return e.paramName();
    }
    return "(none)";
  };
  EXPECT_EQ(missing([&] { EncryptUtil::EncryptStringToBytes("", none, none); }), "plainText");
  EXPECT_EQ(missing([&] { EncryptUtil::EncryptStringToBytes("x", none, none); }), "Key");
  EXPECT_EQ(missing([&] { EncryptUtil::EncryptStringToBytes("x", key, none); }), "IV");
  EXPECT_EQ(missing([&] { EncryptUtil::DecryptStringFromBytes(none, none, none); }), "cipherText");
  EXPECT_EQ(missing([&] { EncryptUtil::DecryptStringFromBytes(key, none, iv); }), "Key");
  EXPECT_EQ(missing([&] { EncryptUtil::DecryptStringFromBytes(key, key, none); }), "IV");
  // Lengths are the primitive's to refuse, not cut.
  EXPECT_THROW(EncryptUtil::EncryptStringToBytes("x", Bytes(20, 1), iv), ostrel::CryptographicError);
  EXPECT_THROW(EncryptUtil::EncryptStringToBytes("x", key, Bytes(8, 1)), ostrel::CryptographicError);
  // The key is valid and the 32 zero bytes are two whole blocks, so the 17 byte IV is the one
  // wrong length here.
  EXPECT_THROW(EncryptUtil::DecryptStringFromBytes(Bytes(32, 0), key, Bytes(17, 1)), ostrel::CryptographicError);
}

TEST(AesProfiles, KeysAreCutTo16AndShortKeysRefused) {
  const Bytes raw24 = UnhexBytes("3e6d9793c46fe13abb5acd599f91dcf4b6f71b2e837f426e");
  const std::string k24 = Base64::Encode(raw24);
  const std::string k16 = Base64::Encode(Bytes(raw24.begin(), raw24.begin() + 16));
  const std::string k12 = Base64::Encode(Bytes(raw24.begin(), raw24.begin() + 12));
  const std::string iv = "Fs6Qn1Yt8Kc3Wm5Rz0HvLg==";
  EXPECT_EQ(EncryptUtil::Encrypt("some text", k24, iv), EncryptUtil::Encrypt("some text", k16, iv));
  // Made with the 16 byte key and read back below with the 24 byte one, so the cut must be the
  // same for encrypting and decrypting and across the classes.
  const std::string c = EncryptUtil::Encrypt("some text", k16, iv);
  EXPECT_EQ(Decrypter(k24, iv).Decrypt(c), "some text");
  EXPECT_EQ(AESEncryptor(k24, iv).Decrypt(c), "some text");

  using F = std::function<void()>;
  const Bytes short12(12, 7), ok16(16, 7);
  // All the strings are valid Base64, so the 12 byte length alone causes the refusal, for the key
  // and for the IV. The two classes must refuse in their constructors, since nothing else is
  // called on them.
  for (const F& f : std::vector<F>{
           [&] { EncryptUtil::Encrypt("x", k12, iv); },
           [&] { EncryptUtil::Decrypt(c, k12, iv); },
           [&] { EncryptUtil::Encrypt("x", k16, k12); },
           [&] { AESEncryptor(k12, iv); },
           [&] { Decrypter(k12, iv); },
           [&] { AESEncrypt::Encrypt("x", short12, ok16); },
           [&] { AESEncrypt::Decrypt(Bytes(16, 0), ok16, short12); },
       }) {
    EXPECT_THROW(f(), engine::ArgumentError);
  }
}

TEST(AesProfiles, BadCipherTextsRaiseInsteadOfReadingPastTheEnd) {
  const std::string key = "Tz4pXq8Lm2Wc7Rv0Jd5hYg==", iv = "bN3sWf6Ke0Pu9Ly2Hc4TjQ==";
  // Not Base64.
  for (const char* bad : {"abc", "a=bc", "QUJD=REVG", "QUJ*", "====", "QQ=x"})
    EXPECT_THROW(EncryptUtil::Decrypt(bad, key, iv), engine::FormatError) << bad;
  EXPECT_THROW(EncryptUtil::Encrypt("x", "not base64!", iv), engine::FormatError);
  // Valid Base64 of 20 bytes: not whole blocks.
  const std::string twenty = Base64::Encode(Bytes(20, 9));
  // 20 bytes are one block and 4 bytes over.
  EXPECT_THROW(EncryptUtil::Decrypt(twenty, key, iv), ostrel::CryptographicError);
  EXPECT_THROW(Decrypter(key, iv).Decrypt(Bytes(20, 9)), ostrel::CryptographicError);
  EXPECT_THROW(AESEncrypt::Decrypt(Bytes(20, 9), Bytes(16, 1), Bytes(16, 2)), ostrel::CryptographicError);
  // PKCS#7 with a damaged last block.
  Bytes c = Base64::Decode(AESEncrypt::Encrypt("a short text", Bytes(16, 1), Bytes(16, 2)));
  // The 12 byte text fills a single block, so changing one cipher byte scrambles all of it,
  // padding included. Key, IV and text are fixed, so the outcome is the same on every run.
  c.back() ^= 0x5a;
  EXPECT_THROW(AESEncrypt::Decrypt(c, Bytes(16, 1), Bytes(16, 2)), ostrel::CryptographicError);
  // PKCS#7 never gives zero bytes: none is a cut-off cipher text, not an empty one.
  EXPECT_THROW(AESEncrypt::Decrypt(Bytes(), Bytes(16, 1), Bytes(16, 2)), ostrel::CryptographicError);
  // Zero padding cannot see a wrong key: it answers garbage.
  const std::string enc = EncryptUtil::Encrypt("secret value", key, iv);
  EXPECT_NE(EncryptUtil::Decrypt(enc, "Hq3VyP9oEh6GnP3dYc4BjU==", iv), "secret value");
}

TEST(AesProfiles, EmptyTextsAndBlockSizes) {
  const std::string key = "Tz4pXq8Lm2Wc7Rv0Jd5hYg==", iv = "bN3sWf6Ke0Pu9Ly2Hc4TjQ==";
  EXPECT_EQ(EncryptUtil::Encrypt("", key, iv), "");
  EXPECT_EQ(EncryptUtil::Decrypt("", key, iv), "");
  EXPECT_EQ(EncryptUtil::Encrypt("0123456789abcdef", key, iv).size(), 24u);
  // A whole block of text gains a padding block here: 32 bytes make 44 characters, against 24 for
  // the zero-padded form above.
  EXPECT_EQ(AESEncrypt::Encrypt("0123456789abcdef", Bytes(16, 1), Bytes(16, 2)).size(), 44u);
  EXPECT_EQ(AESEncrypt::Encrypt("", Bytes(16, 1), Bytes(16, 2)).size(), 24u);
  // Decrypter's byte form keeps the zero tail: 20 bytes of text in 32.
  const std::string text(20, 't');
  const Bytes cipher = Base64::Decode(EncryptUtil::Encrypt(text, key, iv));
  ASSERT_EQ(cipher.size(), 32u);
  const Bytes plain = Decrypter(key, iv).Decrypt(cipher);
  EXPECT_EQ(S(plain), text + std::string(12, '\0'));
}

TEST(AesProfiles, AESEncryptorRestartsFromTheIvForEveryMessage) {
  const std::string key = "Tz4pXq8Lm2Wc7Rv0Jd5hYg==", iv = "bN3sWf6Ke0Pu9Ly2Hc4TjQ==";
  AESEncryptor aes(key, iv);
  aes.Init();  // already prepared: no effect
  // The tail of i % 40 dots moves the length from 9 up to 50 bytes, across several block edges.
  // Comparing with the one-shot form shows that no chaining state is left over from the previous
  // message.
  for (int i = 0; i < 1000; ++i) {
    const std::string text = "message " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), '.');
    const std::string c = aes.Encrypt(text);
    ASSERT_EQ(c, EncryptUtil::Encrypt(text, key, iv));
    ASSERT_EQ(aes.Decrypt(c), text);
  }
  aes.Dispose();
  EXPECT_THROW(aes.Encrypt("x"), engine::InvalidOperationError);
  // An empty cipher text has no blocks to decrypt, yet a disposed object must still refuse it.
  EXPECT_THROW(aes.Decrypt(""), engine::InvalidOperationError);
}

TEST(AesProfiles, RandomKeysAreFreshAndUsable) {
  std::string k1, iv1, k2, iv2;
  EncryptUtil::GenerateRandomKeyIV(k1, iv1);
  EncryptUtil::GenerateRandomKeyIV(k2, iv2);
  EXPECT_EQ(k1.size(), 24u);
  EXPECT_EQ(iv1.size(), 24u);
  EXPECT_EQ(Base64::Decode(k1).size(), 16u);
  // Two random 16 byte values are equal so rarely that a match means the generator repeated
  // itself.
  EXPECT_NE(k1, k2);
  EXPECT_NE(k1, iv1);
  EXPECT_EQ(EncryptUtil::Decrypt(EncryptUtil::Encrypt("hello", k1, iv1), k1, iv1), "hello");
  Bytes bk, biv, bk2, biv2;
  AESEncrypt::GenerateRandomKeyIV(bk, biv);
  AESEncrypt::GenerateRandomKeyIV(bk2, biv2);
  EXPECT_EQ(bk.size(), 16u);
  EXPECT_EQ(biv.size(), 16u);
  EXPECT_NE(bk, bk2);
  EXPECT_EQ(AESEncrypt::Decrypt(Base64::Decode(AESEncrypt::Encrypt("hi", bk, biv)), bk, biv), "hi");
}

}  // namespace

namespace {

TEST(AesProfiles, IntoFormsMatchAndReuseTheirBuffer) {
  const Bytes key(32, 3), iv(16, 4);
  const std::string k64 = "Tz4pXq8Lm2Wc7Rv0Jd5hYg==", iv64 = "bN3sWf6Ke0Pu9Ly2Hc4TjQ==";
  Bytes enc(500, 0xee);  // stale content longer than any result
  std::string dec(500, 'z'), text(500, 'q');
  // The cipher texts take 112, 16 and then 48 bytes, so the reused buffers have to shrink and grow
  // again.
  for (const std::string& plain : {std::string(100, 'a'), std::string("x"), std::string(40, 'b')}) {
    EncryptUtil::EncryptStringToBytes(plain, key, iv, enc);
    // Whole-vector equality includes the size, so a stale 0xee tail would show.
    EXPECT_EQ(enc, EncryptUtil::EncryptStringToBytes(plain, key, iv));
    EncryptUtil::DecryptStringFromBytes(enc, key, iv, dec);
    EXPECT_EQ(dec, plain);
    EncryptUtil::Decrypt(EncryptUtil::Encrypt(plain, k64, iv64), k64, iv64, text);
    EXPECT_EQ(text, plain);
  }
  // The buffer still holds the 40 characters of the last round, so the empty input has to clear it
  // and not just return early.
  EncryptUtil::Decrypt("", k64, iv64, text);
  EXPECT_EQ(text, "");
  // Decrypter's byte form into a reused buffer.
  Decrypter d(k64, iv64);
  // Shorter than the 16 byte result, so this buffer has to grow, while the ones above started too
  // long.
  Bytes out(7, 1);
  d.Decrypt(Base64::Decode(EncryptUtil::Encrypt("abc", k64, iv64)), out);
  EXPECT_EQ(S(out), std::string("abc") + std::string(13, '\0'));
}

}  // namespace
