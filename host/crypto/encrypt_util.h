#pragma once
// The zero-padded AES-128-CBC text cipher that tables, scripts, preferences
// and archives share (Base64 key, IV and cipher text), and a PKCS#7 cipher on
// raw keys of 16, 24 or 32 bytes.
//
// Zero padding cannot tell a wrong key: decrypting with one gives garbage, not
// an error. Trailing NUL characters of a text do not survive a round trip.
#include <string>
#include <string_view>

#include "host/crypto/bytes.h"

namespace ostrel {

class EncryptUtil {
 public:
  EncryptUtil() = delete;

  // `key` and `iv` are Base64 texts whose decoded bytes are cut to 16; fewer
  // than 16 raise engine::ArgumentError, malformed Base64 engine::FormatError.
  // The empty text encrypts to the empty text.
  static std::string Encrypt(std::string_view rawString, std::string_view key, std::string_view iv);
  // Inverse of Encrypt, trailing U+0000 characters removed. A cipher text that
  // is not whole 16-byte blocks raises CryptographicError.
  static std::string Decrypt(std::string_view encString, std::string_view key, std::string_view iv);
  // As Decrypt, into `out` (its memory is reused: no fresh allocation for
  // callers that decrypt many large texts). `out` must not hold the input.
  static void Decrypt(std::string_view encString, std::string_view key, std::string_view iv, std::string& out);
  // A fresh random 16-byte key and IV as Base64 texts (24 characters each).
  static void GenerateRandomKeyIV(std::string& key, std::string& iv);

  // AES-CBC with PKCS#7; the key length (16, 24, 32) picks AES-128/192/256 and
  // the IV must have 16 bytes (else CryptographicError). An empty argument
  // raises ArgumentMissingError naming it ("plainText", "Key", "IV").
  static Bytes EncryptStringToBytes(std::string_view plainText, ByteView Key, ByteView IV);
  // Inverse; a leading UTF-8 byte-order mark is dropped, NULs are kept.
  static std::string DecryptStringFromBytes(ByteView cipherText, ByteView Key, ByteView IV);
  // The same two into caller buffers whose memory is reused (not the input's).
  static void EncryptStringToBytes(std::string_view plainText, ByteView Key, ByteView IV, Bytes& out);
  static void DecryptStringFromBytes(ByteView cipherText, ByteView Key, ByteView IV, std::string& out);

 private:
  static Bytes GetValideByte(ByteView source, std::size_t len);
};

}  // namespace ostrel
