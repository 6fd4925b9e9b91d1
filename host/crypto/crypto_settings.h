#pragma once
// Default key material of the host's encrypted stores, as Base64 texts. These
// are settings, not secrets: they ship with every client, so the encryption
// they give is obfuscation. A game replaces them at start-up (before the first
// store or table is read) with Set; nothing logs them.
#include <string>

#include <boost/describe/class.hpp>

namespace ostrel {

struct CryptoSettings {
  // Encrypted preferences and the cloud archive. The key decodes to 24 bytes,
  // of which the cipher uses the first 16.
  std::string preferencesKey = "Pm2Xk8Rv4Tq7Ws1Zn5Hc9Lb3Gy6Df0Ju";
  std::string preferencesIV = "Fs6Qn1Yt8Kc3Wm5Rz0HvLg==";
  // Encrypted configuration tables loaded through the table manager.
  std::string tableKey = "Hq4RwZ1pMe8TcY6vLs3XbA==";
  std::string tableIV = "Gd9PkU2nVr5JtW0mQx7ZeQ==";

  // The process-wide values (a copy); safe from any thread.
  static CryptoSettings Current();
  static void Set(CryptoSettings settings);
};

BOOST_DESCRIBE_STRUCT(CryptoSettings, (), (preferencesKey, preferencesIV, tableKey, tableIV))

}  // namespace ostrel
