#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
#include <string>
#include <string_view>

#include "host/crypto/bytes.h"

namespace ostrel {

class Base64 {
 public:
  static std::string Encode(ByteView data);
  // White space (space, tab, CR, LF) is ignored anywhere; what remains must be
  // whole groups of four with at most two '=' at the very end. Anything else
  // raises engine::FormatError.
  static Bytes Decode(std::string_view text);
  // As Decode, appending to `out` (kept capacity is reused).
  static void DecodeInto(std::string_view text, Bytes& out);
  static void DecodeInto(std::string_view text, std::string& out);
  // As Decode, replacing the content of `out` (its memory is reused).
  static void DecodeTo(std::string_view text, std::string& out);
};

}  // namespace ostrel
