#pragma once
// What the native modules share.
#include <lua.hpp>

#include <exception>
#include <string>

namespace ostrel::lua::detail {

// Runs body; a C++ failure becomes a Lua error once the C++ frames are gone.
template <class F>
int Guarded(lua_State* L, F&& body) {
  std::string message;
  try {
    return body();
  } catch (const std::exception& e) {
    message = e.what();
  }
  return luaL_error(L, "%s", message.c_str());
}

}  // namespace ostrel::lua::detail
