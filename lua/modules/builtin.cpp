#include "lua/lua_env.h"
#include "lua/modules.h"

extern "C" int luaopen_lpeg(lua_State* L);

namespace ostrel::lua {

int OpenLpeg(lua_State* L) { return luaopen_lpeg(L); }

void AddBuiltinModules(LuaEnv& env) {
  env.AddBuildin("rapidjson", &OpenRapidJson);
  env.AddBuildin("lpeg", &OpenLpeg);
  env.AddBuildin("pb", &OpenPb);
  env.AddBuildin("ffi", &OpenFfi);
}

}  // namespace ostrel::lua
