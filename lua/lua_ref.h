#pragma once
// References from the host into one Lua environment. A reference may be
// dropped on any thread and at any time (inside a Lua call, from a finalizer
// of another subsystem); it never touches the machine then, it only queues
// its registry slot, which the environment's housekeeping tick releases on
// the main thread.
#include <lua.hpp>

#include <atomic>
#include <memory>
#include <mutex>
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

  static EnvCore* Of(lua_State* L) { return *static_cast<EnvCore**>(lua_getextraspace(L)); }
  void Drop(int ref);
  std::size_t pendingDrops();
};

}  // namespace detail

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
