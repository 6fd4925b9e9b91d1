#pragma once
#include <string>
#include <vector>

namespace ostrel::cli {

// `ostrel keygen OUT`: a content-signing key pair.
int KeygenCommand(const std::vector<std::string>& args);

}  // namespace ostrel::cli
