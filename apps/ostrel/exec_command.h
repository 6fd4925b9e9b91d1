#pragma once
#include <string>
#include <vector>

namespace ostrel::cli {

// `ostrel exec SCRIPT.lua [ARGS...]`: runs a script inside the host.
int ExecCommand(const std::vector<std::string>& args);

extern const char* const kExecHelp;

}  // namespace ostrel::cli
