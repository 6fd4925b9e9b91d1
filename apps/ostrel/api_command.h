#pragma once
// `ostrel api`: the reference of what scripts can reach.
#include <string>
#include <vector>

namespace ostrel::cli {

int ApiCommand(const std::vector<std::string>& args);

}  // namespace ostrel::cli
