// Decrypting untrusted text: every cipher form, Base64, RSA keys and the
// envelope. Any exception is an expected refusal; only crashes and memory
// errors are findings.
#include <cstdlib>
#include <string>

#include "engine/base/log.h"
#include "host/crypto/aes_encrypt.h"
#include "host/crypto/aes_encryptor.h"
#include "host/crypto/base64.h"
#include "host/crypto/decrypter.h"
#include "host/crypto/encrypt_util.h"
#include "host/crypto/rsa_encrypt.h"
#include "host/crypto/rsa_with_aes_cryptor.h"

using namespace ostrel;

namespace {

// The first input byte, modulo six, picks one group of calls, and the rest of the input goes to
// that group as text and as bytes. Calls inside Try may throw, while the round trips check their
// own result and abort the process when the data comes back changed. The key pair behind Opener is
// made during initialization and shared by all runs.
const char kKey[] = "Tz4pXq8Lm2Wc7Rv0Jd5hYg==";
const char kIv[] = "bN3sWf6Ke0Pu9Ly2Hc4TjQ==";

// The lambda runs on the first call only, since making an RSA key is slow. The object is never
// deleted, so it stays usable until the process ends.
RSAWithAESCryptor& Opener() {
  static RSAWithAESCryptor* opener = [] {
    std::string pub, priv;
    RSAEncrypt::NewRSAKey(1024, true, pub, priv);
    return new RSAWithAESCryptor(priv, false, true);
  }();
  return *opener;
}

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

// Strips only the zero bytes at the end: "a\0b\0\0" becomes "a\0b". The round trips compare
// against this form because the text decryption is expected to drop trailing zeros.
std::string TrimNul(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetSink([](engine::LogType, std::string_view, std::string_view) {});
  Opener();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a mode byte there is nothing to pick, and size - 1 below would wrap around.
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const ByteView bytes(data + 1, size - 1);

  switch (mode % 6) {
    case 0:  // cipher text against fixed keys
      Try([&] { EncryptUtil::Decrypt(text, kKey, kIv); });
      Try([&] { Decrypter(kKey, kIv).Decrypt(text); });
      Try([&] { AESEncryptor(kKey, kIv).Decrypt(text); });
      Try([&] { Decrypter(kKey, kIv).Decrypt(bytes); });
      Try([&] { AESEncrypt::Decrypt(bytes, Base64::Decode(kKey), Base64::Decode(kIv)); });
      break;
    case 1: {  // key and IV texts from the input
      // With an odd length the IV gets the extra byte: 5 bytes split into 2 and 3. The same cut
      // fits bytes, which has the same length as text.
      const std::size_t cut = text.size() / 2;
      const std::string_view key = text.substr(0, cut), iv = text.substr(cut);
      Try([&] { EncryptUtil::Decrypt("UrU6NEvbMyr2qdRk9DzTfg==", key, iv); });
      Try([&] { EncryptUtil::Encrypt("text", key, iv); });
      Try([&] { Decrypter(key, iv); });
      Try([&] { AESEncrypt::Decrypt(bytes.subspan(0, cut), bytes.subspan(0, cut), bytes.subspan(cut)); });
      Try([&] { EncryptUtil::DecryptStringFromBytes(bytes, bytes.subspan(0, cut), bytes.subspan(cut)); });
      break;
    }
    case 2: {  // Base64 round trip
      Bytes decoded;
      bool ok = true;
      try {
        decoded = Base64::Decode(text);
      } catch (const std::exception&) {
        ok = false;
      }
      // Compares decoded bytes, not text, so an input spelled differently from what Encode writes
      // still passes if its bytes survive.
      if (ok && Base64::Decode(Base64::Encode(decoded)) != decoded) std::abort();
      break;
    }
    case 3:  // the envelope
      Try([&] { Opener().Decode(text); });
      break;
    case 4: {  // key texts from scripts
      RSAEncrypt rsa;
      Try([&] { rsa.FromXml(text); });
      // Bit 3 of the mode byte is still free to vary here: mode 4 passes false, mode 10 passes
      // true.
      Try([&] { rsa.FromPem(text, (mode & 8) != 0); });
      Try([&] { rsa.Decode(bytes); });
      break;
    }
    case 5: {  // round trips must hold for any text
      // No Try in this case: an exception on text encrypted just above is a finding too.
      const std::string enc = EncryptUtil::Encrypt(text, kKey, kIv);
      if (EncryptUtil::Decrypt(enc, kKey, kIv) != TrimNul(std::string(text))) std::abort();
      const Bytes k = Base64::Decode(kKey), v = Base64::Decode(kIv);
      if (AESEncrypt::Decrypt(Base64::Decode(AESEncrypt::Encrypt(text, k, v)), k, v) != TrimNul(std::string(text)))
        std::abort();
      // This pair must keep trailing zeros, but one leading UTF-8 byte order mark is expected to
      // go: EF BB BF 61 comes back as "a".
      if (!text.empty() && EncryptUtil::DecryptStringFromBytes(EncryptUtil::EncryptStringToBytes(text, k, v), k, v) !=
                               (text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text))
        std::abort();
      break;
    }
  }
  return 0;
}
