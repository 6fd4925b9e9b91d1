/*
 * Parses the `api` command line, registers the boot component types and turns the script
 * registrations into reference text, which goes to stdout or to a file. Control runs straight
 * down: every usage error returns before anything is registered, then lua::ApiProblems fills a
 * list that both goes to stderr and decides the final exit status. With --check the run ends
 * there, without producing the text.
 */
#include "apps/ostrel/api_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "apps/ostrel/run_options.h"
#include "host/boot/boot_types.h"
#include "lua/api_reference.h"

namespace ostrel::cli {

namespace {
const char* const kApiHelp =
    "usage: ostrel api [--format markdown|luals] [OUT]\n"
    "\n"
    "Prints every namespace, class, constructor, method (with parameter and result types),\n"
    "property (read-only or not), event and enumeration scripts can reach, from the host's\n"
    "registrations. markdown (the default) is the reference in docs/script-api.md; luals writes\n"
    "Lua Language Server annotations (---@class, ---@field, ---@param) so editors complete and\n"
    "check game scripts: with OUT a folder, into OUT/ostrel.lua.\n"
    "\n"
    "  --format F   markdown or luals\n"
    "  --check      only report members whose types the reference cannot name\n"
    "  -h, --help   show this help\n"
    "\n"
    "exit status: 0, 1 when a registration lacks the types the reference needs (listed on stderr),\n"
    "2 for a bad command line, 3 when OUT cannot be written.\n";
}  // namespace

int ApiCommand(const std::vector<std::string>& args) {
  lua::ApiFormat format = lua::ApiFormat::Markdown;
  std::string out;
  bool check = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kApiHelp, stdout);
      return kExitOk;
    } else if (a == "--check") {
      check = true;
    } else if (a == "--format") {
      if (i + 1 >= args.size()) {
        std::fputs("ostrel api: --format needs a value (see ostrel api --help)\n", stderr);
        return kExitUsage;
      }
      // The increment consumes the value, so the loop does not see it as OUT. A repeated --format
      // overrides the earlier one.
      const std::string& f = args[++i];
      if (f == "markdown") format = lua::ApiFormat::Markdown;
      else if (f == "luals") format = lua::ApiFormat::LuaLs;
      else {
        std::fprintf(stderr, "ostrel api: unknown format '%s' (markdown or luals)\n", f.c_str());
        return kExitUsage;
      }
    } else if (out.empty() && !(a.size() > 1 && a[0] == '-')) {
      // A lone "-" is taken as a file name here; a longer word starting with '-' or a second name
      // falls through to the error.
      out = a;
    } else {
      std::fprintf(stderr, "ostrel api: unexpected '%s' (see ostrel api --help)\n", a.c_str());
      return kExitUsage;
    }
  }
  // The game's component types, as run and exec register them.
  gameplay::RegisterBootTypes();
  const std::vector<std::string> problems = lua::ApiProblems();
  for (const std::string& p : problems) std::fprintf(stderr, "ostrel api: %s\n", p.c_str());
  if (check) return problems.empty() ? kExitOk : kExitFailed;
  const std::string text = lua::ApiReference(format);
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    std::filesystem::path path(out);
    // Only luals treats OUT as a folder: "defs/" becomes defs/ostrel.lua even when defs does not
    // exist yet.
    if (format == lua::ApiFormat::LuaLs && (std::filesystem::is_directory(path) || out.back() == '/')) {
      std::error_code ec;
      // The error code is not examined, because a folder that could not be made shows up when the
      // file is opened.
      std::filesystem::create_directories(path, ec);
      path /= "ostrel.lua";
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Tested after close(), which flushes: a full disk may only be noticed there.
    if (!file) {
      std::fprintf(stderr, "ostrel api: cannot write %s\n", path.string().c_str());
      return kExitBadGame;
    }
  }
  return problems.empty() ? kExitOk : kExitFailed;
}

}  // namespace ostrel::cli
