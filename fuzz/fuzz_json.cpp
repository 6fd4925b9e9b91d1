// JSON text from outside through the scripts' "rapidjson" module: decoding
// must refuse or succeed cleanly, and what it decodes must encode to text
// that decodes and encodes to the same text again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

#include "lua/modules.h"

namespace {

lua_State* g_lua = nullptr;

// Given the input as argument 1: true when the text decodes, plus the
// result of the round trip check.
const char kCheck[] = R"(
local j, text = rapidjson, ...
local ok, v = pcall(j.decode, text)
if not ok or v == nil then return true end
local okA, a = pcall(j.encode, v, {sort_keys = true})
if not okA then return true end  -- a value the encoder refuses (e.g. too deep)
local b = j.encode(j.decode(a), {sort_keys = true})
return a == b
)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_lua = luaL_newstate();
  luaL_openlibs(g_lua);
  luaL_requiref(g_lua, "rapidjson", ostrel::lua::OpenRapidJson, 1);
  lua_pop(g_lua, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lua_State* L = g_lua;
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, kCheck, std::strlen(kCheck), "check") != LUA_OK) std::abort();
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    // Only a failure of the check itself: the round trip raised.
    std::abort();
  }
  if (!lua_toboolean(L, -1)) std::abort();
  lua_settop(L, top);
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
