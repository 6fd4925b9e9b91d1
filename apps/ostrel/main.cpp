// The ostrel program: run and pack (and exec as it arrives).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/ostrel/api_command.h"
#include "apps/ostrel/exec_command.h"
#include "engine/base/errors.h"
#include "apps/ostrel/keygen_command.h"
#include "apps/ostrel/new_command.h"
#include "apps/ostrel/pack_command.h"
#include "apps/ostrel/run_command.h"
#include "apps/ostrel/run_options.h"

int main(int argc, char** argv) {
  // A crash writes its native stack; ordinary errors are their messages.
  engine::InstallCrashReport();
  // Leaves out the program name, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Running without a command is a usage error, so the help goes to stderr with a failing status;
  // asked for by name, the same text goes to stdout with success.
  if (args.empty()) {
    std::fputs(ostrel::cli::kMainHelp, stderr);
    return ostrel::cli::kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(ostrel::cli::kMainHelp, stdout);
    return ostrel::cli::kExitOk;
  }
  if (command == "--version") {
    std::printf("ostrel %s\n", OSTREL_VERSION);
    return ostrel::cli::kExitOk;
  }
  // Each command receives only the words after its name and parses its own options, --help
  // included. `ostrel exec --help` therefore gets past the test above, which looks at the first
  // word alone.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "run") return ostrel::cli::RunCommand(rest);
  if (command == "keygen") return ostrel::cli::KeygenCommand(rest);
  if (command == "exec") return ostrel::cli::ExecCommand(rest);
  if (command == "api") return ostrel::cli::ApiCommand(rest);
  if (command == "pack") return ostrel::cli::PackCommand(rest);
  if (command == "new") return ostrel::cli::NewCommand(rest);
  std::fprintf(stderr, "ostrel: unknown command '%s' (see ostrel --help)\n", command.c_str());
  return ostrel::cli::kExitUsage;
}
