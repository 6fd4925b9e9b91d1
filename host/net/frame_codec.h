#pragma once
// The game server's framing: a 16-bit length L (message id plus content, so
// L = 2 + content length), a 16-bit message id, then the content. Both fields
// are big- or little-endian as configured, in both directions.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel {

namespace frame {
inline constexpr std::size_t kHeadLen = 2;   // the length field
inline constexpr std::size_t kMsgIdLen = 2;  // the message id field
// The largest content SendMessage accepts (one below what L could carry).
inline constexpr std::size_t kMaxSendContent = 65532;

// The wire bytes of a 16-bit value in the configured order.
inline void LenToBinary(std::uint16_t v, bool bigEndian, std::uint8_t out[2]) {
  if (bigEndian) {
    out[0] = static_cast<std::uint8_t>(v >> 8);
    out[1] = static_cast<std::uint8_t>(v & 0xff);
  } else {
    out[0] = static_cast<std::uint8_t>(v & 0xff);
    out[1] = static_cast<std::uint8_t>(v >> 8);
  }
}
inline std::uint16_t BinaryToLen(const std::uint8_t in[2], bool bigEndian) {
  return bigEndian ? static_cast<std::uint16_t>((in[0] << 8) | in[1])
                   : static_cast<std::uint16_t>((in[1] << 8) | in[0]);
}

// Writes one whole frame into `out` (emptied first). The caller checks the
// content size.
void Encode(std::uint16_t msgId, std::span<const std::uint8_t> content, bool bigEndian,
            std::vector<std::uint8_t>& out);
}  // namespace frame

// Collects received bytes and cuts whole frames out of them. A frame may span
// any number of reads and one read may hold many frames; what is left of a
// partial frame waits for the next read.
class FrameReader {
 public:
  enum class Result { Ok, WrongLength };

  // Appends the bytes and calls on_frame(msgId, content span) for every whole
  // frame, in order. Stops at a length below 2 with WrongLength; the reader is
  // then of no further use for this connection.
  template <class OnFrame>
  Result Feed(const std::uint8_t* bytes, std::size_t n, bool bigEndian, OnFrame&& on_frame) {
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    std::size_t pos = 0;
    const std::size_t size = buffer_.size();
    while (size - pos > frame::kHeadLen) {
      const std::uint16_t len = frame::BinaryToLen(buffer_.data() + pos, bigEndian);
      if (len < frame::kMsgIdLen) return Result::WrongLength;
      if (size - pos - frame::kHeadLen < len) break;
      const std::uint8_t* p = buffer_.data() + pos + frame::kHeadLen;
      const std::uint16_t id = frame::BinaryToLen(p, bigEndian);
      on_frame(id, std::span<const std::uint8_t>(p + frame::kMsgIdLen, len - frame::kMsgIdLen));
      pos += frame::kHeadLen + len;
    }
    // Compact: the partial frame moves to the front.
    if (pos == size) {
      buffer_.clear();
    } else if (pos > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    return Result::Ok;
  }

  // Bytes of a partial frame waiting for more.
  std::size_t buffered() const { return buffer_.size(); }
  void Clear() { buffer_.clear(); }

 private:
  std::vector<std::uint8_t> buffer_;
};

}  // namespace ostrel
