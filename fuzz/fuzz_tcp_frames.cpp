// The game server's framing under arbitrary read splits: the reader, and the
// in-place cutting of the socket client, must cut exactly the frames a plain
// whole-buffer splitter finds, in order, stop at the same bad length, and
// keep exactly the unfinished tail.
//
// Input: byte 0 picks the byte order (low bit) and seeds the split sizes;
// the rest is the received stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "host/net/frame_codec.h"

using ostrel::FrameReader;

namespace {

using Frame = std::pair<std::uint16_t, std::vector<std::uint8_t>>;

struct Reference {
  std::vector<Frame> frames;
  bool wrong_length = false;
  std::size_t tail = 0;  // bytes of an unfinished frame
};

Reference Split(const std::uint8_t* p, std::size_t n, bool big) {
  Reference r;
  std::size_t at = 0;
  auto u16 = [&](std::size_t i) {
    return big ? static_cast<std::uint16_t>(p[i] << 8 | p[i + 1]) : static_cast<std::uint16_t>(p[i + 1] << 8 | p[i]);
  };
  while (n - at >= 2) {
    const std::uint16_t len = u16(at);
    if (len < 2) {
      r.wrong_length = true;
      return r;
    }
    if (n - at < 2u + len) break;
    r.frames.emplace_back(u16(at + 2), std::vector<std::uint8_t>(p + at + 4, p + at + 2 + len));
    at += 2u + len;
  }
  r.tail = n - at;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool big = data[0] & 1;
  std::uint32_t seed = data[0] * 2654435761u + 1;
  const std::uint8_t* stream = data + 1;
  const std::size_t n = size - 1;

  const Reference want = Split(stream, n, big);

  FrameReader reader;
  std::vector<Frame> got;
  bool wrong = false;
  std::size_t at = 0;
  while (at < n && !wrong) {
    seed = seed * 1103515245u + 12345u;
    // Mostly small pieces (splits inside the fields), sometimes large ones.
    const std::size_t piece = (seed >> 16) % 8 == 0 ? 1 + (seed >> 8) % 9000 : 1 + (seed >> 16) % 7;
    const std::size_t take = piece < n - at ? piece : n - at;
    wrong = reader.Feed(stream + at, take, big, [&](std::uint16_t id, std::span<const std::uint8_t> c) {
              got.emplace_back(id, std::vector<std::uint8_t>(c.begin(), c.end()));
            }) == FrameReader::Result::WrongLength;
    at += take;
  }
  if (got != want.frames || wrong != want.wrong_length) std::abort();
  if (!wrong && reader.buffered() != want.tail) std::abort();

  // The socket client's way: whole frames rewritten in place, the rest held
  // in front of the next bytes.
  std::vector<std::uint8_t> held;
  got.clear();
  wrong = false;
  at = 0;
  seed = data[0] * 2654435761u + 1;
  while (at < n && !wrong) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = (seed >> 16) % 8 == 0 ? 1 + (seed >> 8) % 9000 : 1 + (seed >> 16) % 7;
    const std::size_t take = piece < n - at ? piece : n - at;
    held.insert(held.end(), stream + at, stream + at + take);
    at += take;
    const ostrel::frame::Cut cut = ostrel::frame::CutInPlace(held.data(), held.size(), big);
    for (std::size_t i = 0; i < cut.whole;) {
      std::uint16_t id, len;
      std::memcpy(&id, held.data() + i, 2);
      std::memcpy(&len, held.data() + i + 2, 2);
      got.emplace_back(id, std::vector<std::uint8_t>(held.begin() + i + 4, held.begin() + i + 4 + len));
      i += 4u + len;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(cut.whole));
    wrong = cut.wrong_length;
  }
  if (got != want.frames || wrong != want.wrong_length) std::abort();
  if (!wrong && held.size() != want.tail) std::abort();
  return 0;
}
