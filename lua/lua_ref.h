#pragma once
// References from the host into one Lua environment. A reference may be
// dropped on any thread and at any time (inside a Lua call, from a finalizer
// of another subsystem); it never touches the machine then, it only queues
// its registry slot, which the environment's housekeeping tick releases on
// the main thread.
#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel::lua {

class LuaEnv;

namespace detail {

// What the environment shares with the references into it.
struct EnvCore : std::enable_shared_from_this<EnvCore> {
  lua_State* L = nullptr;
  LuaEnv* env = nullptr;
  std::atomic<bool> alive{true};
  std::mutex mutex;
  std::vector<int> dropped;

  // The watchdog's view of the calls from the host into the scripts. Only
  // the main thread writes them (plain loads and stores, no locked
  // instructions); the watchdog thread reads them.
  std::atomic<int> depth{0};
  std::atomic<std::uint64_t> generation{0};  // one more at each outermost call
  // Set by the watchdog: 1 the call of generation `stopGeneration` ran too
  // long; 2 the whole run is to stop (interrupt, deadline).
  std::atomic<int> stopKind{0};
  std::atomic<std::uint64_t> stopGeneration{0};
  std::atomic<double> stopLimit{0};
  // The coroutines being resumed, innermost last: the watchdog hooks them too.
  std::mutex runningMutex;
  std::vector<lua_State*> running;
  lua_Integer nextWeakId = 0;  // main thread only
  // Method names the host calls, as Lua strings held in the registry, so a
  // call pushes its name without allocating. Main thread only.
  struct Name {
    std::string text;
    int ref;
  };
  std::vector<Name> names;
  int NameRef(const char* name) const {
    for (const Name& n : names)
      if (n.text[0] == name[0] && std::strcmp(n.text.c_str(), name) == 0) return n.ref;
    return LUA_NOREF;
  }
  std::vector<int> namesById;  // by MethodName id
  int NameRef(int id) const { return id < static_cast<int>(namesById.size()) ? namesById[id] : LUA_NOREF; }

  static EnvCore* Of(lua_State* L) { return *static_cast<EnvCore**>(lua_getextraspace(L)); }
  void Drop(int ref);
  std::size_t pendingDrops();
  void EnterCall() {
    const int d = depth.load(std::memory_order_relaxed);
    depth.store(d + 1, std::memory_order_relaxed);
    if (d == 0) generation.store(generation.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void LeaveCall() { depth.store(depth.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed); }
};

// One call from the host into the scripts, for the watchdog.
class CallScope {
 public:
  explicit CallScope(EnvCore* core) : core_(core) { core_->EnterCall(); }
  ~CallScope() { core_->LeaveCall(); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  EnvCore* core_;
};

// A coroutine being resumed, so a stop request reaches the code it runs.
class RunningScope {
 public:
  RunningScope(EnvCore* core, lua_State* co);
  ~RunningScope();
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  EnvCore* core_;
};

}  // namespace detail

// A method name the host calls often (`Update`), made once: the call finds
// its Lua string by index, without comparing text.
class MethodName {
 public:
  explicit MethodName(const char* text);
  const char* text() const { return text_; }
  int id() const { return id_; }

 private:
  const char* text_;
  int id_;
};

// A registry reference to any Lua value, shared by its copies.
class LuaRef {
 public:
  LuaRef() = default;
  // A reference to the value at idx (nil gives an empty reference).
  static LuaRef At(lua_State* L, int idx);

  // Set, and the environment is still alive.
  bool valid() const { return slot_ && slot_->core->alive.load(std::memory_order_relaxed); }
  explicit operator bool() const { return valid(); }
  // Pushes the value, or nil when the reference is not valid.
  void Push(lua_State* L) const;
  // The main state of the environment, or null.
  lua_State* state() const { return valid() ? slot_->core->L : nullptr; }
  int type() const;
  void reset() { slot_.reset(); }
  // The Lua value's address, for identity (functions, tables).
  const void* pointer() const;

 protected:
  struct Slot {
    std::shared_ptr<detail::EnvCore> core;
    int ref = LUA_NOREF;
    Slot(std::shared_ptr<detail::EnvCore> c, int r) : core(std::move(c)), ref(r) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace ostrel::lua
