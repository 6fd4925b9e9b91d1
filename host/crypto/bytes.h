/*
 * Views text as bytes and bytes as text without copying, so a result is valid only while the
 * viewed storage lives.
 */
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view AsText(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace ostrel
