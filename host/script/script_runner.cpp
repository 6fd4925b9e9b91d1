/*
 * Drives one script in three steps: the constructor replaces os.exit with a closure that holds
 * this runner, Load puts the compiled chunk and its arguments on a new Lua thread, and Resume
 * advances that thread by one step per call. os.exit records its status and then raises an error
 * to unwind the script. Resume therefore looks at exit_requested_ before it takes an error for a
 * failure.
 */
#include "host/script/script_runner.h"

#include <optional>

namespace ostrel {

namespace {
char kExitMarker;  // the error value os.exit raises to unwind the script
}

ScriptRunner::ScriptRunner(lua::LuaEnv& env) : env_(env) {
  lua_State* L = env_.state();
  lua_getglobal(L, "os");
  lua_pushlightuserdata(L, this);
  lua_pushcclosure(L, &ScriptRunner::Exit, 1);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
}

int ScriptRunner::Exit(lua_State* L) {
  auto* self = static_cast<ScriptRunner*>(lua_touserdata(L, lua_upvalueindex(1)));
  int status = 0;
  // As in standard Lua, true gives 0, false gives 1, a number gives itself and no argument gives
  // 0.
  if (lua_isboolean(L, 1)) status = lua_toboolean(L, 1) ? 0 : 1;
  else if (!lua_isnoneornil(L, 1)) status = static_cast<int>(luaL_checkinteger(L, 1));
  // The first call decides. A script that catches the raised error with pcall and calls os.exit
  // again does not change the status.
  if (!self->exit_requested_) {
    self->exit_requested_ = true;
    self->status_ = status;
  }
  lua_pushlightuserdata(L, &kExitMarker);
  return lua_error(L);
}

bool ScriptRunner::Load(const std::string& path, const std::vector<std::string>& args,
                        const std::vector<std::string>& programArgs) {
  const std::optional<std::string> read = lua::ReadFile(path);
  if (!read) {
    error_ = "cannot open " + path;
    state_ = State::Failed;
    status_ = 1;
    return false;
  }
  const std::string& code = *read;

  lua_State* L = env_.state();
  // arg as the lua program sets it.
  lua_createtable(L, static_cast<int>(args.size()), static_cast<int>(programArgs.size()) + 1);
  for (std::size_t i = 0; i < programArgs.size(); ++i) {
    // With the programArgs "ostrel" and "exec", index 0 lands at arg[-2] and index 1 at arg[-1];
    // the script path follows at arg[0].
    lua_pushstring(L, programArgs[i].c_str());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i) - static_cast<lua_Integer>(programArgs.size()));
  }
  lua_pushstring(L, path.c_str());
  lua_rawseti(L, -2, 0);
  for (std::size_t i = 0; i < args.size(); ++i) {
    lua_pushstring(L, args[i].c_str());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
  }
  lua_setglobal(L, "arg");

  co_ = lua_newthread(L);
  // Takes the thread off the stack and anchors it in the registry, so it is not collected between
  // frames.
  co_ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
  // A leading "#!" line is skipped, as the lua program does.
  std::string_view body = code;
  std::string chunk;
  // Putting "--" in front makes the first line a comment and keeps its line break, so line numbers
  // in errors stay right.
  if (body.rfind("#", 0) == 0) {
    chunk = "--" + code;
    body = chunk;
  }
  if (luaL_loadbufferx(co_, body.data(), body.size(), ("@" + path).c_str(), "t") != LUA_OK) {
    error_ = lua_tostring(co_, -1);
    lua_pop(co_, 1);
    state_ = State::Failed;
    status_ = 1;
    return false;
  }
  // The arguments lie above the chunk on its stack for the first resume to consume; Resume then
  // sets nargs_ to 0.
  for (const auto& a : args) lua_pushstring(co_, a.c_str());
  nargs_ = static_cast<int>(args.size());
  state_ = State::Running;
  return true;
}

bool ScriptRunner::Resume() {
  if (state_ != State::Running) return false;
  int status;
  {
    // A host-to-script call: the watchdog ends a resume that never yields.
    lua::detail::CallScope call(env_.core());
    lua::detail::RunningScope running(env_.core(), co_);
    status = lua_resume(co_, env_.state(), nargs_);
  }
  nargs_ = 0;
  if (status == LUA_YIELD) {
    // Values given to yield are dropped, so the next resume starts with an empty stack. If os.exit
    // was called meanwhile, from a callback or under pcall, the run ends at this yield.
    lua_settop(co_, 0);
    if (exit_requested_) state_ = State::Exited;
    return state_ == State::Running;
  }
  if (exit_requested_) {
    state_ = State::Exited;
  } else if (status == LUA_OK) {
    state_ = State::Finished;
    status_ = 0;
  } else {
    const char* msg = lua_tostring(co_, -1);
    // lua_tostring gives null for an error value such as a table, so its type is named instead.
    std::string text = msg ? msg : "(error object is a " + std::string(luaL_typename(co_, -1)) + " value)";
    luaL_traceback(env_.state(), co_, text.c_str(), 0);
    error_ = lua_tostring(env_.state(), -1);
    lua_pop(env_.state(), 1);
    state_ = State::Failed;
    status_ = 1;
  }
  luaL_unref(env_.state(), LUA_REGISTRYINDEX, co_ref_);
  co_ref_ = LUA_NOREF;
  return false;
}

}  // namespace ostrel
