#pragma once
// The native modules built into the host, for `require`.
#include <lua.hpp>

namespace ostrel::lua {

class LuaEnv;

// "rapidjson": encode / decode with the API scripts expect of that name.
int OpenRapidJson(lua_State* L);
// "lpeg": Debian's LPeg.
int OpenLpeg(lua_State* L);
// "pb": protocol buffers over run-time descriptors (a FileDescriptorSet).
int OpenPb(lua_State* L);
// "ffi": typed buffers (struct types, arrays, casts between data types),
// bounds-checked; no pointers and no native calls.
int OpenFfi(lua_State* L);

// Registers "rapidjson", "lpeg", "pb" and "ffi", in this order.
void AddBuiltinModules(LuaEnv& env);

}  // namespace ostrel::lua
