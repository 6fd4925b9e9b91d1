#pragma once
// Checks for bundle and asset names that come from tables or scripts before
// they reach the loaders, which turn bundle names into file paths.
#include <string_view>

namespace ostrel {

// "/"-separated segments, none empty, "." or "..", no leading "/", no
// backslash, colon or control character.
bool IsSafeBundleName(std::string_view ab);
// Not empty, no "/" or "\\" at either end, no ".." segment, no control character.
bool IsSafeAssetName(std::string_view asset);

}  // namespace ostrel
