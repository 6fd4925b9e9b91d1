#pragma once
// Runs a script file as the main chunk of a coroutine, resumed once a frame,
// the way `ostrel exec` runs it: `coroutine.yield()` waits for the next
// frame, `arg` is set as the `lua` program sets it, and `os.exit(status)`
// ends the run with that status instead of ending the process on the spot.
#include <string>
#include <vector>

#include "lua/lua_env.h"

namespace ostrel {

class ScriptRunner {
 public:
  enum class State { Ready, Running, Finished, Exited, Failed };

  // Replaces os.exit in `env`; the runner must outlive the environment's use.
  explicit ScriptRunner(lua::LuaEnv& env);

  // Loads the script; false (with error()) when it cannot be read or does
  // not compile. `programArgs` become arg[-n..-1], `args` arg[1..n] and the
  // chunk's `...`.
  bool Load(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& programArgs = {"ostrel", "exec"});

  // Resumes the script once; answers whether it is still running.
  bool Resume();

  State state() const { return state_; }
  // 0 when finished, the os.exit status, or 1 after an error.
  int exitStatus() const { return status_; }
  // The error and its traceback after Failed.
  const std::string& error() const { return error_; }
  // os.exit was called, also from a callback outside the main chunk.
  bool exitRequested() const { return exit_requested_; }

 private:
  static int Exit(lua_State* L);

  lua::LuaEnv& env_;
  lua_State* co_ = nullptr;
  int co_ref_ = LUA_NOREF;
  int nargs_ = 0;
  State state_ = State::Ready;
  int status_ = 0;
  bool exit_requested_ = false;
  std::string error_;
};

}  // namespace ostrel
