#pragma once
#include <string>
#include <vector>

namespace ostrel::cli {

extern const char* const kPackHelp;
// `ostrel pack SRC OUT [options]`; answers the exit status.
int PackCommand(const std::vector<std::string>& args);

}  // namespace ostrel::cli
