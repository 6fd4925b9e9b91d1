#pragma once
// The script archive of a game: every script of a folder, keyed by its
// module path plus the script extension ("ui/Window.lua" -> "ui/Window.bytes"),
// zipped with the archive password. Precompiled scripts come in two
// variants, for 32-bit ("LuaRes32") and 64-bit ("LuaRes64") processes,
// since Lua 5.3 bytecode records the width of size_t.
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/boot/ab_settings.h"

namespace ostrel {

// A script that does not compile, or a folder that cannot be read: one line
// naming the file and the problem.
class ScriptArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScriptArchive {
  std::string assetName;  // LuaResName, or LuaResName + "32" / "64"
  std::string bytes;      // the ZIP archive
};

// The scripts of `luaDir` (every "*.lua" below it, except the folders of
// excludeLuaFolders when isExcludeFolder), checked to compile, as the archive
// entries (entry name -> bytes). Precompiled when IS_ENCODE_LUA, as the
// 64-bit variant, or the 32-bit one when `bits32`.
std::map<std::string, std::string> CollectScripts(const std::filesystem::path& luaDir, const ABSettings& settings,
                                                  bool bits32 = false);

// The archives the script bundle holds: one, or the "32" and "64" variants.
std::vector<ScriptArchive> BuildScriptArchives(const std::filesystem::path& luaDir, const ABSettings& settings);

// Lua 5.3 bytecode of a 64-bit build rewritten for a build whose size_t has
// 4 bytes (everything else in the format is the same on both).
std::string BytecodeFor32Bit(const std::string& bytecode64);

}  // namespace ostrel
