/*
 * Converts bytes to Base64 text and back. Decoding first tries one fast pass straight over the
 * input. If that pass meets white space or a length that is not a multiple of four, it gives up,
 * and DecodeAny strips the white space and repeats it on the copy. A start offset decides whether
 * the decoded bytes are appended to the buffer or replace its content. Malformed text ends in
 * engine::FormatError.
 */
#include "host/crypto/base64.h"

#include <array>

#include "engine/base/errors.h"

namespace ostrel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// All three markers have the top bit set, while real digits are 0 to 63. One test of that bit on
// several values joined by OR finds anything that is not a digit.
constexpr std::uint8_t kBad = 0x80;
constexpr std::uint8_t kSpace = 0x81;
constexpr std::uint8_t kPad = 0x82;

constexpr std::array<std::uint8_t, 256> MakeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  // The cast keeps the index non-negative on platforms where char is signed; the other lookups do
  // the same.
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSpace;
  t['='] = kPad;
  return t;
}
constexpr auto kTable = MakeTable();

[[noreturn]] void Bad(const char* why) {
  throw engine::FormatError(std::string("The input is not a valid Base-64 string: ") + why);
}

// Decodes groups of four that hold no white space; the last group may carry
// padding. Returns false when it meets white space, so the caller can retry on
// a cleaned copy.
// Writes at `base` (the old content up to there stays; what follows is
// replaced).
template <class Buffer>
bool DecodeClean(std::string_view s, Buffer& out, std::size_t base) {
  // The surplus may be white space, so this is not an error yet; DecodeAny checks the length again
  // after stripping.
  if (s.size() % 4 != 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t groups = s.size() / 4;
  if (groups == 0) {
    out.resize(base);
    return true;
  }
  // Reserves three bytes for every group; the end of the function takes off what padding leaves
  // unused.
  out.resize(base + groups * 3);
  auto* o = reinterpret_cast<std::uint8_t*>(out.data()) + base;
  // Stops before the last group, the only one in which padding is allowed.
  for (std::size_t g = 0; g + 1 < groups; ++g, p += 4, o += 3) {
    const std::uint32_t a = kTable[p[0]], b = kTable[p[1]], c = kTable[p[2]], d = kTable[p[3]];
    if ((a | b | c | d) & 0x80) {
      if (a == kSpace || b == kSpace || c == kSpace || d == kSpace) {
        // Takes back the groups already written, so that the retry starts from the same offset.
        out.resize(base);
        return false;
      }
      Bad(a == kPad || b == kPad || c == kPad || d == kPad ? "padding inside the text" : "invalid character");
    }
    // Four 6-bit digits form 24 bits, which split into three bytes: "TWFu" has the digits 19, 22,
    // 5 and 46, giving 0x4D616E, "Man".
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  // Last group: "xxxx", "xxx=" or "xx==".
  const std::uint32_t a = kTable[p[0]], b = kTable[p[1]], c = kTable[p[2]], d = kTable[p[3]];
  if (a == kSpace || b == kSpace || c == kSpace || d == kSpace) {
    out.resize(base);
    return false;
  }
  // The first two digits are needed even for a single byte, so neither may be padding.
  if ((a | b) & 0x80) Bad(a == kPad || b == kPad ? "misplaced padding" : "invalid character");
  // Number of bytes the last group yields: "TWFu" gives 3, "TWE=" gives 2 ("Ma") and "TQ==" gives
  // 1 ("M"). A '=' in third place is valid only when the fourth is one too.
  int keep = 3;
  if (d == kPad) {
    keep = c == kPad ? 1 : 2;
    if (c != kPad && (c & 0x80)) Bad("invalid character");
  } else if ((c | d) & 0x80) {
    Bad(c == kPad ? "misplaced padding" : "invalid character");
  }
  const std::uint32_t v = a << 18 | b << 12 | (keep >= 2 ? c : 0) << 6 | (keep == 3 ? d : 0);
  o[0] = static_cast<std::uint8_t>(v >> 16);
  if (keep >= 2) o[1] = static_cast<std::uint8_t>(v >> 8);
  if (keep == 3) o[2] = static_cast<std::uint8_t>(v);
  out.resize(out.size() - static_cast<std::size_t>(3 - keep));
  return true;
}

}  // namespace

std::string Base64::Encode(ByteView data) {
  std::string out;
  // Every started group of three takes four characters: 3 bytes give 4, 4 bytes give 8, and none
  // give 0.
  out.resize((data.size() + 2) / 3 * 4);
  char* o = out.data();
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  for (; n >= 3; n -= 3, p += 3, o += 4) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (n > 0) {
    // One or two bytes remain; the missing ones count as zero bits. One byte fills two characters
    // and two bytes fill three, with '=' for the rest.
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | (n == 2 ? std::uint32_t{p[1]} << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = n == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

namespace {

template <class Buffer>
void DecodeAny(std::string_view text, Buffer& out, std::size_t base) {
  // Text without white space takes this path and needs no copy.
  if (DecodeClean(text, out, base)) return;
  std::string clean;
  clean.reserve(text.size());
  for (char ch : text) {
    if (kTable[static_cast<unsigned char>(ch)] != kSpace) clean.push_back(ch);
  }
  if (clean.size() % 4 != 0) Bad("length is not a multiple of 4");
  // The result can be ignored: with no white space left and a length divisible by four, the pass
  // either succeeds or throws.
  DecodeClean(clean, out, base);
}

}  // namespace

void Base64::DecodeInto(std::string_view text, Bytes& out) { DecodeAny(text, out, out.size()); }
void Base64::DecodeInto(std::string_view text, std::string& out) { DecodeAny(text, out, out.size()); }
void Base64::DecodeTo(std::string_view text, std::string& out) { DecodeAny(text, out, 0); }

Bytes Base64::Decode(std::string_view text) {
  Bytes out;
  DecodeInto(text, out);
  return out;
}

}  // namespace ostrel
