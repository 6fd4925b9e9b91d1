#pragma once
// Host objects in Lua. Each object crosses as one userdata (a Box) that keeps
// its identity: pushing the same object twice gives the same userdata while
// Lua holds it. Engine objects are held weakly through their life token, so
// a script that keeps one past its destruction gets a Lua error naming it;
// objects made by scripts (constructors, values) are owned by their Box.
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/base/life.h"

namespace ostrel::lua {

struct ClassInfo;

// One callable the binding exposes: a method, getter, setter, constructor or
// static. `invoke` reads its arguments from the stack (from index 1) and
// pushes its results.
struct Fn {
  int (*invoke)(lua_State* L, const Fn& fn) = nullptr;
  // Whether the arguments on the stack fit this overload.
  bool (*matches)(lua_State* L) = nullptr;
  int arity = 0;  // Lua arguments, self included
  bool method = false;  // called with ':', so argument 1 is self
  std::shared_ptr<void> callable;
  std::string name;
  // For the reference (`ostrel api`): the Lua types of the parameters (self
  // not included) and of the result ("" for none). Read when printed, since
  // class names are known only once every registration ran. Empty
  // `described` marks a raw function whose types nobody gave.
  using TypeName = std::string (*)();
  std::vector<TypeName> params;
  TypeName result = nullptr;
  bool described = false;
};

// Everything known about an exposed class, filled by its registration.
struct ClassInfo {
  std::string ns;    // "ostrel", "gameplay", "engine", or "" for a global
  std::string name;  // "SocketClient"
  std::string fullName;
  const std::type_info* type = nullptr;
  bool registered = false;
  bool hidden = false;  // bound, but in no namespace table (event handles)
  bool engineObject = false;  // derives from engine::Object

  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;
  // For polymorphic types: the address of the whole object, the identity key.
  const void* (*identity)(const void*) = nullptr;
  // The engine object's life token and name, for engine objects.
  engine::WeakLife (*life)(const void*) = nullptr;
  std::string (*objectName)(const void*) = nullptr;

  struct Member {
    std::string name;
    std::vector<Fn> overloads;
  };
  std::vector<Member> methods;       // instance methods, called with ':'
  std::vector<Member> getters;       // properties and fields
  std::vector<Member> setters;
  std::vector<Member> statics;       // fields of the class table
  std::vector<Member> staticGetters;
  std::vector<Member> staticSetters;
  std::vector<Fn> constructors;
  struct EventDoc {
    std::string name;
    std::vector<Fn::TypeName> args;
  };
  std::vector<EventDoc> events;  // for the reference
  struct Constant {
    std::string name;
    long long value;
  };
  struct Enum {
    std::string name;
    std::vector<Constant> members;
  };
  std::vector<Enum> enums;  // nested enumerations: class.EnumName.MEMBER

  // Converts a pointer of this class to `target`; null when it is no base.
  void* Cast(void* p, const ClassInfo* target) const {
    const ClassInfo* c = this;
    while (c != target) {
      if (!c->base) return nullptr;
      p = c->toBase(p);
      c = c->base;
    }
    return p;
  }
  bool DerivesFrom(const ClassInfo* target) const {
    for (const ClassInfo* c = this; c; c = c->base)
      if (c == target) return true;
    return false;
  }
  Member& MemberIn(std::vector<Member>& list, const std::string& n);
};

// The class information of T (empty until a registration fills it).
template <class T>
ClassInfo& ClassOf() {
  static ClassInfo info = [] {
    ClassInfo c;
    c.type = &typeid(T);
    return c;
  }();
  return info;
}

// The registered class of a dynamic type, or null.
const ClassInfo* FindClass(const std::type_info& type);
void AddClass(ClassInfo* info);
const std::vector<ClassInfo*>& AllClasses();
// The top-level enumerations: namespace and enumeration.
std::vector<std::pair<std::string, const ClassInfo::Enum*>> AllEnums();

// The userdata of a host object.
struct Box {
  static constexpr std::uint32_t kMagic = 0x6f737472;
  std::uint32_t magic = kMagic;
  bool tracked = false;  // an engine object: check `life` on every use
  // Finalized by the collector (or a script calling __gc): inert, every use
  // is an error. Lua may still hand it to a later finalizer.
  bool finalized = false;
  // Bytes of a value stored right after the box (see PushInlineValue); 0
  // when the object lives elsewhere.
  std::uint16_t inlineSize = 0;
  void* ptr = nullptr;   // a pointer of class `cls`
  const ClassInfo* cls = nullptr;
  // The identity key taken when it was pushed: comparing boxes never reads
  // the object, which may be gone.
  const void* key = nullptr;
  std::shared_ptr<void> owner;  // what keeps an owned object alive
  engine::WeakLife life;
  std::string name;  // an engine object's name when it was pushed

  bool dead() const { return finalized || (tracked && life.expired()); }
};

// The Box at idx, or null when the value is no host object.
inline Box* ToBox(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return nullptr;
  const std::size_t len = lua_rawlen(L, idx);
  if (len < sizeof(Box)) return nullptr;
  Box* b = static_cast<Box*>(lua_touserdata(L, idx));
  return b->magic == Box::kMagic && len == sizeof(Box) + b->inlineSize ? b : nullptr;
}

// Pushes a host object of class `cls` (nil for null). `owner`, when set,
// keeps the object alive as long as the userdata lives.
void PushObject(lua_State* L, void* p, const ClassInfo* cls, std::shared_ptr<void> owner = {});
// Pushes a fresh copy the script owns (a value returned by value): no other
// push can name it, so it skips the identity cache; it has no life token.
void PushOwnedValue(lua_State* L, void* p, const ClassInfo* cls, std::shared_ptr<void> owner);
// The same for a small, trivially destructible value stored in the userdata
// itself: returns the storage (`size` bytes after the box) for the caller to
// construct the value in. No heap and no finalizer: the value lives exactly
// as long as its userdata's memory, even while a later finalizer reaches it.
void* PushInlineValue(lua_State* L, const ClassInfo* cls, std::size_t size);

// The object at idx as a pointer of class `target`. Throws ArgTypeError when
// it is none, and a LuaError-worthy message when it was destroyed.
void* ToObject(lua_State* L, int idx, const ClassInfo* target, bool nullable);

// A typed failure to read an argument, formatted by the caller with the
// function name and the argument's position.
struct ArgTypeError {
  int index;
  std::string expected;
  std::string got;  // "" for a message given in `expected` alone
};

// The text "destroyed <class> \"<name>\"" for a box (or "finalized <class>").
std::string DestroyedText(const Box& b);

}  // namespace ostrel::lua
