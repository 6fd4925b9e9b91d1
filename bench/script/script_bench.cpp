// The script host beside its limits: the raw Lua C API for calls in both
// directions, rapidjson used from C++ for JSON.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <glm/vec3.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/runtime/application.h"
#include "host/script/zip_util.h"
#include "lua/lua.h"
#include "lua/modules.h"

namespace {

using ostrel::lua::LuaEnv;

// Times the Lua binding layer, the script archive and the JSON module, most of them beside the
// same work done with the underlying C or C++ library. Each pair shares its input, such as the Lua
// source strings, this counter class or the generated JSON text, so that the difference lies in
// the layer between. Environments, functions and documents are prepared before the timed loops,
// which then only call, unzip, parse or write. The Lua loops make 1,000 calls or reads for each
// entry from the host, which spreads the cost of entering.
class Counter {
 public:
  // Keeps a running total, so each result depends on the calls before it: Add(1, 2) then Add(2, 2)
  // return 3 and 7.
  lua_Integer Add(lua_Integer a, lua_Integer b) { return total_ += a + b; }

 private:
  lua_Integer total_ = 0;
};

class Health : public engine::Component {
 public:
  int hits = 3;
};

// The names given here are the ones the Lua chunks use, as in ostrel.BenchCounter(). BenchHealth
// gets no constructor, because its object comes from AddComponent.
OSTREL_SCRIPT_CLASSES(script_bench) {
  ostrel::lua::Class<Counter>("ostrel", "BenchCounter").Constructor<>().Method("Add", &Counter::Add);
  ostrel::lua::Class<Health>("engine", "BenchHealth").Base<engine::Component>().Field("hits", &Health::hits);
}

// The colon makes self a hidden first parameter, which the raw benchmark has to pass by hand.
constexpr const char* kMain = "Main = { n = 0 } function Main:Update() self.n = self.n + 1 end";

// ---- host -> script: Main:Update() ----

void BM_HostToScript_Binding(benchmark::State& state) {
  LuaEnv env;
  env.DoString(kMain);
  ostrel::lua::LuaTable main = env.GetGlobalTable("Main");
  for (auto _ : state) main.CallMethod("Update");
}
BENCHMARK(BM_HostToScript_Binding);

// As LuaManager calls it every frame: a name made once.
void BM_HostToScript_BindingMethodName(benchmark::State& state) {
  LuaEnv env;
  env.SetCallTimeLimit(5);
  env.DoString(kMain);
  ostrel::lua::LuaTable main = env.GetGlobalTable("Main");
  static const ostrel::lua::MethodName kUpdate("Update");
  for (auto _ : state) main.CallMethod(kUpdate);
}
BENCHMARK(BM_HostToScript_BindingMethodName);


// Message handler for lua_pcall: the error message is at index 1, and level 1 starts the trace at
// the function that called the handler.
int Traceback(lua_State* L) {
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

void BM_HostToScript_RawCApi(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kMain);
  lua_getglobal(L, "Main");
  // luaL_ref pops the table and returns an integer key, so the loop fetches it without looking up
  // a global name.
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    // The handler goes on first because lua_pcall needs it at a stack index below the function and
    // its arguments.
    lua_pushcfunction(L, &Traceback);
    const int base = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_getfield(L, -1, "Update");
    // The stack holds handler, Main, Update; the insert makes it handler, Update, Main, so that
    // Main becomes the self argument.
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 0, base) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    // Drops the handler and any error message, so each pass leaves the stack at the height it
    // found.
    lua_settop(L, base - 1);
  }
  lua_close(L);
}
BENCHMARK(BM_HostToScript_RawCApi);

// The binding's own call (LuaTable::CallNamed's short path, line for line)
// with the protection and the watchdog taken out: no call scope for the
// watchdog, and the name pushed as a string (which may allocate, so collect
// and run a finalizer, outside the protected call) instead of being read
// from the registry. This is also what the binding did before its calls
// were protected. Keep it in step with CallNamed (inlined as it is).
[[gnu::always_inline]] inline void UnprotectedUpdate(const ostrel::lua::LuaTable& main) {
  namespace detail = ostrel::lua::detail;
  const char* name = "Update";
  lua_State* L = main.state();
  if (!L || !lua_checkstack(L, 4)) detail::ThrowNoStack();
  const int msgh = detail::PlaceHandler(L, 1);
  main.Push(L);
  lua_pushstring(L, name);
  if (lua_rawget(L, -2) != LUA_TFUNCTION) detail::ThrowNoFunction(L, lua_gettop(L) - (msgh < 0 ? 2 : 1), name);
  lua_rotate(L, -2, 1);
  if (lua_pcall(L, 1, 0, msgh) != LUA_OK) detail::ThrowCallErrorOverHandler(L, msgh);
  if (msgh < 0) lua_settop(L, -2);
}

void BM_HostToScript_BindingUnprotected(benchmark::State& state) {
  LuaEnv env;
  env.DoString(kMain);
  ostrel::lua::LuaTable main = env.GetGlobalTable("Main");
  for (auto _ : state) UnprotectedUpdate(main);
}
BENCHMARK(BM_HostToScript_BindingUnprotected);

// The same with the watchdog on (its thread watching every call).
void BM_HostToScript_BindingWatchdog(benchmark::State& state) {
  LuaEnv env;
  env.SetCallTimeLimit(5);
  env.DoString(kMain);
  ostrel::lua::LuaTable main = env.GetGlobalTable("Main");
  for (auto _ : state) main.CallMethod("Update");
}
BENCHMARK(BM_HostToScript_BindingWatchdog);

// Both sides in one loop, in alternating blocks of calls (each side first
// every other time), so a loaded machine slows both alike. Per call, the
// medians of the blocks; the ratio is the median of the blocks' ratios.
template <class Project, class Reference>
void Alternating(benchmark::State& state, int calls, Project&& project, Reference&& reference) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> p, r, q;
  bool projectFirst = true;
  for (auto _ : state) {
    double ns[2];
    for (int side = 0; side < 2; ++side) {
      const bool isProject = (side == 0) == projectFirst;
      const auto t0 = Clock::now();
      if (isProject) for (int i = 0; i < calls; ++i) project();
      else for (int i = 0; i < calls; ++i) reference();
      ns[isProject ? 0 : 1] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
    }
    projectFirst = !projectFirst;
    p.push_back(ns[0]);
    r.push_back(ns[1]);
    q.push_back(ns[0] / ns[1]);
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["project_ns"] = median(p);
  state.counters["reference_ns"] = median(r);
  state.counters["ratio"] = median(q);
}

// Main:Update() as LuaManager calls it (a method name made once, the
// watchdog on) against the same call without protection or watchdog, both
// on the same table of the same machine: two machines differ by a few per
// cent on their own (where their tables and strings lie), more than what is
// measured here.
void BM_HostToScript_ProtectionAndWatchdogCost(benchmark::State& state) {
  LuaEnv env;
  env.SetCallTimeLimit(5);
  env.DoString(kMain);
  const ostrel::lua::LuaTable main = env.GetGlobalTable("Main");
  static const ostrel::lua::MethodName kUpdate("Update");
  Alternating(state, 200, [&] { main.CallMethod(kUpdate); }, [&] { UnprotectedUpdate(main); });
}
BENCHMARK(BM_HostToScript_ProtectionAndWatchdogCost);

// A string argument: pushed inside the protected call.
void BM_HostToScript_BindingStringArgument(benchmark::State& state) {
  LuaEnv env;
  env.SetCallTimeLimit(5);
  env.DoString("function f(s) return #s end");
  auto f = env.GetGlobal<ostrel::lua::LuaFunction>("f");
  const std::string text = "a short text";
  for (auto _ : state) benchmark::DoNotOptimize(f.Call<int>(text));
}
BENCHMARK(BM_HostToScript_BindingStringArgument);

void BM_HostToScript_RawStringArgument(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, "function f(s) return #s end");
  lua_getglobal(L, "f");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  const std::string text = "a short text";
  for (auto _ : state) {
    lua_pushcfunction(L, &Traceback);
    const int base = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushlstring(L, text.data(), text.size());
    if (lua_pcall(L, 1, 1, base) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_settop(L, base - 1);
  }
  lua_close(L);
}
BENCHMARK(BM_HostToScript_RawStringArgument);

// ---- script -> host: a method with two arguments ----

constexpr int kCallsPerChunk = 1000;
// The 1000 in this text must equal kCallsPerChunk, which the item counts use. The local c saves a
// global lookup on each call.
constexpr const char* kCallLoop = "local c = counter for i = 1, 1000 do c:Add(i, 2) end";

void BM_ScriptToHost_Binding(benchmark::State& state) {
  LuaEnv env;
  // Wrapping the loop in a function means it is compiled once, here, and not in each pass.
  env.DoString("counter = ostrel.BenchCounter() function loop() " + std::string(kCallLoop) + " end");
  ostrel::lua::LuaFunction loop = env.GetGlobal<ostrel::lua::LuaFunction>("loop");
  for (auto _ : state) loop.Call();
  state.SetItemsProcessed(state.iterations() * kCallsPerChunk);
}
BENCHMARK(BM_ScriptToHost_Binding);

void BM_ScriptToHost_BindingWatchdog(benchmark::State& state) {
  LuaEnv env;
  env.SetCallTimeLimit(5);
  env.DoString("counter = ostrel.BenchCounter() function loop() " + std::string(kCallLoop) + " end");
  ostrel::lua::LuaFunction loop = env.GetGlobal<ostrel::lua::LuaFunction>("loop");
  for (auto _ : state) loop.Call();
  state.SetItemsProcessed(state.iterations() * kCallsPerChunk);
}
BENCHMARK(BM_ScriptToHost_BindingWatchdog);

// A bound method with the watchdog on against the same binding without it
// (nothing else of the protection lies on this path: the result is pushed
// inside the script's own call). The watchdog belongs to a machine, so here
// the two sides are two machines.
void BM_ScriptToHost_WatchdogCost(benchmark::State& state) {
  const std::string chunk = "counter = ostrel.BenchCounter() function loop() " + std::string(kCallLoop) + " end";
  LuaEnv watched;
  watched.SetCallTimeLimit(5);
  watched.DoString(chunk);
  LuaEnv plain;
  plain.DoString(chunk);
  auto wloop = watched.GetGlobal<ostrel::lua::LuaFunction>("loop");
  auto ploop = plain.GetGlobal<ostrel::lua::LuaFunction>("loop");
  Alternating(state, 1, [&] { wloop.Call(); }, [&] { ploop.Call(); });
  for (const char* c : {"project_ns", "reference_ns"}) state.counters[c] = state.counters[c] / kCallsPerChunk;
}
BENCHMARK(BM_ScriptToHost_WatchdogCost);

// Index 1 is the object before the colon; luaL_checkudata raises a Lua error unless it carries the
// BenchCounter metatable. The return value tells Lua how many results are on the stack.
int RawAdd(lua_State* L) {
  auto* c = static_cast<Counter*>(luaL_checkudata(L, 1, "BenchCounter"));
  lua_pushinteger(L, c->Add(luaL_checkinteger(L, 2), luaL_checkinteger(L, 3)));
  return 1;
}

void BM_ScriptToHost_RawCApi(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // Builds the counter in memory that Lua owns and frees. Counter's destructor does nothing, so no
  // __gc method is needed.
  new (lua_newuserdata(L, sizeof(Counter))) Counter();
  luaL_newmetatable(L, "BenchCounter");
  lua_newtable(L);
  lua_pushcfunction(L, &RawAdd);
  lua_setfield(L, -2, "Add");
  // The method table becomes the metatable's __index, where Lua looks for Add, since a userdata
  // has no fields of its own.
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "counter");
  luaL_dostring(L, ("function loop() " + std::string(kCallLoop) + " end").c_str());
  lua_getglobal(L, "loop");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerChunk);
  lua_close(L);
}
BENCHMARK(BM_ScriptToHost_RawCApi);

// ---- reading an engine object's field from Lua ----

void BM_ReadEngineObjectField(benchmark::State& state) {
  // Declared before the environment, so it outlives the Lua state that refers to its component.
  engine::Application app;
  engine::GameObject* go = engine::GameObject::Create("Bench");
  LuaEnv env;
  env.SetGlobal("health", go->AddComponent<Health>());
  // With hits at 3 the loop returns 3000; handing back the sum makes use of every read.
  env.DoString("function loop() local h, s = health, 0 for i = 1, 1000 do s = s + h.hits end return s end");
  auto loop = env.GetGlobal<ostrel::lua::LuaFunction>("loop");
  for (auto _ : state) benchmark::DoNotOptimize(loop.Call<lua_Integer>());
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReadEngineObjectField);

// ---- a value type returned: t.position ----
// The binding reads a Transform's position (a Vector3 copy the script owns);
// the raw C API does the same with a userdata holding the transform pointer
// and an __index that copies the vector into a new userdata.

constexpr const char* kPositionLoop =
    "function loop() local t, s = transform, 0 for i = 1, 1000 do local p = t.position s = s + 1 end return s end";

void BM_ReadValueProperty_Binding(benchmark::State& state) {
  engine::Application app;
  engine::GameObject* go = engine::GameObject::Create("Bench");
  go->transform()->SetPosition({1, 2, 3});
  LuaEnv env;
  env.SetGlobal("transform", go->transform());
  env.DoString(kPositionLoop);
  auto loop = env.GetGlobal<ostrel::lua::LuaFunction>("loop");
  for (auto _ : state) benchmark::DoNotOptimize(loop.Call<lua_Integer>());
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReadValueProperty_Binding);

int RawVectorX(lua_State* L) {
  auto* v = static_cast<glm::vec3*>(luaL_checkudata(L, 1, "BenchVector3"));
  lua_pushnumber(L, v->x);
  return 1;
}

int RawTransformIndex(lua_State* L) {
  auto* t = *static_cast<engine::Transform**>(luaL_checkudata(L, 1, "BenchTransform"));
  std::size_t n = 0;
  const char* key = luaL_checklstring(L, 2, &n);
  if (n == 8 && std::memcmp(key, "position", 8) == 0) {
    new (lua_newuserdata(L, sizeof(glm::vec3))) glm::vec3(t->position());
    luaL_setmetatable(L, "BenchVector3");
    return 1;
  }
  return 0;
}

void BM_ReadValueProperty_RawCApi(benchmark::State& state) {
  engine::Application app;
  engine::GameObject* go = engine::GameObject::Create("Bench");
  go->transform()->SetPosition({1, 2, 3});
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_newmetatable(L, "BenchVector3");
  lua_pushcfunction(L, &RawVectorX);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  *static_cast<engine::Transform**>(lua_newuserdata(L, sizeof(engine::Transform*))) = go->transform();
  luaL_newmetatable(L, "BenchTransform");
  lua_pushcfunction(L, &RawTransformIndex);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "transform");
  luaL_dostring(L, kPositionLoop);
  lua_getglobal(L, "loop");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  lua_close(L);
}
BENCHMARK(BM_ReadValueProperty_RawCApi);

// ---- the script archive: 2,000 scripts, unzipped into memory ----

std::string Script(int i) {
  std::string s = "-- module " + std::to_string(i) + "\nlocal M = {}\n";
  // The factor i + j makes the scripts differ: in script 5, f2 returns x * 7.
  for (int j = 0; j < 40; ++j) s += "function M.f" + std::to_string(j) + "(x) return x * " + std::to_string(i + j) + " end\n";
  return s + "return M\n";
}

void BM_LoadArchiveOf2000Scripts(benchmark::State& state) {
  std::map<std::string, std::string> entries;
  std::size_t bytes = 0;
  for (int i = 0; i < 2000; ++i) {
    auto s = Script(i);
    // The size has to be read before the string is moved into the map.
    bytes += s.size();
    entries["game/module" + std::to_string(i) + ".bytes"] = std::move(s);
  }
  std::string zip;
  ostrel::ZipUtil::ZipBytes(entries, zip, "pXq8Lm2Wc7Rv0Jd5hYg");
  // The view only points into zip, which must stay alive and unchanged while the loop runs.
  const ostrel::ZipUtil::ByteView view(reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size());
  for (auto _ : state) {
    // A new map for each pass, so every unzip fills an empty one; freeing it is timed too.
    ostrel::ZipUtil::EntryMap files;
    if (!ostrel::ZipUtil::UnzipFile(view, files, "pXq8Lm2Wc7Rv0Jd5hYg")) state.SkipWithError("unzip failed");
    benchmark::DoNotOptimize(files.size());
  }
  // Counts the size of the scripts after unzipping, not that of the archive.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LoadArchiveOf2000Scripts)->Unit(benchmark::kMillisecond);

// ---- JSON: a 1 MB document ----

std::string Document() {
  std::string s = "[";
  // Stops after the first item that brings the text to a million characters, so the result runs
  // slightly over. Prices print with six decimals: item 3 has 0.750000.
  for (int i = 0; s.size() < 1'000'000; ++i) {
    if (i) s += ",";
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item number " + std::to_string(i) +
         "\",\"price\":" + std::to_string(i * 0.25) + ",\"tags\":[\"a\",\"b\",\"c\"],\"ok\":true,\"next\":null}";
  }
  return s + "]";
}

void BM_JsonDecode_Module(benchmark::State& state) {
  LuaEnv env;
  ostrel::lua::AddBuiltinModules(env);
  env.SetGlobal("doc", Document());
  // Returns only the array's length, so the decoded table stays in Lua and no conversion to C++ is
  // timed.
  env.DoString("json = require 'rapidjson' function decode() return #json.decode(doc) end");
  auto decode = env.GetGlobal<ostrel::lua::LuaFunction>("decode");
  for (auto _ : state) benchmark::DoNotOptimize(decode.Call<lua_Integer>());
  state.SetBytesProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_JsonDecode_Module)->Unit(benchmark::kMillisecond);

void BM_JsonDecode_RapidJsonCpp(benchmark::State& state) {
  const std::string doc = Document();
  for (auto _ : state) {
    // A new document for each pass, so its allocations and their release are part of the time.
    // Parse leaves the source text unchanged, so it can be parsed again.
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(d.Size());
  }
  state.SetBytesProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_JsonDecode_RapidJsonCpp)->Unit(benchmark::kMillisecond);

void BM_JsonEncode_Module(benchmark::State& state) {
  LuaEnv env;
  ostrel::lua::AddBuiltinModules(env);
  env.SetGlobal("doc", Document());
  // The text is decoded once, here, so the timed function only encodes.
  env.DoString("json = require 'rapidjson' value = json.decode(doc) function encode() return #json.encode(value) end");
  auto encode = env.GetGlobal<ostrel::lua::LuaFunction>("encode");
  for (auto _ : state) benchmark::DoNotOptimize(encode.Call<lua_Integer>());
  state.SetBytesProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_JsonEncode_Module)->Unit(benchmark::kMillisecond);

void BM_JsonEncode_RapidJsonCpp(benchmark::State& state) {
  const std::string doc = Document();
  rapidjson::Document d;
  d.Parse(doc.data(), doc.size());
  for (auto _ : state) {
    // Starts empty in each pass, so growing the buffer is part of the measured cost.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    d.Accept(w);
    benchmark::DoNotOptimize(buffer.GetSize());
  }
  state.SetBytesProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_JsonEncode_RapidJsonCpp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
