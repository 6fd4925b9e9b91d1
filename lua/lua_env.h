#pragma once
// One Lua 5.3 machine (Debian's C++ build, so a Lua error unwinds C++ frames)
// with every exposed host class in the namespace tables `ostrel`, `gameplay`
// and `engine`. Scripts are downloaded code, so the machine is a sandbox
// (see docs/scripting.md): `require` finds built-in modules and the host's
// loaders only, `load` takes text, files are reached only inside the
// writable data folder, and no process control is left. Main thread only.
#include <lua.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/lua_error.h"
#include "lua/lua_ref.h"
#include "lua/stack.h"

namespace ostrel::lua {

// A whole file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
// The module `name` ("ui.Window") as the file root + "ui/Window.lua"; on
// success `name` becomes the file's path (the chunk's name).
std::optional<std::string> ReadModuleFile(const std::string& root, std::string& name);
// Whether `name` is a module path ("ui.Window"): names of letters, digits,
// '_' and '-' joined by single dots; never a file path.
bool IsModuleName(std::string_view name);
// The file `path` names for a script: relative paths lie in the writable data
// folder, absolute ones must; anything else (a ".." leaving it, a link out
// of it) gives nothing and `error`.
std::optional<std::string> DataFilePath(const std::string& path, std::string& error);

struct LuaEnvOptions {
  // Development: the whole debug library. Shipped games keep only
  // debug.traceback.
  bool development = false;
};

// Why the watchdog ended a script.
enum class StopCause { None, CallTooLong, Interrupted, Deadline };

class LuaEnv {
 public:
  explicit LuaEnv(LuaEnvOptions options = {});
  ~LuaEnv();
  LuaEnv(const LuaEnv&) = delete;
  LuaEnv& operator=(const LuaEnv&) = delete;

  lua_State* state() const { return L_; }
  // The environment a state (or one of its coroutines) belongs to.
  static LuaEnv* Of(lua_State* L);

  // `require(name)` runs `opener` (once) and answers what it returns.
  void AddBuildin(const char* name, lua_CFunction opener);
  // A module loader: given the module name (which it may replace by the
  // chunk's name, used in messages and tracebacks), answers the chunk's
  // bytes (text or precompiled) or nothing. Loaders are asked in order.
  using Loader = std::function<std::optional<std::string>(std::string& filepath)>;
  void AddLoader(Loader loader);

  // Runs a text chunk; a Lua error is thrown as LuaError with the traceback.
  void DoString(std::string_view chunk, const std::string& chunkName = "chunk");
  // Loads and runs a chunk and answers its first result.
  template <class R>
  R Eval(std::string_view chunk, const std::string& chunkName = "chunk");

  // The global `name` as a table; empty when it is absent or no table.
  LuaTable GetGlobalTable(const char* name) const;
  template <class T>
  T GetGlobal(const char* name) const;
  template <class T>
  void SetGlobal(const char* name, const T& value);

  // The watchdog. A call from the host into the scripts (a function, a
  // method, an exec resume) running longer than `seconds` of wall-clock
  // time is ended with a Lua error naming the function and its position.
  // 0 turns it off; so does running under a debugger.
  void SetCallTimeLimit(double seconds);
  double callTimeLimit() const { return call_limit_; }
  // Ends whatever the scripts run once `seconds` have passed from now, and
  // every later call (a whole run's limit).
  void SetDeadline(double seconds);
  // Ends whatever the scripts run, and every later call, once *flag is set
  // (a signal handler may set it).
  void SetInterruptFlag(const std::atomic<bool>* flag);
  StopCause stopCause() const;
  detail::EnvCore* core() const { return core_.get(); }

  // Housekeeping: releases the registry references the host dropped and
  // forgets host objects destroyed since the last tick. Once a second.
  void Tick();
  // References dropped and not yet released.
  std::size_t pendingReleases() const;
  // Host objects Lua currently knows (alive or not yet collected).
  std::size_t trackedObjects() const;

 private:
  void BuildClasses();
  void LoadChunk(std::string_view chunk, const std::string& chunkName);
  static int Searcher(lua_State* L);

  void StartWatchdog();

  lua_State* L_ = nullptr;
  std::shared_ptr<detail::EnvCore> core_;
  std::vector<Loader> loaders_;
  double call_limit_ = 0;
  struct Watchdog;
  std::unique_ptr<Watchdog> watchdog_;
};

template <class R>
R LuaEnv::Eval(std::string_view chunk, const std::string& chunkName) {
  detail::CallScope scope(core_.get());
  const int base = detail::PushErrorHandler(L_);
  LoadChunk(chunk, chunkName);
  if (lua_pcall(L_, 0, 1, base) != LUA_OK) detail::ThrowCallError(L_, base);
  return detail::TakeResult<R>(L_, base);
}

template <class T>
T LuaEnv::GetGlobal(const char* name) const {
  // The name is a new string: looked up protected; the value read after.
  detail::Protected(L_, 1, [name](lua_State* S) {
    lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(S, name);
    lua_rawget(S, -2);
  });
  struct Restore {
    lua_State* L;
    ~Restore() { lua_pop(L, 1); }
  } restore{L_};
  return Stack<T>::Get(L_, -1);
}

template <class T>
void LuaEnv::SetGlobal(const char* name, const T& value) {
  detail::Protected(L_, 0, [&](lua_State* S) {
    lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(S, name);
    Stack<T>::Push(S, value);
    lua_rawset(S, -3);
  });
}

}  // namespace ostrel::lua
