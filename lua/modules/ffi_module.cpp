// The "ffi" module: a safe subset of a foreign-function interface for
// scripts. Typed buffers only: struct types declared with ffi.cdef, arrays
// and scalars made with ffi.new, views made with ffi.cast, and sizeof,
// string, copy and fill. Every access is bounds-checked; there are no
// pointers and no native calls (ffi.C and ffi.load raise an error), so a
// script reaches its own bytes and nothing else.
//   ffi.cdef("typedef struct { int32_t x, y; uint8_t tag[4]; } Point;")
//   local p = ffi.new("Point", {x = 1})      local a = ffi.new("uint8_t[?]", 16)
//   a[0] = 65  ffi.string(a, 1) == "A"        ffi.sizeof("Point") == 12
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/lua_env.h"
#include "lua/modules.h"
#include "lua/modules/module_util.h"

namespace ostrel::lua {

namespace {

constexpr std::size_t kMaxBytes = std::size_t{64} << 20;  // one object
constexpr const char* kCDataMeta = "ostrel.ffi.cdata";

struct FfiError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Prim { I8, U8, I16, U16, I32, U32, I64, U64, F32, F64, Bool };

struct CType {
  enum Kind { Scalar, Struct, Array } kind = Scalar;
  Prim prim = Prim::I32;
  std::string name;
  std::size_t size = 0;
  std::size_t align = 1;
  struct Field {
    std::string name;
    std::size_t offset;
    std::shared_ptr<const CType> type;
  };
  std::vector<Field> fields;
  std::shared_ptr<const CType> elem;
  std::size_t count = 0;
};
using TypePtr = std::shared_ptr<const CType>;

TypePtr MakeScalar(const char* name, Prim p, std::size_t size) {
  auto t = std::make_shared<CType>();
  t->kind = CType::Scalar;
  t->prim = p;
  t->name = name;
  t->size = t->align = size;
  return t;
}

TypePtr ArrayOf(const TypePtr& elem, std::size_t n) {
  if (elem->size != 0 && n > kMaxBytes / elem->size) throw FfiError("ffi: an array of more than 64 MB");
  auto t = std::make_shared<CType>();
  t->kind = CType::Array;
  t->elem = elem;
  t->count = n;
  t->size = elem->size * n;
  t->align = elem->align;
  t->name = elem->name + "[" + std::to_string(n) + "]";
  return t;
}

struct FfiState {
  std::map<std::string, TypePtr> types;
  FfiState() {
    const struct {
      const char* name;
      Prim p;
      std::size_t size;
    } scalars[] = {
        {"int8_t", Prim::I8, 1},     {"uint8_t", Prim::U8, 1},    {"int16_t", Prim::I16, 2},
        {"uint16_t", Prim::U16, 2},  {"int32_t", Prim::I32, 4},   {"uint32_t", Prim::U32, 4},
        {"int64_t", Prim::I64, 8},   {"uint64_t", Prim::U64, 8},  {"float", Prim::F32, 4},
        {"double", Prim::F64, 8},    {"bool", Prim::Bool, 1},     {"_Bool", Prim::Bool, 1},
        {"char", Prim::I8, 1},       {"signed char", Prim::I8, 1}, {"unsigned char", Prim::U8, 1},
        {"short", Prim::I16, 2},     {"unsigned short", Prim::U16, 2}, {"int", Prim::I32, 4},
        {"unsigned int", Prim::U32, 4}, {"unsigned", Prim::U32, 4}, {"long", Prim::I64, 8},
        {"unsigned long", Prim::U64, 8}, {"long long", Prim::I64, 8}, {"unsigned long long", Prim::U64, 8},
        {"size_t", Prim::U64, 8},    {"ssize_t", Prim::I64, 8},   {"intptr_t", Prim::I64, 8},
        {"uintptr_t", Prim::U64, 8},
    };
    for (const auto& s : scalars) types[s.name] = MakeScalar(s.name, s.p, s.size);
  }
};

FfiState& StateOf(lua_State* L) { return **static_cast<FfiState**>(lua_touserdata(L, lua_upvalueindex(1))); }

// ---- declarations ----

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}
  // The next token: a name, a number, or one punctuation character; "" at the end.
  std::string Next() {
    Skip();
    if (i_ >= s_.size()) return "";
    const char c = s_[i_];
    if (IsName(c) || (c >= '0' && c <= '9')) {
      const std::size_t start = i_;
      while (i_ < s_.size() && (IsName(s_[i_]) || (s_[i_] >= '0' && s_[i_] <= '9'))) ++i_;
      return std::string(s_.substr(start, i_ - start));
    }
    ++i_;
    return std::string(1, c);
  }
  std::string Peek() {
    const std::size_t at = i_;
    std::string t = Next();
    i_ = at;
    return t;
  }

 private:
  static bool IsName(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
  void Skip() {
    for (;;) {
      while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
      if (s_.substr(i_, 2) == "//") {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.substr(i_, 2) == "/*") {
        const auto end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

bool IsNameToken(const std::string& t) {
  return !t.empty() && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z') || t[0] == '_');
}

[[noreturn]] void Refuse(const std::string& what) {
  if (what == "*") throw FfiError("ffi: pointers are not offered (typed buffers only)");
  if (what == "(") throw FfiError("ffi: functions cannot be declared: native calls are not offered");
  throw FfiError("ffi: unexpected '" + what + "' in a declaration");
}

bool IsTypeWord(const std::string& t) {
  return t == "unsigned" || t == "signed" || t == "long" || t == "short" || t == "int" || t == "char";
}

// A base type: a scalar (possibly of several words), "struct Name" or a declared name.
TypePtr ReadBaseType(Lexer& lx, FfiState& s) {
  std::string t = lx.Next();
  while (t == "const" || t == "volatile") t = lx.Next();
  if (t == "struct") {
    const std::string name = lx.Next();
    auto it = s.types.find("struct " + name);
    if (it == s.types.end()) throw FfiError("ffi: unknown struct '" + name + "'");
    return it->second;
  }
  if (IsTypeWord(t)) {
    std::string name = t;
    while (IsTypeWord(lx.Peek())) name += " " + lx.Next();
    if (name == "signed" || name == "signed int") name = "int";
    if (name == "long int" || name == "long long int") name = name.substr(0, name.size() - 4);
    if (name == "unsigned long long int" || name == "unsigned long int") name = name.substr(0, name.size() - 4);
    if (name == "short int") name = "short";
    if (name == "unsigned short int") name = "unsigned short";
    auto it = s.types.find(name);
    if (it == s.types.end()) throw FfiError("ffi: unknown type '" + name + "'");
    return it->second;
  }
  auto it = s.types.find(t);
  if (it == s.types.end()) {
    if (t.empty()) throw FfiError("ffi: a type is missing");
    if (!IsNameToken(t)) Refuse(t);
    throw FfiError("ffi: unknown type '" + t + "'");
  }
  return it->second;
}

std::size_t ReadCount(Lexer& lx) {
  const std::string n = lx.Next();
  if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 9)
    throw FfiError("ffi: an array size must be a number, not '" + n + "'");
  if (lx.Next() != "]") throw FfiError("ffi: ']' expected");
  return static_cast<std::size_t>(std::stoul(n));
}

// Array suffixes after a declarator: [N][M]...
TypePtr ReadArrays(Lexer& lx, TypePtr t) {
  std::vector<std::size_t> dims;
  while (lx.Peek() == "[") {
    lx.Next();
    dims.push_back(ReadCount(lx));
  }
  for (auto it = dims.rbegin(); it != dims.rend(); ++it) t = ArrayOf(t, *it);
  return t;
}

std::shared_ptr<CType> ReadStructBody(Lexer& lx, FfiState& s, const std::string& name) {
  auto st = std::make_shared<CType>();
  st->kind = CType::Struct;
  st->name = name.empty() ? "struct" : name;
  std::size_t offset = 0;
  for (;;) {
    if (lx.Peek() == "}") {
      lx.Next();
      break;
    }
    const TypePtr base = ReadBaseType(lx, s);
    for (;;) {
      const std::string field = lx.Next();
      if (!IsNameToken(field)) Refuse(field.empty() ? "end" : field);
      const TypePtr type = ReadArrays(lx, base);
      for (const auto& f : st->fields)
        if (f.name == field) throw FfiError("ffi: field '" + field + "' declared twice");
      offset = (offset + type->align - 1) / type->align * type->align;
      st->fields.push_back({field, offset, type});
      offset += type->size;
      if (offset > kMaxBytes) throw FfiError("ffi: a struct of more than 64 MB");
      st->align = std::max(st->align, type->align);
      const std::string sep = lx.Next();
      if (sep == ";") break;
      if (sep != ",") Refuse(sep);
    }
  }
  st->size = (offset + st->align - 1) / st->align * st->align;
  return st;
}

void Declare(FfiState& s, std::string_view text) {
  Lexer lx(text);
  while (!lx.Peek().empty()) {
    std::string t = lx.Next();
    if (t == ";") continue;
    const bool typedefed = t == "typedef";
    if (typedefed) t = lx.Next();
    if (t == "struct") {
      std::string tag = lx.Peek() == "{" ? std::string() : lx.Next();
      TypePtr st;
      if (lx.Peek() == "{") {
        lx.Next();
        auto body = ReadStructBody(lx, s, tag);
        // An anonymous struct is known by its typedef's name.
        if (tag.empty() && typedefed && IsNameToken(lx.Peek())) body->name = lx.Peek();
        st = body;
        if (!tag.empty()) {
          if (s.types.count("struct " + tag)) throw FfiError("ffi: struct '" + tag + "' declared twice");
          s.types["struct " + tag] = st;
        }
      } else {
        auto it = s.types.find("struct " + tag);
        if (it == s.types.end()) throw FfiError("ffi: unknown struct '" + tag + "'");
        st = it->second;
      }
      if (typedefed) {
        const std::string alias = lx.Next();
        if (!IsNameToken(alias)) Refuse(alias.empty() ? "end" : alias);
        s.types[alias] = ReadArrays(lx, st);
      }
      if (lx.Next() != ";") throw FfiError("ffi: ';' expected after a declaration");
      continue;
    }
    if (typedefed) {
      Lexer* l = &lx;
      // typedef of a scalar (or declared) type: put the word back by reading it as the base.
      std::string rest = t;
      TypePtr base;
      if (IsTypeWord(t)) {
        std::string name = t;
        while (IsTypeWord(l->Peek())) name += " " + l->Next();
        auto it = s.types.find(name);
        if (it == s.types.end()) throw FfiError("ffi: unknown type '" + name + "'");
        base = it->second;
      } else {
        auto it = s.types.find(t);
        if (it == s.types.end()) throw FfiError("ffi: unknown type '" + t + "'");
        base = it->second;
      }
      const std::string alias = l->Next();
      if (!IsNameToken(alias)) Refuse(alias.empty() ? "end" : alias);
      s.types[alias] = ReadArrays(*l, base);
      if (l->Next() != ";") throw FfiError("ffi: ';' expected after a declaration");
      continue;
    }
    // Anything else is a declaration of a function or a variable.
    throw FfiError("ffi: only struct types and typedefs can be declared (native functions and variables are not offered)");
  }
}

// A type as ffi.new and friends take it: "T", "T[N]", "T[?]" (then `vla` is set).
TypePtr ParseType(FfiState& s, std::string_view text, bool* vla = nullptr) {
  Lexer lx(text);
  TypePtr base = ReadBaseType(lx, s);
  std::vector<std::size_t> dims;
  bool open = false;
  while (lx.Peek() == "[") {
    lx.Next();
    if (lx.Peek() == "?") {
      if (!vla || open || !dims.empty()) throw FfiError("ffi: '[?]' only as the first size of ffi.new");
      lx.Next();
      if (lx.Next() != "]") throw FfiError("ffi: ']' expected");
      open = true;
      continue;
    }
    dims.push_back(ReadCount(lx));
  }
  const std::string rest = lx.Next();
  if (!rest.empty()) Refuse(rest);
  for (auto it = dims.rbegin(); it != dims.rend(); ++it) base = ArrayOf(base, *it);
  if (vla) *vla = open;
  return base;
}

// ---- data ----

struct CData {
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
  std::size_t offset = 0;
  TypePtr type;
  std::uint8_t* at() const { return bytes->data() + offset; }
};

// A finalized cdata (reached from a later finalizer) holds no bytes: any use is an error.
CData* ToCData(lua_State* L, int idx) {
  auto* c = static_cast<CData*>(luaL_testudata(L, idx, kCDataMeta));
  if (c && !c->bytes) throw FfiError("ffi: use of a collected cdata");
  return c;
}
CData& CheckCData(lua_State* L, int idx) {
  auto* c = static_cast<CData*>(luaL_testudata(L, idx, kCDataMeta));
  if (!c) luaL_argerror(L, idx, "cdata expected");
  if (!c->bytes) luaL_error(L, "ffi: use of a collected cdata");
  return *c;
}

void PushCData(lua_State* L, CData c) {
  new (lua_newuserdata(L, sizeof(CData))) CData(std::move(c));
  luaL_setmetatable(L, kCDataMeta);
}

template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

void PushScalar(lua_State* L, Prim prim, const std::uint8_t* p) {
  switch (prim) {
    case Prim::I8: lua_pushinteger(L, Load<std::int8_t>(p)); return;
    case Prim::U8: lua_pushinteger(L, Load<std::uint8_t>(p)); return;
    case Prim::I16: lua_pushinteger(L, Load<std::int16_t>(p)); return;
    case Prim::U16: lua_pushinteger(L, Load<std::uint16_t>(p)); return;
    case Prim::I32: lua_pushinteger(L, Load<std::int32_t>(p)); return;
    case Prim::U32: lua_pushinteger(L, Load<std::uint32_t>(p)); return;
    case Prim::I64: lua_pushinteger(L, Load<std::int64_t>(p)); return;
    // Lua integers are signed: the high half of the range reads as negative, as in "pb".
    case Prim::U64: lua_pushinteger(L, static_cast<lua_Integer>(Load<std::uint64_t>(p))); return;
    case Prim::F32: lua_pushnumber(L, Load<float>(p)); return;
    case Prim::F64: lua_pushnumber(L, Load<double>(p)); return;
    case Prim::Bool: lua_pushboolean(L, Load<std::uint8_t>(p) != 0); return;
  }
}

// Integers convert as C casts do (wrapping); floats take numbers.
void StoreScalar(lua_State* L, Prim prim, std::uint8_t* p, int idx) {
  if (prim == Prim::Bool) {
    Store<std::uint8_t>(p, lua_toboolean(L, idx) ? 1 : 0);
    return;
  }
  if (lua_type(L, idx) != LUA_TNUMBER) throw FfiError(std::string("ffi: number expected, got ") + luaL_typename(L, idx));
  if (prim == Prim::F32) return Store<float>(p, static_cast<float>(lua_tonumber(L, idx)));
  if (prim == Prim::F64) return Store<double>(p, static_cast<double>(lua_tonumber(L, idx)));
  lua_Integer v;
  if (lua_isinteger(L, idx)) {
    v = lua_tointeger(L, idx);
  } else {
    const double d = lua_tonumber(L, idx);
    if (!(d > -9.3e18 && d < 1.85e19)) throw FfiError("ffi: number out of range for an integer");
    v = d < 9.2e18 ? static_cast<lua_Integer>(d) : static_cast<lua_Integer>(static_cast<std::uint64_t>(d));
  }
  const auto u = static_cast<std::uint64_t>(v);
  switch (prim) {
    case Prim::I8:
    case Prim::U8: Store<std::uint8_t>(p, static_cast<std::uint8_t>(u)); return;
    case Prim::I16:
    case Prim::U16: Store<std::uint16_t>(p, static_cast<std::uint16_t>(u)); return;
    case Prim::I32:
    case Prim::U32: Store<std::uint32_t>(p, static_cast<std::uint32_t>(u)); return;
    default: Store<std::uint64_t>(p, u); return;
  }
}

void Fill(lua_State* L, const CType& t, std::uint8_t* p, int idx, int depth);

bool SameType(const CType& a, const CType& b) {
  if (&a == &b) return true;
  if (a.kind != b.kind) return false;
  if (a.kind == CType::Scalar) return a.prim == b.prim;
  if (a.kind == CType::Array) return a.count == b.count && SameType(*a.elem, *b.elem);
  return false;  // structs: the same declaration only
}

// Writes the Lua value at idx into memory of type t.
void Assign(lua_State* L, const CType& t, std::uint8_t* p, int idx, int depth) {
  if (depth > 64) throw FfiError("ffi: initializer nested too deeply");
  if (t.kind == CType::Scalar) return StoreScalar(L, t.prim, p, idx);
  if (CData* src = ToCData(L, idx)) {
    if (!SameType(*src->type, t)) throw FfiError("ffi: cannot assign a " + src->type->name + " to a " + t.name);
    std::memmove(p, src->at(), t.size);
    return;
  }
  if (lua_istable(L, idx)) return Fill(L, t, p, idx, depth + 1);
  if (t.kind == CType::Array && lua_type(L, idx) == LUA_TSTRING && t.elem->size == 1) {
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    if (n > t.size) throw FfiError("ffi: string longer than the array");
    std::memcpy(p, s, n);
    return;
  }
  throw FfiError(std::string("ffi: cannot convert a ") + luaL_typename(L, idx) + " to " + t.name);
}

void Fill(lua_State* L, const CType& t, std::uint8_t* p, int idx, int depth) {
  idx = lua_absindex(L, idx);
  if (!lua_checkstack(L, 4)) throw FfiError("ffi: initializer nested too deeply");
  if (t.kind == CType::Struct) {
    for (const auto& f : t.fields) {
      lua_getfield(L, idx, f.name.c_str());
      if (!lua_isnil(L, -1)) Assign(L, *f.type, p + f.offset, -1, depth);
      lua_pop(L, 1);
    }
  } else if (t.kind == CType::Array) {
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    if (static_cast<std::uint64_t>(n) > t.count) throw FfiError("ffi: too many initializers for " + t.name);
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      Assign(L, *t.elem, p + static_cast<std::size_t>(i - 1) * t.elem->size, -1, depth);
      lua_pop(L, 1);
    }
  } else {
    lua_rawgeti(L, idx, 1);
    StoreScalar(L, t.prim, p, -1);
    lua_pop(L, 1);
  }
}

// The element or field `key` of c: its type and byte offset; throws when out of bounds.
std::pair<TypePtr, std::size_t> Locate(lua_State* L, const CData& c, int key) {
  const CType& t = *c.type;
  if (t.kind == CType::Struct) {
    if (lua_type(L, key) == LUA_TSTRING) {
      const char* name = lua_tostring(L, key);
      for (const auto& f : t.fields)
        if (f.name == name) return {f.type, f.offset};
      throw FfiError("ffi: " + t.name + " has no field '" + name + "'");
    }
    throw FfiError("ffi: a struct is indexed by field name");
  }
  int isnum = 0;
  const lua_Integer i = lua_tointegerx(L, key, &isnum);
  if (!isnum) throw FfiError("ffi: an array is indexed by an integer");
  const std::size_t count = t.kind == CType::Array ? t.count : 1;
  if (i < 0 || static_cast<std::uint64_t>(i) >= count)
    throw FfiError("ffi: index " + std::to_string(i) + " out of bounds (0.." + std::to_string(count) + ")");
  if (t.kind == CType::Array) return {t.elem, static_cast<std::size_t>(i) * t.elem->size};
  return {c.type, 0};
}

using detail::Guarded;

int CIndex(lua_State* L) {
  CData& c = CheckCData(L, 1);
  return Guarded(L, [&] {
    auto [type, off] = Locate(L, c, 2);
    if (type->kind == CType::Scalar) {
      PushScalar(L, type->prim, c.at() + off);
    } else {
      // A view of the inner struct or array, sharing the bytes.
      PushCData(L, CData{c.bytes, c.offset + off, type});
    }
    return 1;
  });
}

int CNewIndex(lua_State* L) {
  CData& c = CheckCData(L, 1);
  return Guarded(L, [&] {
    auto [type, off] = Locate(L, c, 2);
    Assign(L, *type, c.at() + off, 3, 0);
    return 0;
  });
}

int CLen(lua_State* L) {
  CData& c = CheckCData(L, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(c.type->kind == CType::Array ? c.type->count : 1));
  return 1;
}

int CToString(lua_State* L) {
  CData& c = CheckCData(L, 1);
  lua_pushfstring(L, "cdata<%s>: %p", c.type->name.c_str(), static_cast<const void*>(c.at()));
  return 1;
}

int CGc(lua_State* L) {
  if (auto* c = static_cast<CData*>(luaL_testudata(L, 1, kCDataMeta))) {
    c->~CData();
    new (c) CData{};  // inert, and nothing left on the heap
  }
  return 0;
}

// The type named by a string or carried by a cdata.
TypePtr TypeArg(lua_State* L, int idx, FfiState& s, bool* vla = nullptr) {
  if (CData* c = ToCData(L, idx)) return c->type;
  if (lua_type(L, idx) != LUA_TSTRING) throw FfiError("ffi: a type name or cdata expected");
  return ParseType(s, lua_tostring(L, idx), vla);
}

int Cdef(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);
  return Guarded(L, [&] {
    Declare(StateOf(L), text);
    return 0;
  });
}

int New(lua_State* L) {
  return Guarded(L, [&] {
    bool vla = false;
    TypePtr t = TypeArg(L, 1, StateOf(L), &vla);
    int init = 2;
    if (vla) {
      if (!lua_isinteger(L, 2) || lua_tointeger(L, 2) < 0) throw FfiError("ffi: '[?]' needs a count");
      t = ArrayOf(t, static_cast<std::size_t>(lua_tointeger(L, 2)));
      init = 3;
    }
    if (t->size > kMaxBytes) throw FfiError("ffi: an object of more than 64 MB");
    CData c{std::make_shared<std::vector<std::uint8_t>>(t->size), 0, t};
    if (!lua_isnoneornil(L, init)) {
      if (lua_istable(L, init) || t->kind == CType::Scalar || ToCData(L, init)) Assign(L, *t, c.at(), init, 0);
      else throw FfiError("ffi: an initializer is a table, a number or a cdata");
    }
    PushCData(L, std::move(c));
    return 1;
  });
}

int Sizeof(lua_State* L) {
  return Guarded(L, [&] {
    bool vla = false;
    TypePtr t = TypeArg(L, 1, StateOf(L), &vla);
    if (vla) {
      if (!lua_isinteger(L, 2) || lua_tointeger(L, 2) < 0) throw FfiError("ffi: '[?]' needs a count");
      t = ArrayOf(t, static_cast<std::size_t>(lua_tointeger(L, 2)));
    }
    lua_pushinteger(L, static_cast<lua_Integer>(t->size));
    return 1;
  });
}

// cast(type, number) converts the number; cast(type, cdata) views the same
// bytes as another data type, when they are large enough.
int Cast(lua_State* L) {
  return Guarded(L, [&] {
    TypePtr t = TypeArg(L, 1, StateOf(L));
    if (CData* c = ToCData(L, 2)) {
      const std::size_t available = c->bytes->size() - c->offset;
      if (t->size > available)
        throw FfiError("ffi: cannot view " + std::to_string(available) + " bytes as " + t->name + " (" +
                       std::to_string(t->size) + " bytes)");
      PushCData(L, CData{c->bytes, c->offset, t});
      return 1;
    }
    if (t->kind != CType::Scalar) throw FfiError("ffi: only a cdata can be cast to " + t->name);
    std::uint8_t tmp[8] = {};
    StoreScalar(L, t->prim, tmp, 2);
    PushScalar(L, t->prim, tmp);
    return 1;
  });
}

int String(lua_State* L) {
  CData& c = CheckCData(L, 1);
  return Guarded(L, [&] {
    const std::size_t available = c.bytes->size() - c.offset;
    std::size_t n = c.type->size;
    if (!lua_isnoneornil(L, 2)) {
      const lua_Integer len = luaL_checkinteger(L, 2);
      if (len < 0 || static_cast<std::uint64_t>(len) > available) throw FfiError("ffi.string: length out of bounds");
      n = static_cast<std::size_t>(len);
    } else if (c.type->kind == CType::Array && c.type->elem->size == 1) {
      const void* nul = std::memchr(c.at(), 0, n);
      if (nul) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - c.at());
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(c.at()), n);
    return 1;
  });
}

int Copy(lua_State* L) {
  CData& dst = CheckCData(L, 1);
  return Guarded(L, [&] {
    const std::size_t room = dst.bytes->size() - dst.offset;
    const std::uint8_t* src = nullptr;
    std::size_t have = 0;
    bool text = false;
    if (CData* c = ToCData(L, 2)) {
      src = c->at();
      have = c->bytes->size() - c->offset;
    } else if (lua_type(L, 2) == LUA_TSTRING) {
      size_t n = 0;
      src = reinterpret_cast<const std::uint8_t*>(lua_tolstring(L, 2, &n));
      have = n;
      text = true;
    } else {
      throw FfiError("ffi.copy: the source is a cdata or a string");
    }
    std::size_t n;
    if (lua_isnoneornil(L, 3)) {
      if (!text) throw FfiError("ffi.copy: copying from a cdata needs a length");
      n = have + 1;  // with the terminating zero
      if (n > room) throw FfiError("ffi.copy: the string does not fit");
      std::memmove(dst.at(), src, have);
      dst.at()[have] = 0;
      return 0;
    }
    const lua_Integer len = luaL_checkinteger(L, 3);
    if (len < 0 || static_cast<std::uint64_t>(len) > room || static_cast<std::uint64_t>(len) > have)
      throw FfiError("ffi.copy: length out of bounds");
    n = static_cast<std::size_t>(len);
    std::memmove(dst.at(), src, n);
    return 0;
  });
}

int FillFn(lua_State* L) {
  CData& dst = CheckCData(L, 1);
  return Guarded(L, [&] {
    const lua_Integer len = luaL_checkinteger(L, 2);
    const std::size_t room = dst.bytes->size() - dst.offset;
    if (len < 0 || static_cast<std::uint64_t>(len) > room) throw FfiError("ffi.fill: length out of bounds");
    const int value = static_cast<int>(luaL_optinteger(L, 3, 0));
    std::memset(dst.at(), value & 0xff, static_cast<std::size_t>(len));
    return 0;
  });
}

int IsType(lua_State* L) {
  return Guarded(L, [&] {
    TypePtr t = TypeArg(L, 1, StateOf(L));
    CData* c = ToCData(L, 2);
    lua_pushboolean(L, c && SameType(*c->type, *t));
    return 1;
  });
}

int Refused(lua_State* L) {
  return luaL_error(L, "ffi.load: native libraries are not offered to scripts (the ffi module has typed buffers only)");
}

int RefusedC(lua_State* L) {
  return luaL_error(L, "ffi.C: native functions are not offered to scripts (the ffi module has typed buffers only)");
}

int CollectState(lua_State* L) {
  delete *static_cast<FfiState**>(lua_touserdata(L, 1));
  return 0;
}

}  // namespace

int OpenFfi(lua_State* L) {
  if (luaL_newmetatable(L, kCDataMeta)) {
    const luaL_Reg meta[] = {{"__index", &CIndex},   {"__newindex", &CNewIndex}, {"__len", &CLen},
                             {"__tostring", &CToString}, {"__gc", &CGc},          {nullptr, nullptr}};
    luaL_setfuncs(L, meta, 0);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
  }
  lua_pop(L, 1);
  static const luaL_Reg kFunctions[] = {
      {"cdef", &Cdef},     {"new", &New},   {"sizeof", &Sizeof}, {"cast", &Cast},     {"string", &String},
      {"copy", &Copy},     {"fill", &FillFn}, {"istype", &IsType}, {nullptr, nullptr},
  };
  lua_createtable(L, 0, 12);
  auto** slot = static_cast<FfiState**>(lua_newuserdata(L, sizeof(FfiState*)));
  *slot = new FfiState();
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, &CollectState);
  lua_setfield(L, -2, "__gc");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
  luaL_setfuncs(L, kFunctions, 1);
  lua_pushcfunction(L, &Refused);
  lua_setfield(L, -2, "load");
  // ffi.C: any use is an error naming what is missing.
  lua_newtable(L);
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, &RefusedC);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, &RefusedC);
  lua_setfield(L, -2, "__newindex");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "C");
  return 1;
}

}  // namespace ostrel::lua
