#pragma once
// Exposing host classes to scripts. A class is exposed by one registration
// next to it:
//
//   OSTREL_SCRIPT_CLASSES(fps) {
//     ostrel::lua::Class<FpsRecorder>("ostrel", "FpsRecorder")
//         .Constructor<float>()
//         .Method("Start", &FpsRecorder::Start)
//         .Property("fps", &FpsRecorder::fps);
//   }
//
// A class with a Boost.Describe description gets its public described fields
// as read-write fields without naming them again. See docs/scripting.md.
#include <lua.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/base/delegate.h"
#include "engine/core/object.h"
#include "engine/reflect/reflect.h"
#include "lua/object.h"
#include "lua/stack.h"

namespace ostrel::lua {

// Runs once per process, before the first environment is built.
using Binder = void (*)();
bool AddBinder(Binder binder);
// Runs every binder not yet run (the environment does this).
void RunBinders();

namespace detail {

template <class T>
using Plain = std::remove_cvref_t<T>;

// What a callable takes and gives. For a member function the first argument
// is the object (Self), read from the `:` call's first value.
template <class F>
struct Traits : Traits<decltype(&F::operator())> {
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct Traits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = false;
  static constexpr bool kConst = false;
};
template <class R, class... A>
struct Traits<R (*)(A...) noexcept> : Traits<R (*)(A...)> {};
template <class R, class C, class... A>
struct Traits<R (C::*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  using Class = C;
  static constexpr bool kMember = true;
  static constexpr bool kConst = false;
};
template <class R, class C, class... A>
struct Traits<R (C::*)(A...) const> : Traits<R (C::*)(A...)> {
  static constexpr bool kConst = true;
};
template <class R, class C, class... A>
struct Traits<R (C::*)(A...) noexcept> : Traits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Traits<R (C::*)(A...) const noexcept> : Traits<R (C::*)(A...) const> {};
template <class P>
decltype(auto) Arg(lua_State* L, int idx) {
  return Stack<Plain<P>>::Get(L, idx);
}
template <class P>
bool ArgFits(lua_State* L, int idx) {
  return Stack<Plain<P>>::Is(L, idx);
}

template <class R, class Call>
int PushResult(lua_State* L, Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return 0;
  } else if constexpr (std::is_lvalue_reference_v<R> && std::is_class_v<Plain<R>> &&
                       !std::is_base_of_v<engine::Object, Plain<R>>) {
    // A reference to a value inside the host: the script gets a copy.
    Stack<Plain<R>>::Push(L, call());
    return 1;
  } else {
    Stack<Plain<R>>::Push(L, call());
    return 1;
  }
}

// Invokes a member function pointer with `Self` as the object type.
template <class Self, class F, class R, class... A, std::size_t... I>
int InvokeMember(lua_State* L, F f, std::index_sequence<I...>) {
  Self& self = Stack<Self>::Get(L, 1);
  return PushResult<R>(L, [&]() -> decltype(auto) { return (self.*f)(Arg<A>(L, static_cast<int>(I) + 2)...); });
}
template <class F, class R, class... A, std::size_t... I>
int InvokeFree(lua_State* L, F& f, std::index_sequence<I...>) {
  return PushResult<R>(L, [&]() -> decltype(auto) { return f(Arg<A>(L, static_cast<int>(I) + 1)...); });
}

template <class Self, class F, class R, class Tuple>
struct MemberFn;
template <class Self, class F, class R, class... A>
struct MemberFn<Self, F, R, std::tuple<A...>> {
  static int Invoke(lua_State* L, const Fn& fn) {
    return InvokeMember<Self, F, R, A...>(L, *static_cast<const F*>(fn.callable.get()),
                                          std::index_sequence_for<A...>{});
  }
  static bool Matches(lua_State* L) {
    if (lua_gettop(L) != static_cast<int>(sizeof...(A)) + 1) return false;
    return ArgFits<Self>(L, 1) && [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (ArgFits<A>(L, static_cast<int>(I) + 2) && ...);
    }(std::index_sequence_for<A...>{});
  }
  static constexpr int kArity = sizeof...(A) + 1;
};

template <class F, class R, class Tuple>
struct FreeFn;
template <class F, class R, class... A>
struct FreeFn<F, R, std::tuple<A...>> {
  static int Invoke(lua_State* L, const Fn& fn) {
    return InvokeFree<F, R, A...>(L, *static_cast<F*>(fn.callable.get()), std::index_sequence_for<A...>{});
  }
  static bool Matches(lua_State* L) {
    if (lua_gettop(L) != static_cast<int>(sizeof...(A))) return false;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (ArgFits<A>(L, static_cast<int>(I) + 1) && ...);
    }(std::index_sequence_for<A...>{});
  }
  static constexpr int kArity = sizeof...(A);
};

template <class F>
using Decayed = std::decay_t<F>;

template <class T>
struct IsVariant : std::false_type {};
template <class... V>
struct IsVariant<std::variant<V...>> : std::true_type {};

// The Lua type a C++ type crosses as, for the reference. A class nobody
// exposed gives "" (the reference's test reports it).
template <class T>
std::string LuaTypeName();
template <class Tuple, std::size_t Skip>
struct TypeNames;
template <class... A, std::size_t Skip>
struct TypeNames<std::tuple<A...>, Skip> {
  static std::vector<Fn::TypeName> Get() {
    std::vector<Fn::TypeName> all{&LuaTypeName<Plain<A>>...};
    if (all.size() < Skip) return {};
    return std::vector<Fn::TypeName>(all.begin() + Skip, all.end());
  }
};

template <class T>
std::string FunctionTypeName();

template <class T>
std::string LuaTypeName() {
  using U = std::remove_cvref_t<std::remove_pointer_t<T>>;
  if constexpr (std::is_same_v<T, void>) return "";
  else if constexpr (std::is_same_v<T, bool>) return "boolean";
  else if constexpr (std::is_enum_v<T>) return "integer";
  else if constexpr (std::is_integral_v<T>) return "integer";
  else if constexpr (std::is_floating_point_v<T>) return "number";
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                     std::is_same_v<T, const char*>) return "string";
  else if constexpr (IsStdVector<T>::value) {
    using E = typename T::value_type;
    if constexpr (IsByte<E>) return "string";
    else return LuaTypeName<Plain<E>>() + "[]";
  } else if constexpr (IsStdMap<T>::value) {
    return "table<" + LuaTypeName<Plain<typename T::key_type>>() + ", " + LuaTypeName<Plain<typename T::mapped_type>>() + ">";
  } else if constexpr (IsOptional<T>::value) {
    const std::string inner = LuaTypeName<Plain<typename T::value_type>>();
    return inner.empty() ? "" : inner + "?";
  } else if constexpr (IsFunction<T>::value) {
    return FunctionTypeName<T>();
  } else if constexpr (std::is_same_v<T, LuaFunction>) return "function";
  else if constexpr (std::is_same_v<T, LuaTable>) return "table";
  else if constexpr (std::is_base_of_v<LuaRef, T> || std::is_same_v<T, AnyValue>) return "any";
  else if constexpr (IsVariant<T>::value) return "any";
  else if constexpr (IsSharedPtr<T>::value) return LuaTypeName<Plain<typename T::element_type>>();
  else if constexpr (IsRef<T>::value) return LuaTypeName<Plain<decltype(*std::declval<T>())>>();
  else if constexpr (std::is_same_v<U, lua_State>) return "state";
  else if constexpr (std::is_class_v<U>) {
    const std::string& name = ClassOf<std::remove_const_t<U>>().fullName;
    return name.empty() ? "unknown" : name;
  } else return "unknown";
}

template <class T>
struct FunctionType;
template <class R, class... A>
struct FunctionType<std::function<R(A...)>> {
  static std::string Get() {
    std::string out = "fun(";
    const std::vector<std::string> names{LuaTypeName<Plain<A>>()...};
    for (std::size_t i = 0; i < names.size(); ++i)
      out += (i ? ", a" : "a") + std::to_string(i + 1) + ": " + names[i];
    out += ")";
    if constexpr (!std::is_void_v<R>) out += ": " + LuaTypeName<Plain<R>>();
    return out;
  }
};
template <class T>
std::string FunctionTypeName() {
  return FunctionType<T>::Get();
}

// A callable as an Fn. Member function pointers take the object as `Self`
// (the class being registered, so members of unexposed bases work too);
// other callables take the Lua arguments as they come.
template <class Self, class F>
Fn MakeFn(F f, std::string name, bool method) {
  using D = Decayed<F>;
  Fn fn;
  fn.callable = std::make_shared<D>(std::move(f));
  fn.name = std::move(name);
  fn.method = method;
  fn.described = true;
  if constexpr (std::is_member_function_pointer_v<D>) {
    using T = Traits<D>;
    using S = std::conditional_t<T::kConst, const Self, Self>;
    using M = MemberFn<std::remove_const_t<S>, D, typename T::Result, typename T::Args>;
    fn.invoke = &M::Invoke;
    fn.matches = &M::Matches;
    fn.arity = M::kArity;
    fn.method = true;
    fn.params = TypeNames<typename T::Args, 0>::Get();
    if constexpr (!std::is_void_v<typename T::Result>) fn.result = &LuaTypeName<Plain<typename T::Result>>;
  } else {
    using T = Traits<D>;
    using M = FreeFn<D, typename T::Result, typename T::Args>;
    fn.invoke = &M::Invoke;
    fn.matches = &M::Matches;
    fn.arity = M::kArity;
    fn.params = TypeNames<typename T::Args, 0>::Get();
    // A callable registered as a method takes the object first.
    if (method && !fn.params.empty()) fn.params.erase(fn.params.begin());
    if constexpr (!std::is_void_v<typename T::Result>) fn.result = &LuaTypeName<Plain<typename T::Result>>;
  }
  return fn;
}

// A component is known by its game object's name.
std::string EngineObjectName(const engine::Object* o);

// Guards one call: C++ exceptions become Lua errors with the caller's position.
int Guard(lua_State* L, const Fn& fn);
int CallOne(lua_State* L);        // upvalue 1: the Fn
int CallOverloads(lua_State* L);  // upvalue 1: the vector of Fn

template <class T, class M>
void AddField(ClassInfo& info, const std::string& name, M T::*member);
template <class T, engine::FixedName N, auto G, auto S>
void AddProperty(ClassInfo& info, engine::Property<N, G, S>);

// The name a described field is exposed under.
std::string_view FieldName(std::string_view described);

template <class T>
struct IsEventType : std::false_type {};
template <class... A>
struct IsEventType<engine::Event<A...>> : std::true_type {};
template <class S>
struct IsEventType<engine::Delegate<S>> : std::true_type {};

template <class T>
inline constexpr bool IsMarshallable = !IsEventType<T>::value && (
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> || IsStdVector<T>::value ||
    IsStdMap<T>::value || IsOptional<T>::value || IsSharedPtr<T>::value || IsFunction<T>::value ||
    IsRef<T>::value || (IsObjectClass<T> && std::is_copy_constructible_v<T>));

// The handle scripts get for an engine::Event member: Add and Remove take a
// Lua function.
template <class... A>
struct EventHandle {
  engine::Event<A...>* event = nullptr;
  engine::WeakLife life;  // of the object that has the event, when it has one
  bool tracked = false;
  std::shared_ptr<void> keep;  // the object, when the script owns it
  // The object is the script's alone: its handlers live in its userdata (the
  // handle's user value), so handlers that refer to the object do not keep
  // it alive, and the host holds them weakly.
  bool scriptOwned = false;

  engine::Event<A...>& Get() const {
    if (tracked && life.expired()) throw engine::NullReferenceError("the object of this event was destroyed");
    return *event;
  }
};

void RegisterHidden(ClassInfo& info, const char* name);
const void* EventKey(const LuaFunction& fn);

// A Lua function the host holds weakly: it lives as long as the userdata
// of the object whose handler it is. Calling a collected one does nothing.
class WeakLuaFunction {
 public:
  // Keeps the function at idx in the user value of the userdata at `owner`.
  static WeakLuaFunction Keep(lua_State* L, int owner, int idx);
  // Forgets the function at idx from the userdata at `owner`.
  static void Forget(lua_State* L, int owner, int idx);
  // Pushes the function; false (nothing pushed) when it is gone.
  bool Push(lua_State* L) const;
  lua_State* state() const { return core_ && core_->alive.load() ? core_->L : nullptr; }

  template <class... B>
  void Call(B&&... args) const {
    lua_State* L = state();
    if (!L) return;
    if (!lua_checkstack(L, static_cast<int>(sizeof...(B)) + 6)) ThrowNoStack();
    CallScope scope(core_.get());
    auto tuple = std::forward_as_tuple(*this, std::forward<B>(args)...);
    using Tuple = decltype(tuple);
    CallBody body;
    body.ctx = &tuple;
    body.push = [](lua_State* S, void* ctx) {
      return std::apply([S](const WeakLuaFunction& f, auto&&... a) -> int {
        if (!f.Push(S)) return -1;
        (Stack<std::remove_cvref_t<decltype(a)>>::Push(S, a), ...);
        return static_cast<int>(sizeof...(B));
      }, *static_cast<Tuple*>(ctx));
    };
    const int base = PushProtected(L, &body);
    if (lua_pcall(L, 1, 0, base) != LUA_OK) ThrowCallError(L, base);
    lua_settop(L, base - 1);
  }

 private:
  std::shared_ptr<EnvCore> core_;
  lua_Integer id_ = 0;
};

// Add and Remove of an event handle; argument 1 the handle, 2 the function.
template <class... A>
int EventAdd(lua_State* L);
template <class... A>
int EventRemove(lua_State* L);

template <class... A>
void BindEventHandle() {
  ClassInfo& info = ClassOf<EventHandle<A...>>();
  if (info.registered) return;
  using H = EventHandle<A...>;
  auto raw = [](const char* name, int (*f)(lua_State*)) {
    Fn fn;
    fn.callable = std::shared_ptr<void>(reinterpret_cast<void*>(f), [](void*) {});
    fn.invoke = [](lua_State* L, const Fn& self) {
      return reinterpret_cast<int (*)(lua_State*)>(self.callable.get())(L);
    };
    fn.name = name;
    fn.method = true;
    fn.arity = 2;
    fn.described = true;
    fn.params = {+[] { return std::string("function"); }};
    return fn;
  };
  info.MemberIn(info.methods, "Add").overloads.push_back(raw("Add", &EventAdd<A...>));
  info.MemberIn(info.methods, "Remove").overloads.push_back(raw("Remove", &EventRemove<A...>));
  (void)sizeof(H);
  RegisterHidden(info, "Event");
}

}  // namespace detail

// The registration of one host class.
template <class T>
class Class {
 public:
  // `ns` is "ostrel", "gameplay", "engine", or "" for a global.
  Class(std::string ns, std::string name) : info_(ClassOf<T>()) {
    // One type, one name: a second name would silently take the first's place.
    if (info_.registered && (info_.ns != ns || info_.name != name))
      throw std::logic_error("the type exposed as " + info_.fullName + " is registered again as " +
                             (ns.empty() ? name : ns + "." + name));
    info_.ns = std::move(ns);
    info_.name = std::move(name);
    info_.fullName = info_.ns.empty() ? info_.name : info_.ns + "." + info_.name;
    if constexpr (std::is_polymorphic_v<T>)
      info_.identity = [](const void* p) { return dynamic_cast<const void*>(static_cast<const T*>(p)); };
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      info_.engineObject = true;
      info_.life = [](const void* p) { return static_cast<const T*>(p)->Life(); };
      info_.objectName = [](const void* p) { return detail::EngineObjectName(static_cast<const T*>(p)); };
    }
    if constexpr (engine::IsDescribed<T>) {
      // Inherited too: a base described but not registered still brings its fields.
      using Fields = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
      boost::mp11::mp_for_each<Fields>([&](auto d) {
        using M = std::remove_reference_t<decltype(std::declval<T&>().*d.pointer)>;
        using F = std::remove_cv_t<M>;
        if constexpr (detail::IsMarshallable<F>)
          detail::AddField<T>(info_, std::string(detail::FieldName(d.name)), static_cast<M T::*>(d.pointer));
      });
    }
    if constexpr (requires { T::DescribeProperties(); }) {
      std::apply([&](auto... p) { (detail::AddProperty<T>(info_, p), ...); }, T::DescribeProperties());
    }
    if (!info_.registered) AddClass(&info_);
    info_.registered = true;
  }

  // Members of B are reachable on T; a T goes where a B is expected.
  template <class B>
  Class& Base() {
    static_assert(std::is_base_of_v<B, T>);
    info_.base = &ClassOf<B>();
    info_.toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    return *this;
  }

  // `ns.Name(args...)` makes a T the script owns.
  template <class... A>
  Class& Constructor() {
    info_.constructors.push_back(detail::MakeFn<T>(
        +[](A... args) { return std::make_shared<T>(std::forward<A>(args)...); }, "new", false));
    return *this;
  }
  // `ns.Name(args...)` calls `factory`, which answers a T*, Ref<T> or shared_ptr<T>.
  template <class F>
  Class& Constructor(F factory) {
    info_.constructors.push_back(detail::MakeFn<T>(std::move(factory), "new", false));
    return *this;
  }

  // `obj:name(...)`. Registering a name again adds an overload; overloads
  // are tried in registration order by argument count and types. `f` is a
  // member function of T (or of a base), or a callable taking T& first.
  template <class F>
  Class& Method(const std::string& name, F f) {
    auto& m = info_.MemberIn(info_.methods, name);
    m.overloads.push_back(detail::MakeFn<T>(std::move(f), m.name, true));
    return *this;
  }

  // `Class.name(...)`: a static function (or any callable).
  template <class F>
  Class& Static(const std::string& name, F f) {
    auto& m = info_.MemberIn(info_.statics, name);
    m.overloads.push_back(detail::MakeFn<T>(std::move(f), m.name, false));
    return *this;
  }

  // `obj.name` reads through `getter`; with a setter `obj.name = v` writes.
  template <class G>
  Class& Property(const std::string& name, G getter) {
    auto& m = info_.MemberIn(info_.getters, name);
    m.overloads.assign(1, detail::MakeFn<T>(std::move(getter), m.name, true));
    return *this;
  }
  template <class G, class S>
  Class& Property(const std::string& name, G getter, S setter) {
    Property(name, std::move(getter));
    auto& m = info_.MemberIn(info_.setters, name);
    m.overloads.assign(1, detail::MakeFn<T>(std::move(setter), m.name, true));
    return *this;
  }

  // A data member, read and written as `obj.name`.
  template <class M, class C>
  Class& Field(const std::string& name, M C::*member) {
    detail::AddField<T>(info_, name, static_cast<M T::*>(member));
    return *this;
  }

  // `Class.name` read through `getter` (and written through `setter`).
  template <class G>
  Class& StaticProperty(const std::string& name, G getter) {
    auto& m = info_.MemberIn(info_.staticGetters, name);
    m.overloads.assign(1, detail::MakeFn<T>(std::move(getter), m.name, false));
    return *this;
  }
  template <class G, class S>
  Class& StaticProperty(const std::string& name, G getter, S setter) {
    StaticProperty(name, std::move(getter));
    auto& m = info_.MemberIn(info_.staticSetters, name);
    m.overloads.assign(1, detail::MakeFn<T>(std::move(setter), m.name, false));
    return *this;
  }

  // `obj.name:Add(fn)` / `obj.name:Remove(fn)` on an engine::Event member.
  template <class... A, class C>
  Class& Event(const std::string& name, engine::Event<A...> C::*member) {
    detail::BindEventHandle<A...>();
    using H = detail::EventHandle<A...>;
    auto m = static_cast<engine::Event<A...> T::*>(member);
    auto getter = [m](lua_State* L) {
      T& self = Stack<T>::Get(L, 1);
      auto h = std::make_shared<H>();
      h->event = &(self.*m);
      if constexpr (std::is_base_of_v<engine::Object, T>) {
        h->life = self.Life();
        h->tracked = true;
      } else if (Box* b = ToBox(L, 1)) {
        h->keep = b->owner;
        h->scriptOwned = b->owner != nullptr;
      }
      const bool owned = h->scriptOwned;
      H* raw = h.get();
      PushObject(L, raw, &ClassOf<H>(), std::move(h));
      if (owned) {
        // The handle knows the object's userdata, where handlers are kept.
        lua_pushvalue(L, 1);
        lua_setuservalue(L, -2);
      }
      return 1;
    };
    info_.events.push_back({name, {&detail::LuaTypeName<detail::Plain<A>>...}});
    auto& g = info_.MemberIn(info_.getters, name);
    Fn fn;
    fn.described = true;
    fn.result = +[] { return std::string("Event"); };
    fn.callable = std::make_shared<decltype(getter)>(getter);
    fn.invoke = [](lua_State* L, const Fn& f) { return (*static_cast<decltype(getter)*>(f.callable.get()))(L); };
    fn.name = g.name;
    fn.method = true;
    fn.arity = 1;
    g.overloads.assign(1, std::move(fn));
    return *this;
  }

  // `Class.Name.MEMBER`: a described enumeration nested in the class table.
  template <class E>
  Class& Enum(const std::string& name) {
    info_.enums.push_back(EnumOf<E>(name));
    return *this;
  }

  template <class E>
  static ClassInfo::Enum EnumOf(const std::string& name) {
    static_assert(engine::IsDescribedEnum<E>, "describe the enumeration with BOOST_DESCRIBE_ENUM");
    ClassInfo::Enum e;
    e.name = name;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>(
        [&](auto d) { e.members.push_back({d.name, static_cast<long long>(d.value)}); });
    return e;
  }

 private:
  ClassInfo& info_;
};

// A top-level enumeration table: `ns.Name.MEMBER`.
void AddEnum(const std::string& ns, ClassInfo::Enum e);
template <class E>
void Enum(const std::string& ns, const std::string& name) {
  struct Holder {};
  AddEnum(ns, Class<Holder>::template EnumOf<E>(name));
}

namespace detail {

template <class T, class M>
void AddField(ClassInfo& info, const std::string& name, M T::*member) {
  auto& g = info.MemberIn(info.getters, name);
  g.overloads.assign(1, MakeFn<T>([member](const T& self) -> const M& { return self.*member; }, g.name, true));
  if constexpr (std::is_copy_assignable_v<M>) {
    auto& s = info.MemberIn(info.setters, name);
    s.overloads.assign(1, MakeFn<T>([member](T& self, Plain<M> v) { self.*member = std::move(v); }, s.name,
                                    true));
  }
}

// A property of the type's DescribeProperties(): its getter and setter (data
// members or member functions); it takes the place of a field of its name.
template <class T, engine::FixedName N, auto G, auto S>
void AddProperty(ClassInfo& info, engine::Property<N, G, S>) {
  const std::string name(N.view());
  auto& g = info.MemberIn(info.getters, name);
  if constexpr (std::is_member_object_pointer_v<decltype(G)>)
    g.overloads.assign(1, MakeFn<T>([](const T& self) -> decltype(auto) { return (self.*G); }, name, true));
  else
    g.overloads.assign(1, MakeFn<T>(G, name, true));
  auto& set = info.MemberIn(info.setters, name);
  if constexpr (std::is_same_v<decltype(S), std::nullptr_t>) {
    set.overloads.clear();
  } else if constexpr (std::is_member_object_pointer_v<decltype(S)>) {
    using F = Plain<decltype(std::declval<T&>().*S)>;
    set.overloads.assign(1, MakeFn<T>([](T& self, F v) { self.*S = std::move(v); }, name, true));
  } else {
    set.overloads.assign(1, MakeFn<T>(S, name, true));
  }
}

}  // namespace detail

namespace detail {

template <class... A>
int EventAdd(lua_State* L) {
  using H = EventHandle<A...>;
  using D = engine::Delegate<void(A...)>;
  H& h = Stack<H>::Get(L, 1);
  if (!lua_isfunction(L, 2)) ThrowArg(L, 2, "function");
  const void* key = lua_topointer(L, 2);
  if (h.scriptOwned) {
    lua_getuservalue(L, 1);
    WeakLuaFunction fn = WeakLuaFunction::Keep(L, lua_gettop(L), 2);
    lua_pop(L, 1);
    h.Get().Add(D::Keyed(key, [fn](A... args) {
      if (OnMainThread()) {
        fn.Call(args...);
      } else {
        PostToMainThread([fn, ... a = std::decay_t<A>(args)]() { fn.Call(a...); });
      }
    }));
    return 0;
  }
  LuaFunction fn = Stack<LuaFunction>::Get(L, 2);
  // Raised on another thread, the handler runs on the main thread.
  h.Get().Add(D::Keyed(key, [fn](A... args) {
    if (!fn.valid()) return;
    if (OnMainThread()) {
      fn.Call<void>(args...);
    } else {
      PostToMainThread([fn, ... a = std::decay_t<A>(args)]() {
        if (fn.valid()) fn.Call<void>(a...);
      });
    }
  }));
  return 0;
}

template <class... A>
int EventRemove(lua_State* L) {
  using H = EventHandle<A...>;
  using D = engine::Delegate<void(A...)>;
  H& h = Stack<H>::Get(L, 1);
  if (!lua_isfunction(L, 2)) ThrowArg(L, 2, "function");
  const bool removed = h.Get().Remove(D::Keyed(lua_topointer(L, 2), [](A...) {}));
  if (h.scriptOwned) {
    lua_getuservalue(L, 1);
    WeakLuaFunction::Forget(L, lua_gettop(L), 2);
    lua_pop(L, 1);
  }
  lua_pushboolean(L, removed);
  return 1;
}

}  // namespace detail

// Pushing a host callback as a Lua function.
template <class R, class... A>
int Stack<std::function<R(A...)>>::CallHost(lua_State* L) {
  using F = std::function<R(A...)>;
  Fn fn;
  auto* f = static_cast<F*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!*f) return luaL_error(L, "the host callback was collected");
  fn.callable = std::shared_ptr<void>(std::shared_ptr<void>{}, f);
  fn.invoke = &detail::FreeFn<F, R, std::tuple<A...>>::Invoke;
  fn.name = "callback";
  return detail::Guard(L, fn);
}

}  // namespace ostrel::lua

#define OSTREL_SCRIPT_CONCAT2(a, b) a##b
#define OSTREL_SCRIPT_CONCAT(a, b) OSTREL_SCRIPT_CONCAT2(a, b)
// Defines the registrations of a file's script classes; the body runs once,
// before the first Lua environment is built. `id` names the block.
#define OSTREL_SCRIPT_CLASSES(id)                                                       \
  static void OSTREL_SCRIPT_CONCAT(ostrel_script_classes_, id)();                       \
  [[maybe_unused]] static const bool OSTREL_SCRIPT_CONCAT(ostrel_script_registered_, id) = \
      ::ostrel::lua::AddBinder(&OSTREL_SCRIPT_CONCAT(ostrel_script_classes_, id));      \
  static void OSTREL_SCRIPT_CONCAT(ostrel_script_classes_, id)()
