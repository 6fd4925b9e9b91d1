#pragma once
#include <string>
#include <vector>

namespace ostrel::cli {

// `ostrel new DIR`: the source folder of a minimal game.
int NewCommand(const std::vector<std::string>& args);

}  // namespace ostrel::cli
