#pragma once
// The game server's framing: a 16-bit length L (message id plus content, so
// L = 2 + content length), a 16-bit message id, then the content. Both fields
// are big- or little-endian as configured, in both directions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Received frames as the socket client keeps them for the main thread: the
// message id, then the content length, both in this machine's order, then
// the content. Same size as on the wire.
struct Cut {
  std::size_t whole = 0;  // bytes of the whole frames at the start
  bool wrong_length = false;  // a length below 2 follows them
};
// Rewrites the head of every whole frame at the start of data[0, n) in place
// to the kept layout; what follows them is a frame still arriving (left as
// received) or, with wrong_length, a length below 2, found as soon as the
// length field is there.
template <bool kBig>
inline Cut CutInPlaceIn(std::uint8_t* data, std::size_t n) {
  // One loop per byte order: the next frame's place depends on this frame's
  // length, so every step saved on reading it counts.
  Cut cut;
  std::size_t at = 0;
  while (n - at >= kHeadLen) {
    const std::uint16_t len = BinaryToLen(data + at, kBig);
    if (len < kMsgIdLen) {
      cut.wrong_length = true;
      break;
    }
    if (n - at < kHeadLen + len) break;
    const std::uint16_t id = BinaryToLen(data + at + kHeadLen, kBig);
    const auto content = static_cast<std::uint16_t>(len - kMsgIdLen);
    std::memcpy(data + at, &id, 2);
    std::memcpy(data + at + 2, &content, 2);
    at += kHeadLen + len;
  }
  cut.whole = at;
  return cut;
}
inline Cut CutInPlace(std::uint8_t* data, std::size_t n, bool bigEndian) {
  return bigEndian ? CutInPlaceIn<true>(data, n) : CutInPlaceIn<false>(data, n);
}
}  // namespace frame

// Cuts frames out of the received bytes. A frame may span any number of
// reads and one read may hold many frames. A frame that lies whole in the
// bytes fed is handed over in place; only a frame split across reads is
// gathered in the reader's own buffer (reused), so cutting allocates nothing
// per frame.
class FrameReader {
 public:
  enum class Result { Ok, WrongLength };

  // Calls on_frame(msgId, std::span<const uint8_t> content) for every frame
  // completed by these bytes, in order; the content is valid during the call
  // only. Stops at a length below 2 with WrongLength; the reader is then of
  // no further use for this connection.
  template <class OnFrame>
  Result Feed(const std::uint8_t* bytes, std::size_t n, bool bigEndian, OnFrame&& on_frame) {
    while (n > 0) {
      if (!in_frame_) {
        if (head_len_ == 0) {
          // Whole frames inside these bytes go straight out.
          while (n >= kHead) {
            const std::uint16_t len = frame::BinaryToLen(bytes, bigEndian);
            if (len < frame::kMsgIdLen) return Result::WrongLength;
            const std::size_t content = len - frame::kMsgIdLen;
            if (n < kHead + content) break;
            on_frame(frame::BinaryToLen(bytes + frame::kHeadLen, bigEndian),
                     std::span<const std::uint8_t>(bytes + kHead, content));
            bytes += kHead + content;
            n -= kHead + content;
          }
          if (n == 0) break;
        }
        const std::size_t take = std::min(kHead - head_len_, n);
        std::copy(bytes, bytes + take, head_ + head_len_);
        head_len_ += take;
        bytes += take;
        n -= take;
        if (head_len_ >= frame::kHeadLen && frame::BinaryToLen(head_, bigEndian) < frame::kMsgIdLen)
          return Result::WrongLength;
        if (head_len_ < kHead) break;
        need_ = frame::BinaryToLen(head_, bigEndian) - frame::kMsgIdLen;
        content_.clear();
        in_frame_ = true;
      }
      const std::size_t take = std::min(need_, n);
      content_.insert(content_.end(), bytes, bytes + take);
      need_ -= take;
      bytes += take;
      n -= take;
      if (need_ == 0) {
        in_frame_ = false;
        head_len_ = 0;
        on_frame(frame::BinaryToLen(head_ + frame::kHeadLen, bigEndian),
                 std::span<const std::uint8_t>(content_.data(), content_.size()));
        content_.clear();
      }
    }
    return Result::Ok;
  }

  // Bytes of a partial frame waiting for more.
  std::size_t buffered() const { return head_len_ + content_.size(); }

 private:
  static constexpr std::size_t kHead = frame::kHeadLen + frame::kMsgIdLen;
  std::uint8_t head_[kHead] = {};
  std::size_t head_len_ = 0;
  bool in_frame_ = false;
  std::size_t need_ = 0;
  std::vector<std::uint8_t> content_;
};

}  // namespace ostrel
