#pragma once
// Moving values between C++ and the Lua stack. Stack<T>::Push pushes a T,
// Get reads one (throwing ArgTypeError when the value does not fit) and Is
// tells whether it would fit (for choosing among overloads).
//
//   numbers   integers stay Lua integers (range-checked on the way in),
//             floats are Lua floats
//   text      std::string, std::string_view, const char*
//   bytes     std::vector<std::uint8_t> crosses as a Lua string
//   lists     std::vector<T> <-> a sequence table (by value)
//   maps      std::map / std::unordered_map with string or integer keys <-> a table
//   optional  std::optional<T>: nil is nullopt
//   callbacks std::function<R(A...)> from a Lua function
//   Lua       LuaRef, LuaTable, LuaFunction
//   objects   T*, engine::Ref<T>, std::shared_ptr<T>, T& of an exposed class;
//             a class returned by value is copied into a userdata the script owns
//   enums     as integers
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/reflect/json.h"
#include "lua/lua_error.h"
#include "lua/lua_ref.h"
#include "lua/object.h"

namespace ostrel::lua {

template <class T, class = void>
struct Stack;

namespace detail {

[[noreturn]] void ThrowArg(lua_State* L, int idx, const char* expected);
// The message handler of host-to-script calls: the error with a traceback.
int Traceback(lua_State* L);
// Pushes the message handler; answers its index.
inline int PushErrorHandler(lua_State* L) {
  lua_pushcfunction(L, &Traceback);
  return lua_gettop(L);
}
// Throws the error on top as a LuaError and restores the stack to `base - 1`.
[[noreturn]] void ThrowCallError(lua_State* L, int base);
// The message handler of a call with plain arguments. LuaEnv keeps one at
// the bottom of the main stack: a call from the host's own level finds it
// there (index 1); a call from a host function that a script called, or
// after host code emptied the stack, pushes its own. Answers the index to
// give lua_pcall once the function and its `nargs` arguments are pushed:
// 1, or negative when the handler was pushed (and is to be popped).
inline int PlaceHandler(lua_State* L, int nargs) {
  if (lua_tocfunction(L, 1) == &Traceback) return 1;
  lua_pushcfunction(L, &Traceback);
  return -(nargs + 2);
}
// Throws the error on top as a LuaError, popping it and the handler when
// `msgh` says it was pushed.
[[noreturn]] void ThrowCallErrorOverHandler(lua_State* L, int msgh);
// Calls a Lua function from C++ in a posted callback on the main thread.
bool PostToMainThread(std::function<void()> fn);
bool OnMainThread();

// The container traits the JSON reader uses.
template <class T>
using IsStdVector = engine::json_detail::IsVector<T>;
template <class T>
using IsStdMap = engine::json_detail::IsMap<T>;
template <class T>
using IsOptional = engine::json_detail::IsOptional<T>;
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsFunction : std::false_type {};
template <class R, class... A>
struct IsFunction<std::function<R(A...)>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<engine::Ref<T>> : std::true_type {};

template <class T>
inline constexpr bool IsByte = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::byte> ||
                               std::is_same_v<T, char> || std::is_same_v<T, std::int8_t>;

// A class type crossing as a host object.
template <class T>
inline constexpr bool IsObjectClass =
    std::is_class_v<T> && !std::is_same_v<T, std::string> && !std::is_same_v<T, std::string_view> &&
    !IsStdVector<T>::value && !IsStdMap<T>::value && !IsOptional<T>::value && !IsSharedPtr<T>::value &&
    !IsFunction<T>::value && !IsRef<T>::value && !std::is_base_of_v<LuaRef, T>;

template <class T>
const ClassInfo* ClassOfDynamic(const T* p) {
  if constexpr (std::is_polymorphic_v<T>) {
    if (p)
      if (const ClassInfo* c = FindClass(typeid(*p))) return c;
  }
  return &ClassOf<T>();
}

// A pointer of T as a pointer of the class the box will record.
template <class T>
void* AsClassPointer(T* p, const ClassInfo* cls) {
  if constexpr (std::is_polymorphic_v<T>) {
    if (cls != &ClassOf<T>()) return const_cast<void*>(dynamic_cast<const void*>(p));
  }
  return const_cast<std::remove_const_t<T>*>(p);
}

template <class T>
void PushPointer(lua_State* L, T* p, std::shared_ptr<void> owner = {}) {
  using U = std::remove_const_t<T>;
  if (!p) {
    lua_pushnil(L);
    return;
  }
  const ClassInfo* cls = ClassOfDynamic<U>(p);
  PushObject(L, AsClassPointer<U>(const_cast<U*>(p), cls), cls, std::move(owner));
}

}  // namespace detail

// ---- numbers, booleans, text ----

template <>
struct Stack<bool> {
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static bool Get(lua_State* L, int idx) {
    if (!lua_isboolean(L, idx)) detail::ThrowArg(L, idx, "boolean");
    return lua_toboolean(L, idx) != 0;
  }
  static bool Is(lua_State* L, int idx) { return lua_isboolean(L, idx); }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void Push(lua_State* L, T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(lua_Integer)) {
      if (v > static_cast<T>(std::numeric_limits<lua_Integer>::max())) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return;
      }
    }
    lua_pushinteger(L, static_cast<lua_Integer>(v));
  }
  static T Get(lua_State* L, int idx) {
    int isnum = 0;
    lua_Integer v = lua_tointegerx(L, idx, &isnum);
    if (!isnum) {
      if (lua_type(L, idx) == LUA_TNUMBER) detail::ThrowArg(L, idx, "number has no integer representation");
      detail::ThrowArg(L, idx, "integer");
    }
    if constexpr (sizeof(T) < sizeof(lua_Integer) || std::is_unsigned_v<T>) {
      if (v < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
          (sizeof(T) < sizeof(lua_Integer) && v > static_cast<lua_Integer>(std::numeric_limits<T>::max())))
        detail::ThrowArg(L, idx, "integer in range");
    }
    return static_cast<T>(v);
  }
  static bool Is(lua_State* L, int idx) {
    int isnum = 0;
    lua_tointegerx(L, idx, &isnum);
    return isnum && lua_type(L, idx) == LUA_TNUMBER;
  }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static T Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) detail::ThrowArg(L, idx, "number");
    return static_cast<T>(lua_tonumber(L, idx));
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static void Push(lua_State* L, T v) { Stack<U>::Push(L, static_cast<U>(v)); }
  static T Get(lua_State* L, int idx) {
    const T v = static_cast<T>(Stack<U>::Get(L, idx));
    // A described enumeration takes its members only: a script's number
    // never becomes a value the host has no case for.
    if constexpr (engine::IsDescribedEnum<T>) {
      bool known = false;
      boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto d) { known = known || d.value == v; });
      if (!known) detail::ThrowArg(L, idx, "not a member of the enumeration");
    }
    return v;
  }
  static bool Is(lua_State* L, int idx) { return Stack<U>::Is(L, idx); }
};

template <>
struct Stack<std::string> {
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TSTRING) detail::ThrowArg(L, idx, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return std::string(s, n);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

// Valid while the Lua string stays on the stack (the length of the call).
template <>
struct Stack<std::string_view> {
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string_view Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TSTRING) detail::ThrowArg(L, idx, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return std::string_view(s, n);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

template <>
struct Stack<const char*> {
  static void Push(lua_State* L, const char* v) {
    if (v) lua_pushstring(L, v);
    else lua_pushnil(L);
  }
  static const char* Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TSTRING) detail::ThrowArg(L, idx, "string");
    return lua_tostring(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

// ---- containers ----

// Byte arrays cross as Lua strings.
template <class T, class A>
struct Stack<std::vector<T, A>, std::enable_if_t<detail::IsByte<T>>> {
  static void Push(lua_State* L, const std::vector<T, A>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static std::vector<T, A> Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TSTRING) detail::ThrowArg(L, idx, "string of bytes");
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    const T* p = reinterpret_cast<const T*>(s);
    return std::vector<T, A>(p, p + n);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
};

template <class T, class A>
struct Stack<std::vector<T, A>, std::enable_if_t<!detail::IsByte<T>>> {
  static void Push(lua_State* L, const std::vector<T, A>& v) {
    luaL_checkstack(L, 4, "nested too deeply");
    lua_createtable(L, static_cast<int>(v.size()), 0);
    lua_Integer i = 1;
    for (const auto& e : v) {
      Stack<std::remove_cvref_t<T>>::Push(L, e);
      lua_rawseti(L, -2, i++);
    }
  }
  static std::vector<T, A> Get(lua_State* L, int idx) {
    if (!lua_istable(L, idx)) detail::ThrowArg(L, idx, "table");
    idx = lua_absindex(L, idx);
    luaL_checkstack(L, 4, "nested too deeply");
    std::vector<T, A> out;
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    out.reserve(static_cast<std::size_t>(n));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      out.push_back(Stack<T>::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int idx) { return lua_istable(L, idx); }
};

template <class M>
struct Stack<M, std::enable_if_t<detail::IsStdMap<M>::value>> {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static void Push(lua_State* L, const M& m) {
    luaL_checkstack(L, 4, "nested too deeply");
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      Stack<K>::Push(L, k);
      Stack<V>::Push(L, v);
      lua_rawset(L, -3);
    }
  }
  static M Get(lua_State* L, int idx) {
    if (!lua_istable(L, idx)) detail::ThrowArg(L, idx, "table");
    idx = lua_absindex(L, idx);
    luaL_checkstack(L, 4, "nested too deeply");
    M out;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      out.emplace(Stack<K>::Get(L, -2), Stack<V>::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int idx) { return lua_istable(L, idx); }
};

template <class T>
struct Stack<std::optional<T>> {
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) Stack<T>::Push(L, *v);
    else lua_pushnil(L);
  }
  static std::optional<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    return Stack<T>::Get(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Stack<T>::Is(L, idx); }
};

// ---- Lua values ----

template <class T>
struct Stack<T, std::enable_if_t<std::is_base_of_v<LuaRef, T>>> {
  static void Push(lua_State* L, const T& v) { v.Push(L); }
  static T Get(lua_State* L, int idx) {
    if (!T::Accepts(L, idx)) detail::ThrowArg(L, idx, T::kTypeName);
    T r;
    static_cast<LuaRef&>(r) = LuaRef::At(L, idx);
    return r;
  }
  static bool Is(lua_State* L, int idx) { return T::Accepts(L, idx); }
};

// ---- host objects ----

template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  using U = std::remove_const_t<T>;
  static void Push(lua_State* L, T* p) { detail::PushPointer<U>(L, const_cast<U*>(p)); }
  static T* Get(lua_State* L, int idx) { return static_cast<U*>(ToObject(L, idx, &ClassOf<U>(), true)); }
  static bool Is(lua_State* L, int idx) {
    if (lua_isnil(L, idx)) return true;
    Box* b = ToBox(L, idx);
    return b && b->cls->DerivesFrom(&ClassOf<U>());
  }
};

template <class T>
struct Stack<engine::Ref<T>> {
  static void Push(lua_State* L, const engine::Ref<T>& r) { detail::PushPointer<T>(L, r.get()); }
  static engine::Ref<T> Get(lua_State* L, int idx) { return engine::Ref<T>(Stack<T*>::Get(L, idx)); }
  static bool Is(lua_State* L, int idx) { return Stack<T*>::Is(L, idx); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  using U = std::remove_const_t<T>;
  static void Push(lua_State* L, const std::shared_ptr<T>& p) {
    detail::PushPointer<U>(L, const_cast<U*>(p.get()), std::const_pointer_cast<U>(p));
  }
  // Shares ownership with the userdata when the script owns the object;
  // otherwise a non-owning pointer (the object belongs to the host).
  static std::shared_ptr<T> Get(lua_State* L, int idx) {
    U* p = static_cast<U*>(ToObject(L, idx, &ClassOf<U>(), true));
    if (!p) return nullptr;
    Box* b = ToBox(L, idx);
    if (b->owner) return std::shared_ptr<T>(b->owner, p);
    // A value stored in its userdata goes with it: the host gets a copy.
    if constexpr (std::is_copy_constructible_v<U>)
      if (b->inlineSize) return std::make_shared<U>(*p);
    return std::shared_ptr<T>(std::shared_ptr<T>{}, p);
  }
  static bool Is(lua_State* L, int idx) { return Stack<U*>::Is(L, idx); }
};

// A class by value: a copy the script owns. Read back as a copy.
template <class T>
struct Stack<T, std::enable_if_t<detail::IsObjectClass<T>>> {
  // Small plain values (vectors, colours, rectangles) live in the userdata:
  // their box needs no heap copy and nothing to destroy.
  static constexpr bool kInline = std::is_trivially_destructible_v<T> && sizeof(T) <= 64 &&
                                  alignof(T) <= alignof(void*) && !std::is_polymorphic_v<T>;
  static void Push(lua_State* L, const T& v) {
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      detail::PushPointer<T>(L, const_cast<T*>(&v));
    } else {
      static_assert(std::is_copy_constructible_v<T>, "a class returned by value must be copyable");
      if constexpr (kInline) {
        new (PushInlineValue(L, &ClassOf<T>(), sizeof(T))) T(v);
      } else {
        auto copy = std::make_shared<T>(v);
        T* p = copy.get();
        PushOwnedValue(L, p, &ClassOf<T>(), std::move(copy));
      }
    }
  }
  static T& Get(lua_State* L, int idx) { return *static_cast<T*>(ToObject(L, idx, &ClassOf<T>(), false)); }
  static bool Is(lua_State* L, int idx) {
    Box* b = ToBox(L, idx);
    return b && b->cls->DerivesFrom(&ClassOf<T>());
  }
};

// ---- callbacks ----

namespace detail {
template <class... A>
void PushAll([[maybe_unused]] lua_State* L, A&&... a) {
  (Stack<std::remove_cvref_t<A>>::Push(L, std::forward<A>(a)), ...);
}
}  // namespace detail

// A Lua function held by the host.
class LuaFunction : public LuaRef {
 public:
  static constexpr const char* kTypeName = "function";
  static bool Accepts(lua_State* L, int idx) { return lua_isfunction(L, idx); }

  // Calls it in protected mode; a Lua error is thrown as LuaError.
  template <class R = void, class... A>
  R Call(A&&... args) const;
};

// A Lua table held by the host: a script object seen through a host interface.
class LuaTable : public LuaRef {
 public:
  static constexpr const char* kTypeName = "table";
  static bool Accepts(lua_State* L, int idx) { return lua_istable(L, idx); }

  // Calls the table's function `name` in method form (the table itself is the
  // first argument). Throws LuaError("no such function " + name) when it has
  // none, and LuaError with the traceback for a script error.
  template <class R = void, class... A>
  [[gnu::always_inline]] R CallMethod(const char* name, A&&... args) const {
    return CallNamed<R>(name, -1, std::forward<A>(args)...);
  }
  template <class R = void, class... A>
  [[gnu::always_inline]] R CallMethod(const MethodName& name, A&&... args) const {
    return CallNamed<R>(name.text(), name.id(), std::forward<A>(args)...);
  }

  bool HasFunction(const char* name) const;
  // The field `key` read without metamethods.
  template <class T>
  T Get(const char* key) const;
  template <class T>
  void Set(const char* key, const T& value) const;

 private:
  // `id` is a MethodName's, or -1.
  template <class R, class... A>
  [[gnu::always_inline]] inline R CallNamed(const char* name, int id, A&&... args) const;
  // Everything else: the pushes run inside the protected call.
  template <class R, class... A>
  [[gnu::noinline]] R CallNamedProtected(const char* name, int id, A&&... args) const;
};

namespace detail {
template <class R>
R TakeResult(lua_State* L, int base) {
  if constexpr (std::is_void_v<R>) {
    lua_settop(L, base - 1);
  } else {
    struct Restore {
      lua_State* L;
      int top;
      ~Restore() { lua_settop(L, top); }
    } restore{L, base - 1};
    try {
      return Stack<std::remove_cvref_t<R>>::Get(L, -1);
    } catch (const ArgTypeError& e) {
      throw LuaError("bad result (" + e.expected + (e.got.empty() ? "" : " expected, got " + e.got) + ")");
    }
  }
}
// The result of a call whose handler PlaceHandler placed; a pushed
// handler is popped with it.
template <class R>
R TakeResultOverHandler(lua_State* L, int msgh) {
  if constexpr (std::is_void_v<R>) {
    if (msgh < 0) lua_settop(L, -2);
  } else {
    return TakeResult<R>(L, lua_gettop(L) - (msgh < 0 ? 1 : 0));
  }
}
[[noreturn]] void ThrowNoFunction(lua_State* L, int base, const char* name);
[[noreturn]] void ThrowDeadEnv();
}  // namespace detail

namespace detail {

// What may allocate when pushed (and so run a collection step, whose
// finalizer may raise): everything but numbers, booleans and references.
template <class T>
inline constexpr bool kPushIsPlain = std::is_arithmetic_v<std::remove_cvref_t<T>> ||
                                     std::is_enum_v<std::remove_cvref_t<T>> ||
                                     std::is_base_of_v<LuaRef, std::remove_cvref_t<T>>;

// The work of a host-to-script call done inside the protected call: pushes
// the function and its arguments (answering their count, or -1 for no such
// function) and calls it.
struct CallBody {
  int (*push)(lua_State* L, void* ctx) = nullptr;
  void* ctx = nullptr;
  int nresults = 0;
  bool missing = false;
};
int RunCallBody(lua_State* L);

// Runs `f(L)` inside a protected call: for host code that pushes values
// (which may allocate, and so run a finalizer that raises). `f` leaves
// `nresults` values, which stay on the stack; a failure is thrown as LuaError.
struct RunBody {
  void (*run)(lua_State* L, void* ctx) = nullptr;
  void* ctx = nullptr;
  int nresults = 0;
};
int RunRunBody(lua_State* L);
void RunProtected(lua_State* L, RunBody& body);
template <class F>
void Protected(lua_State* L, int nresults, F&& f) {
  RunBody body;
  body.run = [](lua_State* S, void* ctx) { (*static_cast<std::remove_reference_t<F>*>(ctx))(S); };
  body.ctx = &f;
  body.nresults = nresults;
  RunProtected(L, body);
}
// Keeps the string on top as the Lua string of method name `name` (at most
// a few dozen names); inside a protected call, since it allocates.
void RememberName(lua_State* L, const char* name, int id = -1);
// Pushes the error handler and the body's runner; answers the handler's index.
int PushProtected(lua_State* L, CallBody* body);
[[noreturn]] void ThrowNoStack();

}  // namespace detail

template <class R, class... A>
R LuaFunction::Call(A&&... args) const {
  lua_State* L = state();
  if (!L) detail::ThrowDeadEnv();
  if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 6)) detail::ThrowNoStack();
  detail::CallScope scope(slot_->core.get());
  constexpr int nres = std::is_void_v<R> ? 0 : 1;
  if constexpr ((detail::kPushIsPlain<A> && ...)) {
    // Nothing here allocates: the function is called directly.
    constexpr int nargs = static_cast<int>(sizeof...(A));
    const int msgh = detail::PlaceHandler(L, nargs);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
    (Stack<std::remove_cvref_t<A>>::Push(L, args), ...);
    if (lua_pcall(L, nargs, nres, msgh) != LUA_OK) detail::ThrowCallErrorOverHandler(L, msgh);
    return detail::TakeResultOverHandler<R>(L, msgh);
  } else {
    auto tuple = std::forward_as_tuple(*this, std::forward<A>(args)...);
    using Tuple = decltype(tuple);
    detail::CallBody body;
    body.ctx = &tuple;
    body.nresults = nres;
    body.push = [](lua_State* S, void* ctx) {
      std::apply([S](const LuaFunction& f, auto&&... a) {
        f.Push(S);
        (Stack<std::remove_cvref_t<decltype(a)>>::Push(S, a), ...);
      }, *static_cast<Tuple*>(ctx));
      return static_cast<int>(sizeof...(A));
    };
    const int base = detail::PushProtected(L, &body);
    if (lua_pcall(L, 1, nres, base) != LUA_OK) detail::ThrowCallError(L, base);
    return detail::TakeResult<R>(L, base);
  }
}

template <class R, class... A>
R LuaTable::CallNamed(const char* name, int id, A&&... args) const {
  if constexpr ((detail::kPushIsPlain<A> && ...)) {
    // A name called before is in the registry and the arguments are plain:
    // nothing here allocates, so the function is called directly. Kept
    // small and inline: it is every frame's Main:Update().
    constexpr int nargs = static_cast<int>(sizeof...(A)) + 1;
    constexpr int nres = std::is_void_v<R> ? 0 : 1;
    if (lua_State* L = state()) {
      detail::EnvCore* core = slot_->core.get();
      const int nameRef = id >= 0 ? core->NameRef(id) : core->NameRef(name);
      if (nameRef != LUA_NOREF && lua_checkstack(L, nargs + 3)) {
        detail::CallScope scope(core);
        // self, name -> self, function -> function, self
        const int msgh = detail::PlaceHandler(L, nargs);
        lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
        lua_rawgeti(L, LUA_REGISTRYINDEX, nameRef);
        if (lua_rawget(L, -2) != LUA_TFUNCTION) detail::ThrowNoFunction(L, lua_gettop(L) - (msgh < 0 ? 2 : 1), name);
        lua_rotate(L, -2, 1);
        (Stack<std::remove_cvref_t<A>>::Push(L, args), ...);
        if (lua_pcall(L, nargs, nres, msgh) != LUA_OK) detail::ThrowCallErrorOverHandler(L, msgh);
        return detail::TakeResultOverHandler<R>(L, msgh);
      }
    }
  }
  return CallNamedProtected<R>(name, id, std::forward<A>(args)...);
}

template <class R, class... A>
R LuaTable::CallNamedProtected(const char* name, int id, A&&... args) const {
  lua_State* L = state();
  if (!L) detail::ThrowDeadEnv();
  if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 7)) detail::ThrowNoStack();
  detail::CallScope scope(slot_->core.get());
  constexpr int nres = std::is_void_v<R> ? 0 : 1;
  // The name (a new string, an allocation) and the arguments are pushed
  // inside the protected call.
  auto tuple = std::forward_as_tuple(*this, name, id, std::forward<A>(args)...);
  using Tuple = decltype(tuple);
  detail::CallBody body;
  body.ctx = &tuple;
  body.nresults = nres;
  body.push = [](lua_State* S, void* ctx) {
    return std::apply([S](const LuaTable& t, const char* n, int i, auto&&... a) -> int {
      t.Push(S);
      lua_pushstring(S, n);
      detail::RememberName(S, n, i);
      lua_rawget(S, -2);
      if (!lua_isfunction(S, -1)) return -1;
      lua_insert(S, -2);  // function, self
      (Stack<std::remove_cvref_t<decltype(a)>>::Push(S, a), ...);
      return static_cast<int>(sizeof...(A)) + 1;
    }, *static_cast<Tuple*>(ctx));
  };
  const int base = detail::PushProtected(L, &body);
  if (lua_pcall(L, 1, nres, base) != LUA_OK) detail::ThrowCallError(L, base);
  if (body.missing) detail::ThrowNoFunction(L, base, name);
  return detail::TakeResult<R>(L, base);
}

template <class T>
T LuaTable::Get(const char* key) const {
  lua_State* L = state();
  if (!L) detail::ThrowDeadEnv();
  const int top = lua_gettop(L);
  Push(L);
  lua_pushstring(L, key);
  lua_rawget(L, -2);
  struct Restore {
    lua_State* L;
    int top;
    ~Restore() { lua_settop(L, top); }
  } restore{L, top};
  return Stack<T>::Get(L, -1);
}

template <class T>
void LuaTable::Set(const char* key, const T& value) const {
  lua_State* L = state();
  if (!L) detail::ThrowDeadEnv();
  detail::Protected(L, 0, [&](lua_State* S) {
    Push(S);
    lua_pushstring(S, key);
    Stack<T>::Push(S, value);
    lua_rawset(S, -3);
  });
}

// A host value of any exposed type, pushed when a call needs it (for
// interfaces that take "some host object"); read back, it holds the Lua value.
struct AnyValue {
  std::function<void(lua_State*)> push;
  template <class T>
  static AnyValue Of(T value) {
    return AnyValue{[value](lua_State* L) { Stack<T>::Push(L, value); }};
  }
};

template <>
struct Stack<AnyValue> {
  static void Push(lua_State* L, const AnyValue& v) {
    if (v.push) v.push(L);
    else lua_pushnil(L);
  }
  static AnyValue Get(lua_State* L, int idx) {
    LuaRef r = LuaRef::At(L, idx);
    return AnyValue{[r](lua_State* S) { r.Push(S); }};
  }
  static bool Is(lua_State*, int) { return true; }
};

// std::function from a Lua function: calling it calls the script. Called off
// the main thread, a callback without a result is posted to the main thread;
// one with a result throws there.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  static void Push(lua_State* L, const std::function<R(A...)>& f) {
    if (!f) {
      lua_pushnil(L);
      return;
    }
    // A host callback as a Lua function.
    using F = std::function<R(A...)>;
    auto* holder = static_cast<F*>(lua_newuserdata(L, sizeof(F)));
    new (holder) F(f);
    lua_createtable(L, 0, 2);
    // Finalized, the holder keeps an empty function: a closure still called
    // from a later finalizer gets an error, not freed memory.
    lua_pushcfunction(L, [](lua_State* S) {
      F* held = static_cast<F*>(lua_touserdata(S, 1));
      F gone = std::move(*held);
      *held = nullptr;
      return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &CallHost, 1);
  }
  static std::function<R(A...)> Get(lua_State* L, int idx) {
    if (lua_isnil(L, idx)) return nullptr;
    if (!lua_isfunction(L, idx)) detail::ThrowArg(L, idx, "function");
    LuaFunction fn;
    static_cast<LuaRef&>(fn) = LuaRef::At(L, idx);
    return [fn](A... args) -> R {
      if constexpr (std::is_void_v<R>) {
        // A callback outliving its machine has nobody left to tell.
        if (!fn.valid()) return;
        if (!detail::OnMainThread()) {
          auto call = [fn, ... a = std::move(args)]() mutable {
            if (fn.valid()) fn.Call<void>(std::move(a)...);
          };
          detail::PostToMainThread(std::move(call));
          return;
        }
      } else {
        // Nobody can wait for a script's answer off its thread.
        if (!detail::OnMainThread()) throw LuaError("a script callback with a result cannot be called off the main thread");
      }
      return fn.Call<R>(std::forward<A>(args)...);
    };
  }
  static bool Is(lua_State* L, int idx) { return lua_isnil(L, idx) || lua_isfunction(L, idx); }

 private:
  static int CallHost(lua_State* L);
};

}  // namespace ostrel::lua
