/*
 * Turns a folder of Lua scripts into password-protected ZIP archives. BuildScriptArchives runs
 * CollectScripts once per variant; that compiles each script that is not excluded, as a check, and
 * keeps either its text or its dumped bytecode. For the 32-bit variant Rewriter walks the 64-bit
 * dump field by field and copies it, narrowing only the size_t values. Problems surface as
 * ScriptArchiveError, so no archive list is returned with a script left out because it failed.
 */
#include "host/script/script_archive.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/script/lua_manager.h"
#include "host/script/zip_util.h"
#include "lua/lua_env.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

struct StateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

// lua_dump calls this repeatedly with consecutive pieces, hence the append. Returning 0 tells it
// to go on.
int Writer(lua_State*, const void* p, size_t n, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
  return 0;
}

// Reads a 64-bit dump and writes it again with 4-byte sizes.
class Rewriter {
 public:
  explicit Rewriter(const std::string& in) : in_(in) {}

  std::string Run() {
    Copy(12);  // signature, version, format, LUAC_DATA
    // Braced initialisers are evaluated left to right, so the bytes arrive in file order: int,
    // size_t, instruction, integer, number. Only the second is replaced, by 4.
    const char sizes[5] = {Byte(), Byte(), Byte(), Byte(), Byte()};
    if (sizes[1] != 8) throw ScriptArchiveError("bytecode is not of a 64-bit build");
    out_.push_back(sizes[0]);
    out_.push_back(4);
    out_.append(sizes + 2, 3);
    Copy(16);  // LUAC_INT, LUAC_NUM
    Copy(1);   // number of upvalues of the main function
    Function();
    // Leftover input means the walk did not match the format, so the output cannot be used.
    if (pos_ != in_.size()) throw ScriptArchiveError("bytecode has trailing bytes");
    return out_;
  }

 private:
  char Byte() {
    if (pos_ >= in_.size()) throw ScriptArchiveError("bytecode ends early");
    return in_[pos_++];
  }
  void Copy(std::size_t n) {
    if (pos_ + n > in_.size()) throw ScriptArchiveError("bytecode ends early");
    out_.append(in_, pos_, n);
    pos_ += n;
  }
  // Returns the value and also copies its four bytes to the output, so a caller must not write the
  // count again.
  std::int32_t Int() {
    if (pos_ + 4 > in_.size()) throw ScriptArchiveError("bytecode ends early");
    std::int32_t v;
    std::memcpy(&v, in_.data() + pos_, 4);
    Copy(4);
    return v;
  }
  // The stored size is the length plus one, and 0 stands for no string. "abc" is a byte 4 and
  // three characters. From 0xFF on, the marker 0xFF is followed by a size_t: a 300-character
  // string stores 301 in eight bytes, which become four here.
  void String() {
    const auto small = static_cast<unsigned char>(Byte());
    if (small != 0xFF) {
      out_.push_back(static_cast<char>(small));
      if (small > 0) Copy(small - 1u);
      return;
    }
    if (pos_ + 8 > in_.size()) throw ScriptArchiveError("bytecode ends early");
    std::uint64_t size;
    std::memcpy(&size, in_.data() + pos_, 8);
    pos_ += 8;
    if (size > 0xFFFFFFFFu) throw ScriptArchiveError("a string constant is too long for a 32-bit build");
    const auto size32 = static_cast<std::uint32_t>(size);
    out_.push_back(static_cast<char>(0xFF));
    out_.append(reinterpret_cast<const char*>(&size32), 4);
    Copy(size - 1);
  }
  // The order of these reads is the order of the dump. Skipping or swapping one shifts everything
  // after it, as the format has no field markers.
  void Function() {
    String();   // source
    Copy(8);    // linedefined, lastlinedefined
    Copy(3);    // numparams, is_vararg, maxstacksize
    Copy(static_cast<std::size_t>(Int()) * 4);  // code
    for (std::int32_t i = 0, n = Int(); i < n; ++i) {
      const int type = static_cast<unsigned char>(Byte());
      out_.push_back(static_cast<char>(type));
      switch (type) {
        case LUA_TNIL: break;
        case LUA_TBOOLEAN: Copy(1); break;
        case LUA_TNUMBER:                     // float
        // Bit 4 marks the variant of a type, here integer against float. Both take 8 bytes on
        // either build.
        case LUA_TNUMBER | (1 << 4): Copy(8); break;  // integer
        case LUA_TSTRING:
        case LUA_TSTRING | (1 << 4): String(); break;
        default: throw ScriptArchiveError("bytecode has an unknown constant");
      }
    }
    Copy(static_cast<std::size_t>(Int()) * 2);  // upvalues
    for (std::int32_t i = 0, n = Int(); i < n; ++i) Function();
    Copy(static_cast<std::size_t>(Int()) * 4);  // line info
    for (std::int32_t i = 0, n = Int(); i < n; ++i) {
      String();
      Copy(8);
    }
    for (std::int32_t i = 0, n = Int(); i < n; ++i) String();
  }

  // Held by reference, so the input must outlive the Rewriter.
  const std::string& in_;
  std::size_t pos_ = 0;
  std::string out_;
};

std::string ReadScript(const fs::path& p) {
  auto text = lua::ReadFile(p.string());
  if (!text) throw ScriptArchiveError(p.string() + ": cannot be read");
  return *text;
}

bool Excluded(const std::string& rel, const ABSettings& s) {
  if (!s.isExcludeFolder) return false;
  for (std::string folder : s.excludeLuaFolders) {
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // Adding "/" limits the match to whole folder names: "ui" excludes "ui/Window.lua" but not
    // "uikit/Button.lua".
    if (!folder.empty() && (rel == folder || rel.rfind(folder + "/", 0) == 0)) return true;
  }
  return false;
}

}  // namespace

std::string BytecodeFor32Bit(const std::string& bytecode64) { return Rewriter(bytecode64).Run(); }

std::map<std::string, std::string> CollectScripts(const fs::path& luaDir, const ABSettings& settings, bool bits32) {
  std::map<std::string, std::string> entries;
  std::unique_ptr<lua_State, StateCloser> L(luaL_newstate());
  if (!L) throw std::bad_alloc();
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(luaDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".lua") files.push_back(it->path());
  }
  // An error while opening or walking the folder ends the loop, so it is checked here before a
  // partial list can be used.
  if (ec) throw ScriptArchiveError(luaDir.string() + ": " + ec.message());
  // Directory order is unspecified; sorting makes the first reported script error the same on each
  // run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string rel = file.lexically_relative(luaDir).generic_string();
    if (Excluded(rel, settings)) continue;
    const std::string text = ReadScript(file);
    // The "@" tells Lua that the source is a file name, so messages show the relative path.
    const std::string chunkName = "@" + rel;
    if (luaL_loadbufferx(L.get(), text.data(), text.size(), chunkName.c_str(), "t") != LUA_OK) {
      // Copied before the pop, after which Lua may free the string.
      std::string message = lua_tostring(L.get(), -1);
      lua_pop(L.get(), 1);
      throw ScriptArchiveError(file.string() + ": " + message);
    }
    std::string bytes = text;
    if (settings.IS_ENCODE_LUA) {
      bytes.clear();
      // The 0 keeps debug information, so script errors still carry line numbers.
      lua_dump(L.get(), &Writer, &bytes, 0);
      if (bits32) bytes = BytecodeFor32Bit(bytes);
    }
    lua_pop(L.get(), 1);
    // Cuts the four characters of ".lua" and adds LuaExt, giving the key LuaFileLoader looks up.
    entries[rel.substr(0, rel.size() - 4) + settings.LuaExt] = std::move(bytes);
  }
  return entries;
}

std::vector<ScriptArchive> BuildScriptArchives(const fs::path& luaDir, const ABSettings& settings) {
  const std::string password = LuaManager::ArchivePassword(settings.LuaEncryptKey);
  std::vector<ScriptArchive> out;
  auto add = [&](std::string name, bool bits32) {
    ScriptArchive a{std::move(name), {}};
    if (!ZipUtil::ZipBytes(CollectScripts(luaDir, settings, bits32), a.bytes, password))
      throw ScriptArchiveError(luaDir.string() + ": the script archive could not be written");
    out.push_back(std::move(a));
  };
  if (settings.IS_ENCODE_LUA) {
    // Each variant collects and compiles the folder anew. The rewrite accepts only 64-bit dumps,
    // so this needs a 64-bit packing process.
    add(settings.LuaResName + "32", true);
    add(settings.LuaResName + "64", false);
  } else {
    add(settings.LuaResName, false);
  }
  return out;
}

}  // namespace ostrel
