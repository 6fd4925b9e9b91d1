/*
 * Builds one outgoing frame in the layout that FrameReader cuts apart.
 */
#include "host/net/frame_codec.h"

#include <algorithm>

namespace ostrel::frame {

void Encode(std::uint16_t msgId, std::span<const std::uint8_t> content, bool bigEndian,
            std::vector<std::uint8_t>& out) {
  out.resize(kHeadLen + kMsgIdLen + content.size());
  // The cast is lossless up to 65533 content bytes, giving 65535; one more would wrap to 0.
  LenToBinary(static_cast<std::uint16_t>(kMsgIdLen + content.size()), bigEndian, out.data());
  LenToBinary(msgId, bigEndian, out.data() + kHeadLen);
  if (!content.empty()) std::copy(content.begin(), content.end(), out.begin() + kHeadLen + kMsgIdLen);
}

}  // namespace ostrel::frame
