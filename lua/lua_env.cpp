/*
 * Hosts a Lua state: turns registered class descriptions into metatables, wraps host objects in
 * userdata boxes, carries calls and errors both ways and narrows the library globals. Binders fill
 * a process-wide registry first; the LuaEnv constructor then opens the state and builds its class
 * tables from that registry, so a class added afterwards is absent from that state. A script's
 * access runs through Index, NewIndex or a closure into Guard, which turns C++ exceptions into Lua
 * errors, while a host call goes through a protected call that turns Lua errors into LuaError.
 * Released references queue up in EnvCore until Tick frees them on the state's side. A watchdog
 * thread measures running time and stops scripts through a debug hook.
 */
#include "lua/lua_env.h"

#include <cxxabi.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

#include "engine/base/errors.h"
#include "engine/core/game_object.h"
#include "engine/core/threads.h"
#include "engine/io/data_paths.h"
#include "engine/runtime/delivery.h"
#include "lua/bind.h"

namespace ostrel::lua {

// The base is initialized before the members, so what() gets message and traceback joined while
// both parameters are still intact; the moves come after.
LuaError::LuaError(std::string message, std::string traceback)
    : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
      message_(std::move(message)),
      traceback_(std::move(traceback)) {}

namespace {
// The registry key of a class's metatable for values kept in their userdata.
const void* InlineValueKey(const ClassInfo* c) { return reinterpret_cast<const char*>(c) + 1; }
}  // namespace

namespace {

// These variables serve by address alone: each is a registry key no script string can collide
// with, and its value is never read.
char kCacheKey;  // registry[&kCacheKey]: host object identity -> userdata (weak values)
char kWeakFnsKey;  // registry[&kWeakFnsKey]: id -> handler function (weak values)

// Process-wide and shared by every environment. The mutex guards registration; ClassInfo objects
// are held by plain pointer, so they must live as long as the registry does.
struct Registry {
  std::mutex mutex;
  std::vector<Binder> binders;
  // How many binders have run. RunBinders goes on from here, so a second environment runs just the
  // binders added since.
  std::size_t ran = 0;
  std::vector<ClassInfo*> classes;
  std::unordered_map<std::type_index, ClassInfo*> byType;
  std::vector<std::pair<std::string, ClassInfo::Enum>> enums;
};
// Built on first use, so a static initializer in another source file can register before this
// file's own statics are set up.
Registry& TheRegistry() {
  static Registry r;
  return r;
}

// Falls back to the raw name when demangling fails. The demangler's buffer comes from malloc,
// hence the free, which accepts null too.
std::string Demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}


}  // namespace

// Message handler for protected calls: runs while the failed call's stack still exists, which is
// why the traceback is taken here and not after lua_pcall returns. An error that is no string is
// turned into text by its __tostring, or else described by its type.
int detail::Traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
      msg = lua_tostring(L, -1);
    else
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  // Level 1 skips this handler itself. ThrowCallError later splits the text again at the "stack
  // traceback:" line this adds.
  luaL_traceback(L, L, msg, 1);
  return 1;
}

namespace {

// Pushes "position: text" and raises it.
[[noreturn]] void RaiseAt(lua_State* L, const std::string& text) {
  // Level 1 is the caller of the running C function, so the message points at the script's line;
  // without line information the prefix is empty.
  luaL_where(L, 1);
  lua_pushlstring(L, text.data(), text.size());
  lua_concat(L, 2);
  lua_error(L);
  std::abort();  // lua_error does not return
}

// Lua counts self as argument 1, but a script author writing obj:Move("x") does not. For a method,
// index 2 is thus shown as #1: "bad argument #1 to 'Move' (number expected, got string)". An empty
// `got` means `expected` is already a whole phrase.
std::string ArgMessage(const Fn& fn, const ArgTypeError& e) {
  std::string what = e.got.empty() ? e.expected : e.expected + " expected, got " + e.got;
  if (fn.method && e.index == 1) return "calling '" + fn.name + "' on bad self (" + what + ")";
  const int shown = fn.method ? e.index - 1 : e.index;
  return "bad argument #" + std::to_string(shown) + " to '" + fn.name + "' (" + what + ")";
}

// Lists the arguments for the no-overload message, naming boxed objects by class where Lua would
// just say "userdata".
std::string ArgTypes(lua_State* L) {
  std::string out;
  for (int i = 1; i <= lua_gettop(L); ++i) {
    if (i > 1) out += ", ";
    if (Box* b = ToBox(L, i)) out += b->cls->fullName;
    else out += luaL_typename(L, i);
  }
  return out;
}

// A lone function is called without asking `matches`, so a wrong argument gets Guard's exact
// message instead of the general one. Among several, the first match wins, so registration order
// matters. The set must not be empty, as front() is read even for the error.
int Dispatch(lua_State* L, const std::vector<Fn>& set) {
  if (set.size() == 1) return detail::Guard(L, set.front());
  for (const Fn& fn : set)
    if (fn.matches && fn.matches(L)) return detail::Guard(L, fn);
  RaiseAt(L, std::string("no overload of '") + set.front().name + "' takes (" + ArgTypes(L) + ")");
}

// Instances: __index, __newindex and friends.
int Index(lua_State* L) {
  // Upvalue 1 holds the members, those of the base classes already merged in by BuildClasses, so
  // one raw lookup is enough. A function there is a method and is returned as it is; a light
  // userdata points to a getter, which runs at once.
  lua_pushvalue(L, 2);
  const int t = lua_rawget(L, lua_upvalueindex(1));
  if (t == LUA_TFUNCTION) return 1;
  if (t == LUA_TLIGHTUSERDATA) {
    const Fn* fn = static_cast<const Fn*>(lua_touserdata(L, -1));
    // The getter must see the object as its sole argument.
    lua_settop(L, 1);
    return detail::Guard(L, *fn);
  }
  // Only unknown names get here. On a live object they read as nil; on a destroyed one nil would
  // hide the real trouble, so that raises.
  if (Box* b = ToBox(L, 1); b && b->dead()) RaiseAt(L, "attempt to use a " + DestroyedText(*b));
  return 1;
}

}  // namespace

// Finalizing leaves the box inert (no object, no owner, nothing on the
// heap), so a script that still reaches it, from a later finalizer say,
// gets an error and the memory Lua frees holds nothing to destroy.
void FinalizeBox(Box* b) {
  // The owner is released last, from a local: its destructor may run code that comes back to this
  // box, which by then is marked finalized and empty. The early return makes a second call
  // harmless.
  if (b->finalized) return;
  std::shared_ptr<void> owner = std::move(b->owner);
  b->owner = nullptr;
  b->finalized = true;
  b->ptr = nullptr;
  b->life = engine::WeakLife();
  // Swapping with an empty string gives back the heap storage, which clear() could keep; Lua frees
  // the userdata without running the Box destructor.
  std::string().swap(b->name);
  owner.reset();
}

namespace {

// Upvalues: 1 the setters, 2 the members, 3 the class. A name without a setter always raises, so
// scripts cannot hang fields of their own on host objects.
int NewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    const Fn* fn = static_cast<const Fn*>(lua_touserdata(L, -1));
    // Cuts the stack from (self, key, value, setter) to (self, value), the shape a setter expects.
    lua_settop(L, 3);
    lua_remove(L, 2);
    return detail::Guard(L, *fn);
  }
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
  // Converting is done for real strings only, as lua_tostring would change a number key in place
  // before the lookup below.
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
  lua_pushvalue(L, 2);
  // A name found among the members but not the setters exists and cannot be written; this covers
  // methods as well as getters without a setter.
  if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL)
    RaiseAt(L, std::string("'") + key + "' of " + cls->fullName + " is read-only");
  RaiseAt(L, cls->fullName + " has no field '" + key + "'");
}

int Gc(lua_State* L) {
  if (Box* b = ToBox(L, 1)) FinalizeBox(b);
  return 0;
}

// The name of a tracked object was copied when it was pushed, so a destroyed object can still be
// printed. Finalized is tested first, since FinalizeBox has emptied that name.
int ToString(lua_State* L) {
  Box* b = ToBox(L, 1);
  if (!b) return luaL_tolstring(L, 1, nullptr), 1;
  if (b->finalized) {
    lua_pushfstring(L, "%s: finalized", b->cls->fullName.c_str());
  } else if (b->tracked) {
    lua_pushfstring(L, "%s: %s%s", b->cls->fullName.c_str(), b->name.c_str(), b->dead() ? " (destroyed)" : "");
  } else {
    lua_pushfstring(L, "%s: %p", b->cls->fullName.c_str(), b->key);
  }
  return 1;
}

// Lua calls this for two userdata that are not the same one. Separate boxes for one host object
// are equal; two inline values differ even with equal contents, as each one's key is its own
// storage.
int Eq(lua_State* L) {
  Box* a = ToBox(L, 1);
  Box* b = ToBox(L, 2);
  // The keys taken at push time: a destroyed object is never read.
  lua_pushboolean(L, a && b && a->key == b->key);
  return 1;
}

// Class tables: constructors and static properties.
int Construct(lua_State* L) {
  // __call passes the class table first; without this the constructor's arguments would be counted
  // from 2.
  lua_remove(L, 1);
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (cls->constructors.empty()) RaiseAt(L, cls->fullName + " has no constructor");
  return Dispatch(L, cls->constructors);
}

// Reached just for names absent from the class table itself, where functions and enums lie as
// plain fields. A static getter takes no arguments, hence the emptied stack; an unknown name gives
// nil.
int StaticIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    const Fn* fn = static_cast<const Fn*>(lua_touserdata(L, -1));
    lua_settop(L, 0);
    return detail::Guard(L, *fn);
  }
  return 1;
}

int StaticNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    const Fn* fn = static_cast<const Fn*>(lua_touserdata(L, -1));
    lua_settop(L, 3);
    // Drops the class table, then the key, leaving the value as the setter's only argument.
    lua_remove(L, 1);
    lua_remove(L, 1);
    return detail::Guard(L, *fn);
  }
  // With no setter the value becomes an ordinary field of the class table. The set is raw because
  // a normal one would call this function again.
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

// The closure keeps a pointer into the ClassInfo's vectors. Members and overloads must therefore
// stay put once a state has been built; adding one could move the storage under the closures.
void PushFunction(lua_State* L, const ClassInfo::Member& m) {
  if (m.overloads.size() == 1) {
    lua_pushlightuserdata(L, const_cast<Fn*>(&m.overloads.front()));
    lua_pushcclosure(L, &detail::CallOne, 1);
  } else {
    lua_pushlightuserdata(L, const_cast<std::vector<Fn>*>(&m.overloads));
    lua_pushcclosure(L, &detail::CallOverloads, 1);
  }
}

// The namespace table `ns` (the globals for ""), on top.
void PushNamespace(lua_State* L, const std::string& ns) {
  // `ns` is one key, not a path: "A.B" gives a global named "A.B", not a table B inside A. An
  // existing table is reused, so classes and enums of one namespace share it; a value of another
  // type is replaced.
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  if (ns.empty()) return;
  lua_pushlstring(L, ns.data(), ns.size());
  if (lua_rawget(L, -2) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlstring(L, ns.data(), ns.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_remove(L, -2);
}

void PushEnumTable(lua_State* L, const ClassInfo::Enum& e) {
  lua_createtable(L, 0, static_cast<int>(e.members.size()));
  for (const auto& m : e.members) {
    lua_pushinteger(L, static_cast<lua_Integer>(m.value));
    lua_setfield(L, -2, m.name.c_str());
  }
}

}  // namespace

// ---- files ----

std::optional<std::string> ReadFile(const std::string& path) {
  // Binary mode hands over the bytes unchanged. An empty file gives an empty string; nullopt
  // stands for a file that could not be opened or read.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Accepts dotted names such as "ui.Window" and refuses ".a", "a..b", "a." and anything with a
// slash, so a module name cannot climb out of a folder once its dots become slashes.
bool IsModuleName(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  bool segmentStart = true;
  for (char c : name) {
    if (c == '.') {
      if (segmentStart) return false;  // leading, or two dots in a row
      segmentStart = true;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
    segmentStart = false;
  }
  return !segmentStart;
}

// Resolves the name first and compares afterwards, so ".." and links are judged by where they
// lead. Relative names start at the data folder; absolute ones pass if they end up inside it.
// Callers must open the returned path, not the one they passed in.
std::optional<std::string> DataFilePath(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  // A NUL would cut the name short wherever it is later passed as a C string.
  if (path.empty() || path.find('\0') != std::string::npos) {
    error = "bad file name";
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::path(engine::DataPaths::persistentDataPath()), ec);
  if (ec || root.empty()) {
    error = "the data folder is not available";
    return std::nullopt;
  }
  fs::path p(path);
  if (p.is_relative()) p = root / p;
  const fs::path full = fs::weakly_canonical(p, ec);
  if (ec) {
    error = path + ": " + ec.message();
    return std::nullopt;
  }
  // Inside the data folder, links resolved: compare whole components.
  auto r = root.begin();
  auto f = full.begin();
  // With root /data/game, "../x" resolves to /data/x and fails at "x" against "game".
  // /data/game2/f fails too, though it would pass a plain string prefix test. The root itself is
  // accepted.
  for (; r != root.end(); ++r, ++f) {
    if (f == full.end() || *r != *f) {
      error = path + " lies outside the game's data folder";
      return std::nullopt;
    }
  }
  return full.string();
}

// `name` goes in as a module name and comes out as the file's path, but only on success: root
// "scripts" and "ui.Window" give "scripts/ui/Window.lua". Searcher makes its chunk name from such
// a rewritten path, so messages and tracebacks show the file.
std::optional<std::string> ReadModuleFile(const std::string& root, std::string& name) {
  if (!IsModuleName(name)) return std::nullopt;
  std::string rel = name;
  for (char& c : rel)
    if (c == '.') c = '/';
  std::string path = root;
  if (!path.empty() && path.back() != '/') path += '/';
  path += rel + ".lua";
  auto bytes = ReadFile(path);
  if (bytes) name = path;
  return bytes;
}

// ---- references ----

namespace detail {

// May be called from any thread, since a reference can die anywhere. It only notes the number;
// Tick does the luaL_unref, because a Lua state must not be touched from two threads at once.
void EnvCore::Drop(int ref) {
  std::lock_guard lock(mutex);
  dropped.push_back(ref);
}

std::size_t EnvCore::pendingDrops() {
  std::lock_guard lock(mutex);
  return dropped.size();
}

}  // namespace detail

// Ids are handed out in sequence for the whole process and index EnvCore::namesById in every
// environment, so they stay small and are never shared by two MethodNames.
MethodName::MethodName(const char* text) : text_(text) {
  static std::atomic<int> next{0};
  id_ = next.fetch_add(1);
}

namespace detail {

// Lists a coroutine while it runs, for Watchdog::Trip to hook from its own thread, hence the
// mutex. The destructor removes the last entry, so scopes must end in the reverse order of their
// start.
RunningScope::RunningScope(EnvCore* core, lua_State* co) : core_(core) {
  std::lock_guard lock(core_->runningMutex);
  core_->running.push_back(co);
}

RunningScope::~RunningScope() {
  std::lock_guard lock(core_->runningMutex);
  core_->running.pop_back();
}

}  // namespace detail

LuaRef::Slot::~Slot() {
  // Once the environment is closing, the registry goes with it and there is nothing left to
  // release.
  if (core->alive.load()) core->Drop(ref);
}

// Nil or no value gives an empty reference and takes no registry slot. The slot holds the EnvCore
// by shared pointer, so a reference that outlives the environment can still ask whether it is
// alive.
LuaRef LuaRef::At(lua_State* L, int idx) {
  LuaRef r;
  if (lua_isnoneornil(L, idx)) return r;
  detail::EnvCore* core = detail::EnvCore::Of(L);
  lua_pushvalue(L, idx);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  r.slot_ = std::make_shared<Slot>(core->shared_from_this(), ref);
  return r;
}

// Pushes exactly one value either way, so callers can count on the stack height.
void LuaRef::Push(lua_State* L) const {
  if (valid()) lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  else lua_pushnil(L);
}

int LuaRef::type() const {
  lua_State* L = state();
  if (!L) return LUA_TNIL;
  const int t = lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  lua_pop(L, 1);
  return t;
}

// Gives the identity of the value: two references to one function have different registry numbers
// but the same pointer, which is what EventKey relies on.
const void* LuaRef::pointer() const {
  lua_State* L = state();
  if (!L) return nullptr;
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  const void* p = lua_topointer(L, -1);
  lua_pop(L, 1);
  return p;
}

// Looks up raw, so no metamethod of the table runs; a function inherited through __index is not
// found.
bool LuaTable::HasFunction(const char* name) const {
  lua_State* L = state();
  if (!L) return false;
  Push(L);
  lua_pushstring(L, name);
  lua_rawget(L, -2);
  const bool yes = lua_isfunction(L, -1);
  lua_pop(L, 2);
  return yes;
}

// ---- errors and calls ----

namespace detail {

void ThrowArg(lua_State* L, int idx, const char* expected) {
  // An `expected` text with a space in it is taken as a full phrase and shown alone; a plain type
  // name, or a text with "in range", also gets the actual type: "number expected, got nil".
  if (std::strchr(expected, ' ') && std::strstr(expected, "in range") == nullptr) throw ArgTypeError{idx, expected, ""};
  throw ArgTypeError{idx, expected, lua_isnone(L, idx) ? "no value" : luaL_typename(L, idx)};
}

// `base` is the handler's stack index and the error lies on top. The text is copied before the
// stack is cut, since the collector may free the Lua string once it is popped. Everything from
// `base` up is removed, so the stack is as it was before the call.
void ThrowCallError(lua_State* L, int base) {
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  std::string text = s ? std::string(s, n) : std::string("(error object is not a string)");
  lua_settop(L, base - 1);
  static constexpr std::string_view kMark = "\nstack traceback:";
  // "a.lua:3: boom\nstack traceback:\n..." becomes the message "a.lua:3: boom" and a traceback
  // starting at "stack"; the +1 skips the newline.
  if (auto at = text.find(kMark); at != std::string::npos)
    throw LuaError(text.substr(0, at), text.substr(at + 1));
  throw LuaError(std::move(text));
}

// A negative `msgh` means the handler lies right below the error and goes with it: with the error
// at 5, base is 4 and three values stay. Otherwise the handler sits elsewhere and is kept, so base
// is 5 and just the error is popped.
void ThrowCallErrorOverHandler(lua_State* L, int msgh) { ThrowCallError(L, lua_gettop(L) - (msgh < 0 ? 1 : 0)); }

void ThrowNoFunction(lua_State* L, int base, const char* name) {
  lua_settop(L, base - 1);
  throw LuaError(std::string("no such function ") + name);
}

void ThrowDeadEnv() { throw LuaError("the Lua environment is gone"); }
void ThrowNoStack() { throw LuaError("no room on the Lua stack for the call"); }

// Runs inside lua_pcall, so a Lua error raised while the arguments are being pushed is caught like
// one from the function itself. C++ exceptions must not cross Lua's frames: their text is saved
// and raised as a Lua error after the catch block, when the exception object is gone.
int RunCallBody(lua_State* L) {
  auto* body = static_cast<CallBody*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  std::string failure;
  int nargs = 0;
  try {
    nargs = body->push(L, body->ctx);
  } catch (const LuaError& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    lua_pushlstring(L, failure.data(), failure.size());
    return lua_error(L);
  }
  // A negative count reports that there is no function to call. The nils keep the promised number
  // of results, and `missing` lets the host tell this from a function that returned nil.
  if (nargs < 0) {
    body->missing = true;
    lua_settop(L, 0);
    for (int i = 0; i < body->nresults; ++i) lua_pushnil(L);
    return body->nresults;
  }
  lua_call(L, nargs, body->nresults);
  return body->nresults;
}

// Expects the value on top of the stack and leaves it there; the registry gets a reference to a
// copy. With an id the reference goes into a vector by index: id 5 with three entries grows it to
// six, with LUA_NOREF in the gap.
void RememberName(lua_State* L, const char* name, int id) {
  EnvCore* core = EnvCore::Of(L);
  if (id >= 0) {
    if (core->NameRef(id) != LUA_NOREF) return;
    lua_pushvalue(L, -1);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    if (core->namesById.size() <= static_cast<std::size_t>(id)) core->namesById.resize(static_cast<std::size_t>(id) + 1, LUA_NOREF);
    core->namesById[static_cast<std::size_t>(id)] = ref;
    return;
  }
  // Names without an id go into a list that holds at most 64; further ones are simply not
  // remembered and cost a normal lookup each time.
  if (core->names.size() >= 64 || core->NameRef(name) != LUA_NOREF) return;
  lua_pushvalue(L, -1);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  core->names.push_back({name, ref});
}

// The counterpart of RunCallBody for a body that does all the work itself. The body must leave its
// nresults values on top of the stack.
int RunRunBody(lua_State* L) {
  auto* body = static_cast<RunBody*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  std::string failure;
  try {
    body->run(L, body->ctx);
  } catch (const LuaError& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    lua_pushlstring(L, failure.data(), failure.size());
    return lua_error(L);
  }
  return body->nresults;
}

// On success the results move down into the handler's place; on failure ThrowCallError clears the
// stack from the handler up and throws. `body` is passed by address, which is fine as the call
// ends before this returns.
void RunProtected(lua_State* L, RunBody& body) {
  if (!lua_checkstack(L, 8)) ThrowNoStack();
  const int base = PushErrorHandler(L);
  lua_pushcfunction(L, &RunRunBody);
  lua_pushlightuserdata(L, &body);
  if (lua_pcall(L, 1, body.nresults, base) != LUA_OK) ThrowCallError(L, base);
  lua_remove(L, base);  // the handler; the results stay
}

// Leaves handler, function and body on the stack for the caller to start with lua_pcall and one
// argument. The returned index serves as its message handler and as the base for ThrowCallError.
// `body` must stay alive until that call ends.
int PushProtected(lua_State* L, CallBody* body) {
  const int base = PushErrorHandler(L);
  lua_pushcfunction(L, &RunCallBody);
  lua_pushlightuserdata(L, body);
  return base;
}

bool PostToMainThread(std::function<void()> fn) { return engine::PostToMainThread(std::move(fn)); }
bool OnMainThread() { return engine::IsMainThread(); }

// The gate for script calls into host functions: no C++ exception gets past it into Lua.
// ArgTypeError is put into words here because the function's name is known here. The error is
// raised after the try block, so the exception object is destroyed by then.
int Guard(lua_State* L, const Fn& fn) {
  std::string message;
  try {
    return fn.invoke(L, fn);
  } catch (const ArgTypeError& e) {
    message = ArgMessage(fn, e);
  } catch (const LuaError& e) {
    message = e.message();
  } catch (const std::exception& e) {
    message = e.what();
  }
  RaiseAt(L, message);
}

int CallOne(lua_State* L) { return Guard(L, *static_cast<const Fn*>(lua_touserdata(L, lua_upvalueindex(1)))); }

int CallOverloads(lua_State* L) {
  return Dispatch(L, *static_cast<const std::vector<Fn>*>(lua_touserdata(L, lua_upvalueindex(1))));
}

std::string_view FieldName(std::string_view described) { return described; }

// A component goes by the name of its game object, or by its own name while it has none.
std::string EngineObjectName(const engine::Object* o) {
  if (auto* c = dynamic_cast<const engine::Component*>(o); c && c->gameObject()) return c->gameObject()->name();
  return o->name();
}

// A hidden class gets metatables, so its values can be pushed, but BuildClasses puts no class
// table for it into a namespace. The `registered` flag keeps a repeated call from listing the
// class twice.
void RegisterHidden(ClassInfo& info, const char* name) {
  info.name = name;
  info.fullName = name;
  info.hidden = true;
  if (!info.registered) AddClass(&info);
  info.registered = true;
}

const void* EventKey(const LuaFunction& fn) { return fn.pointer(); }

// The handler lives as long as its owner: the strong reference sits in the owner's user value, and
// the host holds only an id into a weak table. A handler that refers back to its owner thus forms
// a cycle the collector can free, which a registry reference would keep forever.
WeakLuaFunction WeakLuaFunction::Keep(lua_State* L, int owner, int idx) {
  // Relative indices would shift with the pushes below, so both are made absolute first.
  owner = lua_absindex(L, owner);
  idx = lua_absindex(L, idx);
  luaL_checkstack(L, 4, "too many handlers");
  // Strongly in the owner's user value...
  if (lua_getuservalue(L, owner) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setuservalue(L, owner);
  }
  // The function is the key, so keeping the same one twice leaves a single entry.
  lua_pushvalue(L, idx);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  // ...and weakly where the host finds it.
  WeakLuaFunction f;
  EnvCore* core = EnvCore::Of(L);
  f.core_ = core->shared_from_this();
  // A fresh id for each handler, so an id whose function has been collected finds nothing rather
  // than some newer function.
  f.id_ = ++core->nextWeakId;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kWeakFnsKey);
  lua_pushvalue(L, idx);
  lua_rawseti(L, -2, f.id_);
  lua_pop(L, 1);
  return f;
}

// Drops the strong reference only. The weak entry goes when the function is collected, so Push may
// still find it until then.
void WeakLuaFunction::Forget(lua_State* L, int owner, int idx) {
  owner = lua_absindex(L, owner);
  idx = lua_absindex(L, idx);
  if (lua_getuservalue(L, owner) == LUA_TTABLE) {
    lua_pushvalue(L, idx);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

// Returns false with nothing pushed when the function has been collected; on success just the
// function is added to the stack.
bool WeakLuaFunction::Push(lua_State* L) const {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kWeakFnsKey);
  if (lua_rawgeti(L, -1, id_) != LUA_TFUNCTION) {
    lua_pop(L, 2);
    return false;
  }
  lua_remove(L, -2);
  return true;
}

}  // namespace detail

// ---- classes ----

ClassInfo::Member& ClassInfo::MemberIn(std::vector<Member>& list, const std::string& n) {
  // Finds or appends, so overloads of one name gather in one Member. The reference returned is
  // good until the list next grows.
  for (auto& m : list)
    if (m.name == n) return m;
  list.push_back(Member{n, {}});
  return list.back();
}

// Returns true so that a namespace-scope variable can be initialized with the call, which
// registers the binder at load time.
bool AddBinder(Binder binder) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.binders.push_back(binder);
  return true;
}

// The lock is let go before each binder runs: a binder that calls AddClass, AddEnum or AddBinder
// takes the same mutex and would deadlock. The size is read anew each time, so binders added by a
// binder run as well.
void RunBinders() {
  auto& r = TheRegistry();
  for (;;) {
    Binder next = nullptr;
    {
      std::lock_guard lock(r.mutex);
      if (r.ran == r.binders.size()) return;
      next = r.binders[r.ran++];
    }
    next();
  }
}

// Keeps the pointer, not a copy. If a type is added twice, lookups by type find the later entry.
void AddClass(ClassInfo* info) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.classes.push_back(info);
  r.byType[std::type_index(*info->type)] = info;
}

const ClassInfo* FindClass(const std::type_info& type) {
  auto& r = TheRegistry();
  auto it = r.byType.find(std::type_index(type));
  return it == r.byType.end() ? nullptr : it->second;
}

const std::vector<ClassInfo*>& AllClasses() { return TheRegistry().classes; }

// The pointers lead into the registry's vector and hold until the next AddEnum, which may move its
// elements.
std::vector<std::pair<std::string, const ClassInfo::Enum*>> AllEnums() {
  std::vector<std::pair<std::string, const ClassInfo::Enum*>> out;
  for (const auto& [ns, e] : TheRegistry().enums) out.emplace_back(ns, &e);
  return out;
}

void AddEnum(const std::string& ns, ClassInfo::Enum e) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.enums.emplace_back(ns, std::move(e));
}

std::string DestroyedText(const Box& b) {
  if (b.finalized) return "finalized " + b.cls->fullName + " (collected by the garbage collector)";
  return "destroyed " + b.cls->fullName + " \"" + b.name + "\"";
}

// Keeps one box per host object, so a script that gets the same object twice sees the same
// userdata and can use it as a table key. The cache is weak and does not keep boxes alive by
// itself.
void PushObject(lua_State* L, void* p, const ClassInfo* cls, std::shared_ptr<void> owner) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  luaL_checkstack(L, 4, "too many objects");
  // A class can supply its own key, so that pointers to different parts of one object may lead to
  // one box.
  const void* key = cls->identity ? cls->identity(p) : p;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheKey);
  if (lua_rawgetp(L, -1, key) == LUA_TUSERDATA) {
    Box* b = static_cast<Box*>(lua_touserdata(L, -1));
    // A dead box may belong to an earlier object at the same address; it is passed over and its
    // cache entry overwritten below.
    if (!b->dead()) {
      // A box of the same or a more derived class already offers all that is asked for. An owner
      // is taken over only if the box has none yet.
      if (b->cls == cls || b->cls->DerivesFrom(cls)) {
        if (owner && !b->owner) b->owner = std::move(owner);
        lua_remove(L, -2);
        return;
      }
      if (cls->DerivesFrom(b->cls) && lua_rawgetp(L, LUA_REGISTRYINDEX, cls) == LUA_TTABLE) {
        // Known before as a base: from now on it is seen as what it is.
        lua_setmetatable(L, -2);
        b->cls = cls;
        b->ptr = p;
        if (owner && !b->owner) b->owner = std::move(owner);
        lua_remove(L, -2);
        return;
      }
    }
  }
  // Discards what the cache gave: nil, a dead box, or a live one of an unrelated class, as when an
  // object and its first member share an address. That box stays valid for scripts holding it but
  // loses its place in the cache.
  lua_pop(L, 1);
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, cls) != LUA_TTABLE) {
    lua_pop(L, 2);
    throw std::runtime_error("the type " + (cls->fullName.empty() ? Demangle(cls->type->name()) : cls->fullName) +
                             " is not exposed to scripts");
  }
  Box* b = new (lua_newuserdata(L, sizeof(Box))) Box();
  b->ptr = p;
  b->cls = cls;
  b->key = key;
  b->owner = std::move(owner);
  // Life and name are taken now, while the object exists; later checks and messages use them
  // without reading the object.
  if (cls->life) {
    b->tracked = true;
    b->life = cls->life(p);
    b->name = cls->objectName(p);
  }
  // The metatable is set once the box is filled, so Gc never meets a half-built one.
  lua_insert(L, -2);
  lua_setmetatable(L, -2);  // cache, box
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, key);
  lua_remove(L, -2);
}

namespace {
// Pushes the metatable of `cls`, for a box that skips the identity table.
void PushValueMetatable(lua_State* L, const ClassInfo* cls, bool inlined = false) {
  luaL_checkstack(L, 2, "too many objects");
  // The inline key selects the twin metatable without __gc that BuildClasses stores beside the
  // normal one.
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, inlined ? InlineValueKey(cls) : cls) != LUA_TTABLE) {
    lua_pop(L, 1);
    throw std::runtime_error("the type " + (cls->fullName.empty() ? Demangle(cls->type->name()) : cls->fullName) +
                             " is not exposed to scripts");
  }
}
}  // namespace

// Makes a new box on each push and leaves the identity cache alone. The box's share of `owner`
// keeps the value alive until Gc drops it. Two boxes of one pointer still compare equal, as the
// pointer is the key.
void PushOwnedValue(lua_State* L, void* p, const ClassInfo* cls, std::shared_ptr<void> owner) {
  PushValueMetatable(L, cls);
  Box* b = new (lua_newuserdata(L, sizeof(Box))) Box();
  b->ptr = p;
  b->cls = cls;
  b->key = p;
  b->owner = std::move(owner);
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
}

// The value's storage starts right after the box, which Lua aligns for a
// pointer; the sizes keep it aligned.
static_assert(sizeof(Box) % alignof(void*) == 0);

// Box and value share one allocation: for 12 bytes Lua provides sizeof(Box) + 12, and the value
// starts right after the box. The memory returned is raw, so the caller must construct the value
// there. No __gc will run, so it must need no destructor, and `size` must fit in 16 bits.
void* PushInlineValue(lua_State* L, const ClassInfo* cls, std::size_t size) {
  PushValueMetatable(L, cls, true);
  void* mem = lua_newuserdata(L, sizeof(Box) + size);
  Box* b = new (mem) Box();
  void* p = static_cast<char*>(mem) + sizeof(Box);
  b->inlineSize = static_cast<std::uint16_t>(size);
  b->ptr = p;
  b->cls = cls;
  b->key = p;
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
  return p;
}

// Returns a pointer adjusted to `target`, or throws. Nil passes as null only if `nullable`; a
// destroyed object raises NullReferenceError before its pointer is used.
void* ToObject(lua_State* L, int idx, const ClassInfo* target, bool nullable) {
  Box* b = ToBox(L, idx);
  if (!b) {
    if (nullable && lua_isnil(L, idx)) return nullptr;
    const std::string name = target->fullName.empty() ? Demangle(target->type->name()) : target->fullName;
    detail::ThrowArg(L, idx, name.c_str());
  }
  if (b->dead()) throw engine::NullReferenceError("attempt to use a " + DestroyedText(*b));
  // An exact class match skips the conversion; otherwise Cast goes from the box's class to the
  // target and gives null when the two are unrelated.
  void* p = b->cls == target ? b->ptr : b->cls->Cast(b->ptr, target);
  if (!p) {
    const std::string name = target->fullName.empty() ? Demangle(target->type->name()) : target->fullName;
    throw ArgTypeError{idx, name, b->cls->fullName};
  }
  return p;
}

// ---- the sandbox ----

namespace {

// load(chunk [, name [, mode [, env]]]) with text only: bytecode has no
// verifier, so only the host's loader may run it.
int TextLoad(lua_State* L) {
  // The count is taken before anything is pushed; at the end whatever lies above it is the result.
  const int n = lua_gettop(L);
  if (n >= 3 && !lua_isnil(L, 3)) {
    const char* mode = luaL_checkstring(L, 3);
    // Mode "t" is passed on in any case; the test gives a script asking for "b" or "bt" a clear
    // error instead of silently changing its request.
    if (std::strchr(mode, 'b')) return luaL_error(L, "load: scripts load text chunks only, never bytecode");
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  if (n >= 2) lua_pushvalue(L, 2);
  else lua_pushnil(L);
  lua_pushliteral(L, "t");
  // The environment is passed only if the script gave one. To the standard load an explicit nil is
  // an environment too, and the chunk would lose its globals.
  if (n >= 4) lua_pushvalue(L, 4);
  lua_call(L, n >= 4 ? 4 : 3, LUA_MULTRET);
  return lua_gettop(L) - n;
}

// io.open / io.lines with a file name: the name is resolved in the data folder.
int ConfinedFileCall(lua_State* L) {
  // Upvalue 1 is the original function; upvalue 2 is true for io.lines, which raises errors, and
  // false for io.open, which returns nil and a message. The resolved path replaces the script's
  // name, and the remaining arguments pass through.
  if (lua_type(L, 1) == LUA_TSTRING) {
    std::string error;
    const auto path = DataFilePath(lua_tostring(L, 1), error);
    if (!path) {
      if (lua_toboolean(L, lua_upvalueindex(2))) return luaL_error(L, "%s", error.c_str());
      lua_pushnil(L);
      lua_pushstring(L, error.c_str());
      return 2;
    }
    lua_pushstring(L, path->c_str());
    lua_replace(L, 1);
  } else if (!lua_isnoneornil(L, 1) || !lua_toboolean(L, lua_upvalueindex(2))) {
    return luaL_argerror(L, 1, "file name expected");
  }
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  return lua_gettop(L);
}

// Keeps only `keep` of the global library table `lib`.
void Keep(lua_State* L, const char* lib, std::initializer_list<const char*> keep) {
  lua_getglobal(L, lib);
  lua_createtable(L, 0, static_cast<int>(keep.size()));
  for (const char* k : keep) {
    lua_getfield(L, -2, k);
    lua_setfield(L, -2, k);
  }
  lua_setglobal(L, lib);
  lua_pop(L, 1);
}

void ApplySandbox(lua_State* L, bool development) {
  // No process control, no environment; time stays.
  Keep(L, "os", {"time", "clock", "date", "difftime"});
  // Files only inside the data folder; the standard streams stay.
  lua_getglobal(L, "io");
  // Both functions must be fetched before Keep, since the new io table no longer has them. They
  // live on as upvalues of the confined versions.
  lua_getfield(L, -1, "open");
  lua_getfield(L, -2, "lines");
  Keep(L, "io", {"write", "read", "type", "stdin", "stdout", "stderr"});
  lua_getglobal(L, "io");
  lua_pushvalue(L, -3);
  lua_pushboolean(L, 0);
  lua_pushcclosure(L, &ConfinedFileCall, 2);
  lua_setfield(L, -2, "open");
  lua_pushvalue(L, -2);
  lua_pushboolean(L, 1);
  lua_pushcclosure(L, &ConfinedFileCall, 2);
  lua_setfield(L, -2, "lines");
  lua_pop(L, 4);
  if (!development) Keep(L, "debug", {"traceback"});
  // The standard load leaves the global table and stays reachable as TextLoad's upvalue.
  lua_getglobal(L, "load");
  lua_pushcclosure(L, &TextLoad, 1);
  lua_setglobal(L, "load");
  for (const char* name : {"dofile", "loadfile"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_getglobal(L, "package");
  for (const char* name : {"loadlib", "searchpath"}) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);
}

// Running the scripts' coroutines so a stop request reaches them: the
// resumed coroutine is known to the watchdog while it runs.
int Resume(lua_State* L) {
  // A hook belongs to a single coroutine, so one set on the main state does not fire inside
  // another. Listing this one before it starts lets Trip find it from its first instruction on.
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  detail::RunningScope scope(detail::EnvCore::Of(L), co);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// coroutine.wrap over that resume, raising the coroutine's errors as the
// standard one does.
constexpr const char* kWrap = R"(
local create, resume, error, select = ...
return function(f)
  local co = create(f)
  -- Called in a tail call, so level 2 is the caller of the wrapped function:
  -- a text error gets its position prefixed, as the standard wrap does.
  local function pass(ok, ...)
    if not ok then
      local e = ...
      if type(e) == 'string' then error(e, 2) end
      error(e, 0)
    end
    return ...
  end
  return function(...) return pass(resume(co, ...)) end
end
)";

// The replaced resume must be in place before the chunk runs, as wrap takes it from the table. The
// functions are passed as arguments and kept as locals, so a script that later reassigns these
// globals does not change wrap.
void WrapCoroutines(lua_State* L) {
  lua_getglobal(L, "coroutine");
  lua_getfield(L, -1, "resume");
  lua_pushcclosure(L, &Resume, 1);
  lua_setfield(L, -2, "resume");
  // StopHook recognizes this chunk by its name "=coroutine"; the two must be changed together.
  if (luaL_loadbufferx(L, kWrap, std::strlen(kWrap), "=coroutine", "t") != LUA_OK) lua_error(L);
  lua_getfield(L, -2, "create");
  lua_getfield(L, -3, "resume");
  lua_getglobal(L, "error");
  lua_getglobal(L, "select");
  lua_call(L, 4, 1);
  lua_setfield(L, -2, "wrap");
  lua_pop(L, 1);
}

// ---- the watchdog ----

bool UnderDebugger() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  return false;
}

// Runs on the script's own thread between instructions, where raising an error is allowed.
// Interrupt and deadline leave the hook set, so a script that catches the error with pcall is
// stopped again at its next instruction. A call that ran too long is stopped only while its
// generation is current; otherwise the hook takes itself off.
void StopHook(lua_State* L, lua_Debug* ar) {
  detail::EnvCore* core = detail::EnvCore::Of(L);
  // Pairs with the release store in Trip: whoever sees the new kind also sees the generation and
  // limit stored before it.
  const int kind = core->stopKind.load(std::memory_order_acquire);
  if (kind == static_cast<int>(StopCause::Interrupted)) luaL_error(L, "interrupted");
  if (kind == static_cast<int>(StopCause::Deadline)) luaL_error(L, "stopped: the run's time limit ran out");
  if (kind == static_cast<int>(StopCause::CallTooLong) && core->depth.load(std::memory_order_relaxed) > 0 &&
      core->stopGeneration.load(std::memory_order_relaxed) == core->generation.load(std::memory_order_relaxed)) {
    lua_getinfo(L, "nSl", ar);
    // In the coroutine wrapper the coroutine's own error (with its
    // position) is on its way up: let it pass.
    if (std::strcmp(ar->source, "=coroutine") == 0) return;
    std::string where = std::string(ar->short_src) + ":" + std::to_string(ar->currentline);
    std::string what = ar->name ? std::string("function '") + ar->name + "'"
                                : std::string("function <") + ar->short_src + ":" + std::to_string(ar->linedefined) + ">";
    if (ar->what && std::strcmp(ar->what, "main") == 0) what = "main chunk";
    char limit[32];
    // %g drops needless zeros: 2.0 prints as "2", 0.5 as "0.5".
    std::snprintf(limit, sizeof limit, "%g", core->stopLimit.load(std::memory_order_relaxed));
    const std::string text =
        where + ": the script ran longer than " + limit + " seconds without returning to the host (in " + what + ")";
    lua_pushlstring(L, text.data(), text.size());
    lua_error(L);
  }
  // A stop meant for a call that has ended.
  lua_sethook(L, nullptr, 0, 0);
}

}  // namespace

// The thread and what it works with. `mutex` guards quit, limit, deadline and interrupt, which the
// host sets while Run reads them.
struct LuaEnv::Watchdog {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;
  double limit = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const std::atomic<bool>* interrupt = nullptr;

  void Trip(detail::EnvCore* core, StopCause cause, std::uint64_t generation) {
    core->stopGeneration.store(generation, std::memory_order_relaxed);
    core->stopLimit.store(limit, std::memory_order_relaxed);
    // Stored last, with release, so StopHook never pairs the new kind with an old generation or
    // limit.
    core->stopKind.store(static_cast<int>(cause), std::memory_order_release);
    // lua_sethook may be called from another thread or a signal handler:
    // it only sets the fields the interpreter checks between instructions.
    lua_sethook(core->L, &StopHook, LUA_MASKCOUNT, 1);
    // Held while hooking, so a listed coroutine cannot leave its RunningScope meanwhile.
    std::lock_guard lock(core->runningMutex);
    for (lua_State* co : core->running) lua_sethook(co, &StopHook, LUA_MASKCOUNT, 1);
  }

  void Run(detail::EnvCore* core) {
    using Clock = std::chrono::steady_clock;
    // `seen` is the generation met at the last pass and `since` the time it was first met;
    // together they tell how long one call has been running.
    std::uint64_t seen = 0;
    Clock::time_point since = Clock::now();
    std::unique_lock lock(mutex);
    while (!quit) {
      // Lets go of the mutex while waiting, so settings can change and take effect at a later
      // pass, normally within 20 ms.
      wake.wait_for(lock, std::chrono::milliseconds(20));
      if (quit) break;
      const int kind = core->stopKind.load(std::memory_order_relaxed);
      const bool sticky = kind == static_cast<int>(StopCause::Interrupted) || kind == static_cast<int>(StopCause::Deadline);
      const Clock::time_point now = Clock::now();
      if (sticky) {
        // Keep the running coroutines hooked: new ones may have started.
        Trip(core, static_cast<StopCause>(kind), 0);
        continue;
      }
      if (interrupt && interrupt->load()) {
        Trip(core, StopCause::Interrupted, 0);
        continue;
      }
      if (deadline && now >= *deadline) {
        Trip(core, StopCause::Deadline, 0);
        continue;
      }
      if (limit <= 0) continue;
      const std::uint64_t g = core->generation.load(std::memory_order_relaxed);
      // With no call running, or a new one since the last pass, the clock starts over. Time counts
      // from the pass that first noticed the call: with a limit of 2 and the call noticed at 0.02
      // s, it is stopped a little after 2.02 s.
      if (core->depth.load(std::memory_order_relaxed) <= 0 || g != seen) {
        seen = g;
        since = now;
        continue;
      }
      // Trips once when the limit is passed. The branch below repeats it for as long as that same
      // call goes on.
      if (now - since > std::chrono::duration<double>(limit) &&
          !(kind == static_cast<int>(StopCause::CallTooLong) &&
            core->stopGeneration.load(std::memory_order_relaxed) == g))
        Trip(core, StopCause::CallTooLong, g);
      else if (kind == static_cast<int>(StopCause::CallTooLong) && core->stopGeneration.load() == g)
        Trip(core, StopCause::CallTooLong, g);  // still in it: hook coroutines resumed since
    }
  }
};

// May be called repeatedly; an environment that never sets a limit, deadline or flag has no
// thread. The thread works on plain pointers, so the destructor joins it before they go.
void LuaEnv::StartWatchdog() {
  if (!watchdog_) watchdog_ = std::make_unique<Watchdog>();
  if (!watchdog_->thread.joinable())
    watchdog_->thread = std::thread([w = watchdog_.get(), core = core_.get()] { w->Run(core); });
}

void LuaEnv::SetCallTimeLimit(double seconds) {
  // Written as !(seconds > 0) so that NaN is caught along with zero and negatives. All of these,
  // infinity and a debugger at the time of the call mean no limit: halting at a breakpoint would
  // otherwise count as running.
  if (!(seconds > 0) || !std::isfinite(seconds) || UnderDebugger()) seconds = 0;
  call_limit_ = seconds;
  if (seconds == 0 && !watchdog_) return;
  StartWatchdog();
  std::lock_guard lock(watchdog_->mutex);
  watchdog_->limit = seconds;
}

// Counted from now. Zero or less stops the scripts at the next pass of the watchdog.
void LuaEnv::SetDeadline(double seconds) {
  StartWatchdog();
  std::lock_guard lock(watchdog_->mutex);
  watchdog_->deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::max(0.0, seconds)));
}

// The flag is not owned: it must outlive the environment or be replaced by null, which turns the
// check off.
void LuaEnv::SetInterruptFlag(const std::atomic<bool>* flag) {
  StartWatchdog();
  std::lock_guard lock(watchdog_->mutex);
  watchdog_->interrupt = flag;
}

StopCause LuaEnv::stopCause() const { return static_cast<StopCause>(core_->stopKind.load()); }

// ---- the environment ----

namespace detail {
void BindEngineClasses();
void AddDebugFunctions(lua_State* L);
}  // namespace detail

LuaEnv::LuaEnv(LuaEnvOptions options) {
  // Binds the engine's classes once per process, however many environments are made.
  static const bool engineBound = (detail::BindEngineClasses(), true);
  (void)engineBound;
  // Must come before BuildClasses, which reads what the binders registered.
  RunBinders();
  L_ = luaL_newstate();
  if (!L_) throw std::bad_alloc();
  // The core is kept apart from LuaEnv since references may outlive the environment. Its address
  // goes into the state's extra space, which Lua copies into each new coroutine, so it can be
  // found from there too.
  core_ = std::make_shared<detail::EnvCore>();
  core_->L = L_;
  core_->env = this;
  *static_cast<detail::EnvCore**>(lua_getextraspace(L_)) = core_.get();
  luaL_openlibs(L_);

  for (const void* key : {static_cast<const void*>(&kCacheKey), static_cast<const void*>(&kWeakFnsKey)}) {
    lua_newtable(L_);  // weak values
    lua_createtable(L_, 0, 1);
    lua_pushliteral(L_, "v");
    lua_setfield(L_, -2, "__mode");
    lua_setmetatable(L_, -2);
    lua_rawsetp(L_, LUA_REGISTRYINDEX, key);
  }

  // require: built-in modules (package.preload), then the host's loaders.
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "searchers");
  // The new list has just two entries, preload and Searcher, so Lua's own searches for script
  // files and C libraries are gone from require.
  lua_createtable(L_, 2, 0);
  lua_rawgeti(L_, -2, 1);
  lua_rawseti(L_, -2, 1);
  // The closure keeps `this`, so the LuaEnv must stay at its address.
  lua_pushlightuserdata(L_, this);
  lua_pushcclosure(L_, &Searcher, 1);
  lua_rawseti(L_, -2, 2);
  lua_setfield(L_, -3, "searchers");
  lua_pop(L_, 1);
  lua_pushliteral(L_, "");
  lua_setfield(L_, -2, "path");
  lua_pushliteral(L_, "");
  lua_setfield(L_, -2, "cpath");
  lua_pop(L_, 1);
  ApplySandbox(L_, options.development);
  WrapCoroutines(L_);

  BuildClasses();
  detail::AddDebugFunctions(L_);
  // The message handler of host-to-script calls, kept at the bottom of the
  // main stack for the calls that find it there (detail::PlaceHandler).
  lua_settop(L_, 0);
  lua_pushcfunction(L_, &detail::Traceback);
}

LuaEnv::~LuaEnv() {
  // The thread must end before lua_close, as Trip sets hooks on the state. `quit` is set under the
  // mutex so Run cannot miss it between its test and its wait.
  if (watchdog_ && watchdog_->thread.joinable()) {
    {
      std::lock_guard lock(watchdog_->mutex);
      watchdog_->quit = true;
    }
    watchdog_->wake.notify_all();
    watchdog_->thread.join();
  }
  // Cleared before the close: finalizers run by lua_close may release references, which then must
  // not be queued. The core can live on through remaining slots, so its pointers are nulled.
  core_->alive.store(false);
  lua_close(L_);
  core_->L = nullptr;
  core_->env = nullptr;
}

LuaEnv* LuaEnv::Of(lua_State* L) { return detail::EnvCore::Of(L)->env; }

// Flattens each class with its bases into one table of members and one of setters, so a lookup at
// run time does not climb the inheritance chain.
void LuaEnv::BuildClasses() {
  lua_State* L = L_;
  for (const ClassInfo* c : AllClasses()) {
    lua_createtable(L, 0, 8);  // metatable
    lua_newtable(L);           // members: methods and getters
    lua_newtable(L);           // setters
    // Goes from the class up to its bases, and a name already taken is skipped, so the derived
    // member wins. A method hides all base overloads of its name, and as methods and getters share
    // a table, a method also hides a getter of that name.
    for (const ClassInfo* k = c; k; k = k->base) {
      for (const auto& m : k->methods) {
        if (m.overloads.empty()) continue;
        const bool taken = lua_getfield(L, -2, m.name.c_str()) != LUA_TNIL;
        lua_pop(L, 1);
        if (taken) continue;
        PushFunction(L, m);
        lua_setfield(L, -3, m.name.c_str());
      }
      for (const auto& m : k->getters) {
        if (m.overloads.empty()) continue;
        const bool taken = lua_getfield(L, -2, m.name.c_str()) != LUA_TNIL;
        lua_pop(L, 1);
        if (taken) continue;
        lua_pushlightuserdata(L, const_cast<Fn*>(&m.overloads.front()));
        lua_setfield(L, -3, m.name.c_str());
      }
      for (const auto& m : k->setters) {
        if (m.overloads.empty()) continue;
        const bool taken = lua_getfield(L, -1, m.name.c_str()) != LUA_TNIL;
        lua_pop(L, 1);
        if (taken) continue;
        lua_pushlightuserdata(L, const_cast<Fn*>(&m.overloads.front()));
        lua_setfield(L, -2, m.name.c_str());
      }
    }
    // metatable, members, setters
    lua_pushvalue(L, -1);
    // Pushed in the order NewIndex reads its upvalues: setters, members, class.
    lua_pushvalue(L, -3);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(c));
    lua_pushcclosure(L, &NewIndex, 3);
    lua_setfield(L, -4, "__newindex");
    lua_pop(L, 1);
    lua_pushcclosure(L, &Index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &Gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &ToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, &Eq);
    lua_setfield(L, -2, "__eq");
    lua_pushstring(L, c->fullName.c_str());
    lua_setfield(L, -2, "__name");
    // Scripts never see or change a class's metatable (nor call its __gc).
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    // Values kept in their userdata have nothing to finalize: the same
    // metatable without __gc spares the collector a finalizer per value.
    lua_createtable(L, 0, 8);
    lua_pushnil(L);
    while (lua_next(L, -3)) {
      // The type is tested first, since lua_tostring on a number key would change it in place and
      // confuse lua_next.
      if (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "__gc") == 0) {
        lua_pop(L, 1);
        continue;
      }
      // A copy of the key goes into the twin table while the original stays for the next step of
      // lua_next.
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, -4);
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, InlineValueKey(c));
    lua_rawsetp(L, LUA_REGISTRYINDEX, c);
    // Hidden classes stop here, with metatables but no name a script could reach them by.
    if (c->hidden) continue;

    PushNamespace(L, c->ns);
    lua_createtable(L, 0, static_cast<int>(c->statics.size() + c->enums.size()));
    for (const auto& m : c->statics) {
      if (m.overloads.empty()) continue;
      PushFunction(L, m);
      lua_setfield(L, -2, m.name.c_str());
    }
    for (const auto& e : c->enums) {
      PushEnumTable(L, e);
      lua_setfield(L, -2, e.name.c_str());
    }
    lua_createtable(L, 0, 4);  // the class table's metatable
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(c));
    lua_pushcclosure(L, &Construct, 1);
    lua_setfield(L, -2, "__call");
    lua_newtable(L);
    for (const auto& m : c->staticGetters) {
      lua_pushlightuserdata(L, const_cast<Fn*>(&m.overloads.front()));
      lua_setfield(L, -2, m.name.c_str());
    }
    lua_pushcclosure(L, &StaticIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_newtable(L);
    for (const auto& m : c->staticSetters) {
      lua_pushlightuserdata(L, const_cast<Fn*>(&m.overloads.front()));
      lua_setfield(L, -2, m.name.c_str());
    }
    lua_pushcclosure(L, &StaticNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushstring(L, c->fullName.c_str());
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, c->name.c_str());
    lua_pop(L, 1);
  }
  for (const auto& [ns, e] : TheRegistry().enums) {
    PushNamespace(L, ns);
    PushEnumTable(L, e);
    lua_setfield(L, -2, e.name.c_str());
    lua_pop(L, 1);
  }
}

// The opener runs at the first require of `name`. Preload is searched before the host's loaders,
// so a built-in wins over a module file of the same name.
void LuaEnv::AddBuildin(const char* name, lua_CFunction opener) {
  luaL_getsubtable(L_, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(L_, opener);
  lua_setfield(L_, -2, name);
  lua_pop(L_, 1);
}

void LuaEnv::AddLoader(Loader loader) { loaders_.push_back(std::move(loader)); }

// Called by require. Returns the compiled chunk and its path, which require passes on to the
// chunk, or a single text that becomes part of the "module not found" message.
int LuaEnv::Searcher(lua_State* L) {
  auto* env = static_cast<LuaEnv*>(lua_touserdata(L, lua_upvalueindex(1)));
  const std::string name = luaL_checkstring(L, 1);
  if (!IsModuleName(name))
    return luaL_error(L, "module '%s': a module name is a dotted path of names (\"ui.Window\"), never a file path",
                      name.c_str());
  std::string failure;
  for (const Loader& loader : env->loaders_) {
    // Each loader starts from the plain module name, whatever an earlier one made of its copy.
    std::string path = name;
    std::optional<std::string> bytes;
    try {
      bytes = loader(path);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // A loader that throws ends the search; trying the next one could load another module and hide
    // the fault. An empty result just means the next loader is asked.
    if (!failure.empty()) break;
    if (!bytes) continue;
    // The leading "@" tells Lua the chunk name is a file, so messages show the path as such.
    const std::string chunkName = "@" + path;
    // Host loaders may supply bytecode, hence "bt"; LoadChunk and the scripts' load take text
    // only.
    if (luaL_loadbufferx(L, bytes->data(), bytes->size(), chunkName.c_str(), "bt") != LUA_OK) {
      failure = std::string("error loading module '") + name + "' from '" + path + "':\n\t" + lua_tostring(L, -1);
      break;
    }
    lua_pushlstring(L, path.data(), path.size());
    return 2;
  }
  if (!failure.empty()) {
    lua_pushlstring(L, failure.data(), failure.size());
    return lua_error(L);
  }
  lua_pushfstring(L, "\n\tno host file for '%s'", name.c_str());
  return 1;
}

// Must be called with the error handler on top of the stack: on failure both the message and the
// handler below it are popped before the throw.
void LuaEnv::LoadChunk(std::string_view chunk, const std::string& chunkName) {
  if (luaL_loadbufferx(L_, chunk.data(), chunk.size(), chunkName.c_str(), "t") != LUA_OK) {
    std::string message = lua_tostring(L_, -1);
    lua_settop(L_, lua_gettop(L_) - 2);
    throw LuaError(std::move(message));
  }
}

void LuaEnv::DoString(std::string_view chunk, const std::string& chunkName) {
  detail::CallScope scope(core_.get());
  const int base = detail::PushErrorHandler(L_);
  LoadChunk(chunk, chunkName);
  // Results of the chunk are dropped. A failure leaves the stack clean through ThrowCallError;
  // otherwise the next line removes the handler.
  if (lua_pcall(L_, 0, 0, base) != LUA_OK) detail::ThrowCallError(L_, base);
  lua_settop(L_, base - 1);
}

LuaTable LuaEnv::GetGlobalTable(const char* name) const {
  LuaTable t;
  // Works under protection because pushing the string and taking the reference can raise a Lua
  // error. The lookup is raw, and a global that is missing or no table gives an empty LuaTable.
  detail::Protected(L_, 0, [&](lua_State* S) {
    lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(S, name);
    lua_rawget(S, -2);
    if (lua_istable(S, -1)) static_cast<LuaRef&>(t) = LuaRef::At(S, -1);
  });
  return t;
}

// To be called regularly on the thread that runs the state: released references keep their values
// alive until then.
void LuaEnv::Tick() {
  std::vector<int> dropped;
  {
    std::lock_guard lock(core_->mutex);
    // Swapped out under the lock and released without it, so other threads dropping references are
    // hardly held up.
    dropped.swap(core_->dropped);
  }
  for (int ref : dropped) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
  // Destroyed engine objects leave the identity table, so their address
  // can serve a new object.
  lua_rawgetp(L_, LUA_REGISTRYINDEX, &kCacheKey);
  lua_pushnil(L_);
  while (lua_next(L_, -2)) {
    Box* b = ToBox(L_, -1);
    lua_pop(L_, 1);
    if (b && b->dead()) {
      // Setting an existing field to nil is allowed during lua_next; the key is copied because the
      // traversal still needs the original.
      lua_pushvalue(L_, -1);
      lua_pushnil(L_);
      lua_rawset(L_, -4);
    }
  }
  lua_pop(L_, 1);
}

std::size_t LuaEnv::pendingReleases() const { return core_->pendingDrops(); }

// Counts the entries of the identity table: boxes made by PushObject and not yet collected,
// destroyed ones included until Tick removes them. Inline and owned values never enter it.
std::size_t LuaEnv::trackedObjects() const {
  std::size_t n = 0;
  lua_rawgetp(L_, LUA_REGISTRYINDEX, &kCacheKey);
  lua_pushnil(L_);
  while (lua_next(L_, -2)) {
    ++n;
    lua_pop(L_, 1);
  }
  lua_pop(L_, 1);
  return n;
}

}  // namespace ostrel::lua
