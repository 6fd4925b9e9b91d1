// RSA and the hybrid envelope against openssl pkeyutl, with keys in all four
// PEM forms and in XML assembled from openssl's own key dump.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "host/crypto/aes_encrypt.h"
#include "host/crypto/base64.h"
#include "host/crypto/crypto_error.h"
#include "host/crypto/rsa_encrypt.h"
#include "host/crypto/rsa_with_aes_cryptor.h"
#include "tests/host/crypto/test_support.h"

namespace {

using namespace test_support;
using ostrel::Base64;
using ostrel::Bytes;
using ostrel::ByteView;
using ostrel::RSAEncrypt;
using ostrel::RSAWithAESCryptor;


void Must(const std::string& cmd) {
  RunResult r = Shell(cmd + " 2>/dev/null");
  if (r.status != 0) throw std::runtime_error("failed: " + cmd);
}

// The members of `openssl rsa -text` as an <RSAKeyValue> document.
std::string XmlFromOpensslDump(const fs::path& priv, bool withPrivate) {
  RunResult r = Shell("openssl rsa -in " + Quote(priv) + " -text -noout 2>/dev/null");
  std::map<std::string, std::string> hex;
  std::istringstream in(r.out);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      current = line.substr(0, line.find(':'));
      if (current == "publicExponent") {
        const auto p = line.find("(0x");
        std::string e = line.substr(p + 3, line.find(')') - p - 3);
        if (e.size() % 2) e = "0" + e;
        hex[current] = e;
      }
      continue;
    }
    for (char c : line)
      if (std::isxdigit(static_cast<unsigned char>(c))) hex[current] += c;
  }
  auto b64 = [&](const char* name) {
    std::string h = hex.at(name);
    while (h.size() > 2 && h.compare(0, 2, "00") == 0) h.erase(0, 2);  // the dump's sign byte
    return Base64::Encode(UnhexBytes(h));
  };
  std::string xml = "<RSAKeyValue>\n  <Modulus>" + b64("modulus") + "</Modulus>\n  <Exponent>" +
                    b64("publicExponent") + "</Exponent>\n";
  if (withPrivate) {
    const std::pair<const char*, const char*> members[] = {{"P", "prime1"},         {"Q", "prime2"},
                                                           {"DP", "exponent1"},     {"DQ", "exponent2"},
                                                           {"InverseQ", "coefficient"}, {"D", "privateExponent"}};
    for (auto [x, o] : members) xml += std::string("  <") + x + ">" + b64(o) + "</" + x + ">\n";
  }
  return xml + "</RSAKeyValue>";
}

class Rsa : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    for (int bits : {1024, 2048}) {
      const std::string b = std::to_string(bits);
      const fs::path p8 = *dir_ / ("priv8_" + b + ".pem");
      Must("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + b + " -out " + Quote(p8));
      Must("openssl rsa -in " + Quote(p8) + " -traditional -out " + Quote(*dir_ / ("priv1_" + b + ".pem")));
      Must("openssl rsa -in " + Quote(p8) + " -pubout -out " + Quote(*dir_ / ("pub8_" + b + ".pem")));
      Must("openssl rsa -in " + Quote(p8) + " -RSAPublicKey_out -out " + Quote(*dir_ / ("pub1_" + b + ".pem")));
      WriteFile(*dir_ / ("pub_" + b + ".xml"), XmlFromOpensslDump(p8, false));
      WriteFile(*dir_ / ("priv_" + b + ".xml"), XmlFromOpensslDump(p8, true));
    }
    Must("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + Quote(*dir_ / "other.pem"));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static fs::path P(const std::string& name) { return *dir_ / name; }
  static std::string Key(const std::string& name) { return ReadFile(P(name)); }

  struct Form {
    std::string file;
    bool pem, isPrivate;
  };
  static std::vector<Form> Forms(int bits) {
    const std::string b = std::to_string(bits);
    return {{"pub8_" + b + ".pem", true, false},  {"pub1_" + b + ".pem", true, false},
            {"priv8_" + b + ".pem", true, true},  {"priv1_" + b + ".pem", true, true},
            {"pub_" + b + ".xml", false, false},  {"priv_" + b + ".xml", false, true}};
  }
  static RSAEncrypt Load(const Form& f, bool asPublic) {
    RSAEncrypt rsa;
    if (f.pem)
      rsa.FromPem(Key(f.file), asPublic);
    else
      rsa.FromXml(Key(f.file));
    return rsa;
  }

  // pkeyutl over `in`; answers its output.
  static std::string Pkeyutl(const std::string& args, std::string_view in) {
    WriteFile(P("pk.in"), in);
    Must("openssl pkeyutl " + args + " -pkeyopt rsa_padding_mode:pkcs1 -in " + Quote(P("pk.in")) + " -out " +
         Quote(P("pk.out")));
    return ReadFile(P("pk.out"));
  }
  static std::string CliDecrypt(int bits, std::string_view in) {
    return Pkeyutl("-decrypt -inkey " + Quote(P("priv8_" + std::to_string(bits) + ".pem")), in);
  }
  static std::string CliEncrypt(int bits, std::string_view in) {
    return Pkeyutl("-encrypt -pubin -inkey " + Quote(P("pub8_" + std::to_string(bits) + ".pem")), in);
  }

  static std::unique_ptr<TempDir> dir_;
};
std::unique_ptr<TempDir> Rsa::dir_;

TEST_F(Rsa, EveryKeyFormInteroperatesWithPkeyutl) {
  const std::string msg = "attack at dawn \xE2\x9C\x93";
  for (int bits : {1024, 2048}) {
    for (const Form& f : Forms(bits)) {
      SCOPED_TRACE(f.file);
      RSAEncrypt rsa = Load(f, !f.isPrivate);
      EXPECT_EQ(rsa.keySize(), bits);
      EXPECT_EQ(rsa.blockSize(), bits / 8);
      EXPECT_EQ(rsa.hasPrivateKey(), f.isPrivate);
      // Ours encrypts, openssl decrypts.
      const Bytes enc = rsa.Encode(ByteView(B(msg)));
      ASSERT_EQ(enc.size(), static_cast<std::size_t>(bits / 8));
      EXPECT_EQ(CliDecrypt(bits, S(enc)), msg);
      EXPECT_EQ(CliDecrypt(bits, S(Base64::Decode(rsa.Encode(std::string_view(msg))))), msg);
      // openssl encrypts, ours decrypts.
      if (f.isPrivate) {
        const std::string theirs = CliEncrypt(bits, msg);
        EXPECT_EQ(S(rsa.Decode(ByteView(B(theirs)))), msg);
        EXPECT_EQ(rsa.Decode(std::string_view(Base64::Encode(B(theirs)))), msg);
      } else {
        EXPECT_THROW(rsa.Decode(ByteView(B(CliEncrypt(bits, msg)))), ostrel::CryptographicError);
      }
    }
  }
}

TEST_F(Rsa, PublicAndPrivateHalvesFromPem) {
  RSAEncrypt rsa;
  rsa.FromPem(Key("priv1_1024.pem"), true);  // a private PEM read as public keeps the public half
  EXPECT_FALSE(rsa.hasPrivateKey());
  EXPECT_THROW(rsa.FromPem(Key("pub8_1024.pem"), false), ostrel::CryptographicError);
  EXPECT_THROW(rsa.FromPem(Key("pub1_1024.pem"), false), ostrel::CryptographicError);
  EXPECT_EQ(rsa.keySize(), 1024);  // a failed load keeps the old key
}

TEST_F(Rsa, LongDataIsSplitIntoBlocksAndDecodedBack) {
  RSAEncrypt rsa;
  rsa.FromPem(Key("priv8_1024.pem"), false);
  std::string data(200, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  const Bytes enc = rsa.Encode(ByteView(B(data)));
  ASSERT_EQ(enc.size(), 256u);
  EXPECT_EQ(CliDecrypt(1024, S(Bytes(enc.begin(), enc.begin() + 128))), data.substr(0, 117));
  EXPECT_EQ(CliDecrypt(1024, S(Bytes(enc.begin() + 128, enc.end()))), data.substr(117));
  EXPECT_EQ(S(rsa.Decode(ByteView(enc))), data);
  // An empty message is one block too.
  EXPECT_EQ(rsa.Encode(ByteView()).size(), 128u);
  EXPECT_EQ(rsa.Decode(ByteView(rsa.Encode(ByteView()))).size(), 0u);
  // Partial blocks are refused.
  EXPECT_THROW(rsa.Decode(ByteView(enc.data(), 200)), ostrel::CryptographicError);
  EXPECT_THROW(rsa.Decode(ByteView()), ostrel::CryptographicError);
}

TEST_F(Rsa, XmlWrittenFromPemReadsBackAsTheSameKey) {
  RSAEncrypt pem;
  pem.FromPem(Key("priv8_1024.pem"), false);
  const std::string xml = pem.ToXml(true);
  EXPECT_EQ(xml.rfind("<RSAKeyValue><Modulus>", 0), 0u);
  EXPECT_NE(xml.find("<Exponent>AQAB</Exponent>"), std::string::npos);
  RSAEncrypt back;
  back.FromXml(xml);
  EXPECT_TRUE(back.hasPrivateKey());
  EXPECT_EQ(S(back.Decode(ByteView(B(CliEncrypt(1024, "hello"))))), "hello");
  RSAEncrypt pub;
  pub.FromXml(pem.ToXml(false));
  EXPECT_FALSE(pub.hasPrivateKey());
  EXPECT_EQ(pub.ToXml(false), pem.ToXml(false));
}

TEST_F(Rsa, UnusableKeyTextsAreRefused) {
  const std::string mod = "<Modulus>" + Base64::Encode(Bytes(128, 0xC5)) + "</Modulus>";
  const std::pair<std::string, bool> bad[] = {
      {"", true},
      {"not a key", true},
      {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", true},
      {"<RSAKeyValue><Exponent>AQAB</Exponent></RSAKeyValue>", false},
      {"<RSAKeyValue>" + mod + "</RSAKeyValue>", false},
      {"<RSAKeyValue>" + mod + "<Exponent>A*AB</Exponent></RSAKeyValue>", false},
      {"<RSAKeyValue>" + mod + "<Exponent></Exponent></RSAKeyValue>", false},
      {"<RSAKeyValue><Modulus>AQ==</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>", false},
      {"<KeyValue>" + mod + "<Exponent>AQAB</Exponent></KeyValue>", false},
      {"<RSAKeyValue>" + mod + "<Exponent>AQAB</Exponent><D>AQAB</D><P>AQ==</P></RSAKeyValue>", false},
      {"<RSAKeyValue>" + mod + "<Exponent>AQAB", false},
      {"<RSAKeyValue>" + mod + "<Exponent>AQ==</Exponent></RSAKeyValue>", false},  // e = 1
      {"<RSAKeyValue><Modulus>" + Base64::Encode(Bytes(128, 0xC4)) + "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
       false},  // even modulus
  };
  for (const auto& [text, isPem] : bad) {
    RSAEncrypt rsa;
    try {
      if (isPem)
        rsa.FromPem(text, true);
      else
        rsa.FromXml(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ostrel::CryptographicError&) {
    } catch (const engine::FormatError&) {
    }
    EXPECT_EQ(rsa.keySize(), 0);
    EXPECT_THROW(rsa.Encode(ByteView(B("x"))), engine::InvalidOperationError);
  }
  // Private members that do not belong together.
  const std::string good = Key("priv_1024.xml");
  RSAEncrypt other;
  other.FromPem(Key("other.pem"), false);
  const std::string stranger = other.ToXml(true);
  auto member = [](const std::string& xml, const std::string& tag) {
    const auto a = xml.find("<" + tag + ">") + tag.size() + 2;
    return xml.substr(a, xml.find("</" + tag + ">") - a);
  };
  auto with = [&](std::string xml, const std::string& tag, const std::string& value) {
    const auto a = xml.find("<" + tag + ">") + tag.size() + 2;
    return xml.replace(a, xml.find("</" + tag + ">") - a, value);
  };
  std::string dOnly = good;
  for (const char* tag : {"P", "Q", "DP", "DQ", "InverseQ"}) dOnly = with(dOnly, tag, "");
  for (const char* tag : {"P", "Q", "DP", "DQ", "InverseQ"}) {
    const auto a = dOnly.find(std::string("<") + tag + ">");
    dOnly.erase(a, dOnly.find('\n', a) - a);
  }
  const std::pair<std::string, std::string> mismatched[] = {
      {"D of another key", with(good, "D", member(stranger, "D"))},
      {"P and Q swapped", with(with(good, "P", member(good, "Q")), "Q", member(good, "P"))},
      {"DP of another key", with(good, "DP", member(stranger, "DP"))},
      {"InverseQ of another key", with(good, "InverseQ", member(stranger, "InverseQ"))},
      {"Modulus of another key", with(good, "Modulus", member(stranger, "Modulus"))},
      {"D without the factors", dOnly},
  };
  for (const auto& [what, xml] : mismatched) {
    RSAEncrypt rsa;
    EXPECT_THROW(rsa.FromXml(xml), ostrel::CryptographicError) << what << "\n" << xml;
    EXPECT_EQ(rsa.keySize(), 0) << what;
  }
  RSAEncrypt fine;
  fine.FromXml(good);
  EXPECT_TRUE(fine.hasPrivateKey());

  // An EC key is not an RSA key.
  Must("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Quote(P("ec.pem")));
  RSAEncrypt rsa;
  EXPECT_THROW(rsa.FromPem(Key("ec.pem"), false), ostrel::CryptographicError);
}

TEST_F(Rsa, NewKeysComeInTheAskedPemForms) {
  for (bool pkcs8 : {true, false}) {
    std::string pub, priv;
    RSAEncrypt::NewRSAKey(1024, pkcs8, pub, priv);
    EXPECT_EQ(pub.rfind(pkcs8 ? "-----BEGIN PUBLIC KEY-----" : "-----BEGIN RSA PUBLIC KEY-----", 0), 0u) << pub;
    EXPECT_EQ(priv.rfind(pkcs8 ? "-----BEGIN PRIVATE KEY-----" : "-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
    WriteFile(P("new_priv.pem"), priv);
    WriteFile(P("new_pub.pem"), pub);
    Must("openssl pkey -check -noout -in " + Quote(P("new_priv.pem")));
    Must(std::string("openssl rsa -noout -pubin ") + (pkcs8 ? "" : "-RSAPublicKey_in ") + "-in " +
         Quote(P("new_pub.pem")));
    RSAEncrypt e, d;
    e.FromPem(pub, true);
    d.FromPem(priv, false);
    EXPECT_EQ(e.keySize(), 1024);
    EXPECT_EQ(S(d.Decode(ByteView(e.Encode(ByteView(B("round trip")))))), "round trip");
  }
}

// Opens an envelope with the command line: pkeyutl for the key block, enc for the rest.
std::string CliOpen(const fs::path& dir, const fs::path& priv, std::size_t k, const std::string& envelope) {
  const Bytes all = Base64::Decode(envelope);
  WriteFile(dir / "head.bin", S(Bytes(all.begin(), all.begin() + static_cast<long>(k))));
  WriteFile(dir / "body.bin", S(Bytes(all.begin() + static_cast<long>(k), all.end())));
  Must("openssl pkeyutl -decrypt -inkey " + Quote(priv) + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
       Quote(dir / "head.bin") + " -out " + Quote(dir / "kiv.bin"));
  const std::string kiv = ReadFile(dir / "kiv.bin");
  Must("openssl enc -d -aes-128-cbc -K " + Hex(kiv.substr(0, 16)) + " -iv " + Hex(kiv.substr(16, 16)) + " -in " +
       Quote(dir / "body.bin") + " -out " + Quote(dir / "plain.bin"));
  return ReadFile(dir / "plain.bin");
}

TEST_F(Rsa, EnvelopeInteroperatesWithTheCommandLine) {
  const std::string msg = "{\"uid\":42,\"name\":\"\xE5\x90\x8D\"}";
  for (int bits : {1024, 2048}) {
    const std::string b = std::to_string(bits);
    const std::size_t k = static_cast<std::size_t>(bits / 8);
    for (bool pem : {true, false}) {
      SCOPED_TRACE(b + (pem ? " pem" : " xml"));
      RSAWithAESCryptor sealer(Key(pem ? "pub8_" + b + ".pem" : "pub_" + b + ".xml"), true, pem);
      RSAWithAESCryptor opener(Key(pem ? "priv1_" + b + ".pem" : "priv_" + b + ".xml"), false, pem);
      const std::string env = sealer.Encode(msg);
      EXPECT_EQ(CliOpen(dir_->path(), P("priv8_" + b + ".pem"), k, env), msg);
      EXPECT_EQ(opener.Decode(env), msg);
      EXPECT_NE(sealer.Encode(msg), env);
      // Built by the command line, opened by us.
      const Bytes kiv = UnhexBytes("00112233445566778899aabbccddeeff0102030405060708090a0b0c0d0e0f10");
      WriteFile(P("msg.txt"), msg);
      Must("openssl enc -aes-128-cbc -K " + Hex(kiv).substr(0, 32) + " -iv " + Hex(kiv).substr(32) + " -in " +
           Quote(P("msg.txt")) + " -out " + Quote(P("msg.enc")));
      const std::string head = CliEncrypt(bits, S(kiv));
      EXPECT_EQ(opener.Decode(Base64::Encode(B(head + ReadFile(P("msg.enc"))))), msg);
    }
  }
}

TEST_F(Rsa, EnvelopeSizesAndFailures) {
  RSAWithAESCryptor sealer(Key("pub1_1024.pem"), true, true);
  RSAWithAESCryptor opener(Key("priv8_1024.pem"), false, true);
  RSAWithAESCryptor stranger(Key("other.pem"), false, true);
  const std::string empty = sealer.Encode("");
  EXPECT_EQ(empty.size(), 192u);
  EXPECT_EQ(opener.Decode(empty), "");
  const std::string env = sealer.Encode("top secret");
  EXPECT_THROW(stranger.Decode(env), ostrel::CryptographicError);
  EXPECT_THROW(sealer.Decode(env), ostrel::CryptographicError);  // public key only
  EXPECT_THROW(opener.Decode("***"), engine::FormatError);
  EXPECT_THROW(opener.Decode(Base64::Encode(Bytes(100, 1))), engine::ArgumentError);
  // Only the key block: the message was cut off, it is not an empty one.
  const Bytes whole = Base64::Decode(env);
  EXPECT_THROW(opener.Decode(Base64::Encode(Bytes(whole.begin(), whole.begin() + 128))), ostrel::CryptographicError);
  // The envelope has no integrity tag, so only damage that breaks the
  // padding is certain to be seen: flip the padding byte through the block
  // before the last (a random flip of the last block passes 1 time in 256).
  Bytes damaged = Base64::Decode(sealer.Encode(std::string(40, 's')));
  damaged[damaged.size() - 17] ^= 0x77;
  try {
    opener.Decode(Base64::Encode(damaged));
    ADD_FAILURE() << "a damaged envelope opened";
  } catch (const ostrel::CryptographicError& e) {
    EXPECT_STREQ(e.what(), "The envelope could not be opened.");
  }
  // A key block that decrypts to fewer than 32 bytes.
  Bytes shortKey = Base64::Decode(Base64::Encode(B(CliEncrypt(1024, "0123456789"))));
  EXPECT_THROW(opener.Decode(Base64::Encode(shortKey)), engine::ArgumentError);
}

TEST_F(Rsa, OddKeySizesStillSealAndTheLogCarriesNoKey) {
  Must("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1023 -out " + Quote(P("k1023.pem")));
  std::vector<std::string> lines;
  engine::Log::SetSink([&](engine::LogType, std::string_view text, std::string_view) { lines.emplace_back(text); });
  const std::string priv = Key("k1023.pem");
  RSAWithAESCryptor c(priv, false, true);
  engine::Log::ResetSink();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "==============tmp: key_size_=128");
  EXPECT_EQ(c.Decode(c.Encode("odd")), "odd");
  c.Dispose();
  EXPECT_THROW(c.Encode("x"), engine::InvalidOperationError);
}

}  // namespace
