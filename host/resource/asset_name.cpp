/*
 * Accepts a name only as a relative path: non-empty, no forbidden character, and no empty, "." or
 * ".." piece between slashes.
 */
#include "host/resource/asset_name.h"

namespace ostrel {

namespace {
bool HasBadChar(std::string_view s) {
  // Unsigned, so bytes above 0x7f (UTF-8 text) pass instead of comparing as negative.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return true;
  return false;
}
bool SegmentsOk(std::string_view s) {
  std::size_t start = 0;
  // With <=, "a/" gets a last round at start 2, whose empty segment refuses it.
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view seg = s.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}
}  // namespace

bool IsSafeBundleName(std::string_view ab) { return !ab.empty() && !HasBadChar(ab) && SegmentsOk(ab); }

bool IsSafeAssetName(std::string_view asset) { return !asset.empty() && !HasBadChar(asset) && SegmentsOk(asset); }

}  // namespace ostrel
