#pragma once
#include <string>
#include <vector>

namespace ostrel::cli {

// `ostrel run`: returns the exit code.
int RunCommand(const std::vector<std::string>& args);

}  // namespace ostrel::cli
