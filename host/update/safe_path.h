#pragma once
// Checks for names that come from downloaded indices before they are joined
// to a folder.
#include <string_view>

namespace ostrel {

// A relative path of "/"-separated segments: not empty, no leading "/", no
// empty, "." or ".." segment, no backslash, colon or control character.
bool IsSafeRelativePath(std::string_view path);

// Exactly 32 hexadecimal digits (either case).
bool IsDigestText(std::string_view md5);

// Two hexadecimal digests name the same bytes: equal without regard to case.
bool DigestEquals(std::string_view a, std::string_view b);

}  // namespace ostrel
