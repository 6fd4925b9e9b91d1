// The "pb" module: protocol buffers for scripts over libprotobuf's run-time
// descriptors. Scripts load a serialized FileDescriptorSet (what
// `protoc --descriptor_set_out` writes) and encode and decode messages as
// tables keyed by field name.
//   pb.load(bytes) -> true, #bytes | false, message;  pb.loadfile(path);  pb.clear()
//   pb.encode(type, table) -> bytes;  pb.decode(type, bytes [, table]) -> table | nil, message
//   pb.type(name) -> full name, name, "message" | "enum" | "map"
//   pb.field(type, name | number) -> name, number, type, default, label
//   pb.fields(type) -> iterator of the same;  pb.enum(type, name | number) -> number | name
//   pb.defaults(type) -> table;  pb.option("enum_as_name" | "enum_as_value" | "use_default_values" | "no_default_values")
// Repeated fields are sequences, map fields tables, bytes Lua strings, enums
// their names (or numbers), 64-bit integers Lua integers.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/lua_env.h"
#include "lua/modules.h"
#include "lua/modules/module_util.h"

namespace ostrel::lua {

namespace {

namespace gp = google::protobuf;

// Deepest level Fill accepts, with the top-level message at depth 0. The bound also ends the
// recursion when a script passes a table that contains itself.
constexpr int kMaxDepth = 100;

// Deriving from std::runtime_error lets Guarded catch it as std::exception and hand what() to the
// script as a Lua error.
struct PbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The loaded types. A call that works with them holds them, so a pb.clear
// from a finalizer during that call leaves the call's types alive.
struct Descriptors {
  // Declared before factory because factory's initializer takes pool.get(), and members are
  // initialized in order of declaration.
  std::unique_ptr<gp::DescriptorPool> pool = std::make_unique<gp::DescriptorPool>();
  std::unique_ptr<gp::DynamicMessageFactory> factory = std::make_unique<gp::DynamicMessageFactory>(pool.get());
  // The factory's prototypes refer to descriptors the pool owns, so the factory has to go first.
  ~Descriptors() { factory.reset(); }
};

// One instance serves all functions of an opened module, which reach it through their first
// upvalue. Loaded types and options live side by side here, so each can change without the other.
struct PbState {
  std::shared_ptr<Descriptors> types = std::make_shared<Descriptors>();
  bool enumAsName = true;
  bool useDefaults = false;

  // Swaps in an empty set instead of emptying the old one: a call that copied the shared_ptr keeps
  // the old pool until it returns. The options keep their values.
  void Clear() { types = std::make_shared<Descriptors>(); }
};

// Works only in closures whose first upvalue is the userdata made in OpenPb. That userdata holds a
// pointer to the state, hence the double dereference.
PbState& PbStateOf(lua_State* L) { return **static_cast<PbState**>(lua_touserdata(L, lua_upvalueindex(1))); }

// Drops one leading dot, so ".pkg.Msg" and "pkg.Msg" name the same type. The pool looks names up
// without the dot, while pb.type and pb.field return them with it.
std::string TypeName(const char* name) { return name[0] == '.' ? std::string(name + 1) : std::string(name); }

// Throws for an unknown type, so it has to run inside Guarded. The result belongs to the pool and
// is valid only as long as that pool is held.
const gp::Descriptor* FindMessage(PbState& s, const char* name) {
  const gp::Descriptor* d = s.types->pool->FindMessageTypeByName(TypeName(name));
  if (!d) throw PbError(std::string("type '") + name + "' does not exist");
  return d;
}

// Passed to the pool while it builds a file, and turns the reported errors into the message
// pb.load returns.
class Collector : public gp::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                const std::string& message) override {
    // Keeps the first error only, since later ones are often consequences of it. The form is
    // "file: element: message", without the middle part when element is empty.
    if (text.empty()) text = filename + ": " + (element.empty() ? "" : element + ": ") + message;
  }
  std::string text;
};

// ---- Lua -> message ----

std::string What(lua_State* L, const gp::FieldDescriptor* f, const char* expected, int idx) {
  // luaL_typename pushes nothing, so a relative idx still points at the offending value.
  return "field '" + f->full_name() + "': " + expected + " expected, got " + luaL_typename(L, idx);
}

// Bounds are inclusive. A float with an integral value passes, so 3.0 gives 3, while 3.5 leaves
// isnum at 0 and throws.
std::int64_t ToInteger(lua_State* L, const gp::FieldDescriptor* f, int idx, std::int64_t lo, std::int64_t hi) {
  int isnum = 0;
  const lua_Integer v = lua_tointegerx(L, idx, &isnum);
  // lua_tointegerx also converts numeric strings such as "5"; the type test turns those away.
  if (!isnum || lua_type(L, idx) != LUA_TNUMBER) throw PbError(What(L, f, "integer", idx));
  if (v < lo || v > hi) throw PbError("field '" + f->full_name() + "': integer out of range");
  return v;
}

void Fill(lua_State* L, int idx, gp::Message* m, Descriptors& s, int depth);

// Converts the Lua value at idx to the field's C++ type and stores it in m, throwing PbError when
// the type or range is wrong. With add it appends to a repeated field; without it, it sets a
// singular field, which includes the key and value of a map entry. It leaves the Lua stack as it
// found it.
void SetValue(lua_State* L, int idx, gp::Message* m, const gp::FieldDescriptor* f, bool add, Descriptors& s,
              int depth) {
  const gp::Reflection* r = m->GetReflection();
  using C = gp::FieldDescriptor;
  constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
  switch (f->cpp_type()) {
    case C::CPPTYPE_INT32: {
      auto v = static_cast<std::int32_t>(ToInteger(L, f, idx, kI32Min, kI32Max));
      add ? r->AddInt32(m, f, v) : r->SetInt32(m, f, v);
      return;
    }
    case C::CPPTYPE_UINT32: {
      auto v = static_cast<std::uint32_t>(ToInteger(L, f, idx, 0, kU32Max));
      add ? r->AddUInt32(m, f, v) : r->SetUInt32(m, f, v);
      return;
    }
    case C::CPPTYPE_INT64: {
      auto v = static_cast<std::int64_t>(ToInteger(L, f, idx, kI64Min, kI64Max));
      add ? r->AddInt64(m, f, v) : r->SetInt64(m, f, v);
      return;
    }
    case C::CPPTYPE_UINT64: {
      // Lua integers are signed: the high half of the range arrives as negative numbers.
      auto v = static_cast<std::uint64_t>(ToInteger(L, f, idx, kI64Min, kI64Max));
      // The cast wraps modulo 2^64, so -1 is stored as 18446744073709551615. PushValue casts the
      // other way, and the script gets -1 back.
      add ? r->AddUInt64(m, f, v) : r->SetUInt64(m, f, v);
      return;
    }
    case C::CPPTYPE_DOUBLE:
    case C::CPPTYPE_FLOAT: {
      // Integers are accepted too and converted to double. A float field then narrows the value,
      // so 0.1 decodes as roughly 0.10000000149.
      if (lua_type(L, idx) != LUA_TNUMBER) throw PbError(What(L, f, "number", idx));
      const double d = lua_tonumber(L, idx);
      if (f->cpp_type() == C::CPPTYPE_DOUBLE) add ? r->AddDouble(m, f, d) : r->SetDouble(m, f, d);
      else add ? r->AddFloat(m, f, static_cast<float>(d)) : r->SetFloat(m, f, static_cast<float>(d));
      return;
    }
    case C::CPPTYPE_BOOL: {
      // Lua truthiness is not applied: 0, 1 and "true" are errors here.
      if (!lua_isboolean(L, idx)) throw PbError(What(L, f, "boolean", idx));
      const bool b = lua_toboolean(L, idx);
      add ? r->AddBool(m, f, b) : r->SetBool(m, f, b);
      return;
    }
    case C::CPPTYPE_STRING: {
      // Checking the type first matters beyond the error message: lua_tolstring changes a number
      // into a string in place, which would confuse lua_next in Fill when idx is a map key.
      if (lua_type(L, idx) != LUA_TSTRING) throw PbError(What(L, f, "string", idx));
      size_t n = 0;
      const char* p = lua_tolstring(L, idx, &n);
      // Covers both string and bytes fields. The explicit length keeps embedded NULs.
      std::string v(p, n);
      add ? r->AddString(m, f, std::move(v)) : r->SetString(m, f, std::move(v));
      return;
    }
    case C::CPPTYPE_ENUM: {
      int number = 0;
      // A string must be the name of one of the enum's values. A number is checked against the
      // int32 range only, not against the values the enum declares.
      if (lua_type(L, idx) == LUA_TSTRING) {
        const gp::EnumValueDescriptor* e = f->enum_type()->FindValueByName(lua_tostring(L, idx));
        if (!e) throw PbError("field '" + f->full_name() + "': no enum value '" + lua_tostring(L, idx) + "'");
        number = e->number();
      } else {
        number = static_cast<int>(ToInteger(L, f, idx, kI32Min, kI32Max));
      }
      add ? r->AddEnumValue(m, f, number) : r->SetEnumValue(m, f, number);
      return;
    }
    case C::CPPTYPE_MESSAGE: {
      if (!lua_istable(L, idx)) throw PbError(What(L, f, "table", idx));
      // m owns the sub-message in both cases. Even an empty table gets here, so {} makes the field
      // present with nothing set in it.
      gp::Message* sub = add ? r->AddMessage(m, f, s.factory.get()) : r->MutableMessage(m, f, s.factory.get());
      Fill(L, idx, sub, s, depth + 1);
      return;
    }
  }
}

// Copies the table at idx into m by walking the type's fields and looking each one up by name.
// Keys that match no field are therefore ignored without an error. It recurses through SetValue
// for sub-messages, and missing required fields are not noticed here.
void Fill(lua_State* L, int idx, gp::Message* m, Descriptors& s, int depth) {
  if (depth > kMaxDepth) throw PbError("message nested deeper than 100 levels");
  // Lua promises a C function only 20 free slots, and each nested level keeps values on the stack
  // while the next one runs, so every level reserves its own.
  if (!lua_checkstack(L, 6)) throw PbError("message nested too deeply");
  // The pushes below would shift a relative index such as the -1 passed for list elements.
  idx = lua_absindex(L, idx);
  const gp::Descriptor* d = m->GetDescriptor();
  const gp::Reflection* r = m->GetReflection();
  // One member per oneof: a second would replace the first without a word.
  std::vector<const gp::FieldDescriptor*> oneofSet(static_cast<std::size_t>(d->oneof_decl_count()), nullptr);
  for (int i = 0; i < d->field_count(); ++i) {
    const gp::FieldDescriptor* f = d->field(i);
    lua_pushlstring(L, f->name().data(), f->name().size());
    // The raw read runs no __index metamethod, so inherited values are not seen. Only nil counts
    // as unset: false and 0 are stored.
    if (lua_rawget(L, idx) == LUA_TNIL) {
      lua_pop(L, 1);
      continue;
    }
    // A proto3 optional field also reports a oneof here, a synthetic one with a single member, so
    // it cannot clash.
    if (const gp::OneofDescriptor* o = f->containing_oneof()) {
      // A reference into the vector: assigning first below records the field for the later members
      // of the same oneof.
      const gp::FieldDescriptor*& first = oneofSet[static_cast<std::size_t>(o->index())];
      if (first)
        throw PbError("fields '" + first->name() + "' and '" + f->name() + "' of oneof '" + o->full_name() +
                      "' are both set");
      first = f;
    }
    const int v = lua_gettop(L);
    // Maps have to be tested before repeated fields, because is_repeated is true for a map as
    // well.
    if (f->is_map()) {
      if (!lua_istable(L, v)) throw PbError(What(L, f, "table", v));
      const gp::FieldDescriptor* kf = f->message_type()->map_key();
      const gp::FieldDescriptor* vf = f->message_type()->map_value();
      lua_pushnil(L);
      while (lua_next(L, v)) {
        // Reflection presents a map as a repeated list of entry messages, so each Lua pair becomes
        // one entry with its key and value set as singular fields.
        gp::Message* entry = r->AddMessage(m, f, s.factory.get());
        SetValue(L, -2, entry, kf, false, s, depth + 1);
        // The entry counts as a level of its own. For a map in the top message, SetValue gets
        // depth 1, and a message value is then filled at depth 2.
        SetValue(L, -1, entry, vf, false, s, depth + 1);
        // Pops the value only; lua_next needs the key to find the next pair.
        lua_pop(L, 1);
      }
    } else if (f->is_repeated()) {
      if (!lua_istable(L, v)) throw PbError(What(L, f, "table", v));
      // If the table has a hole within this length, the nil reaches SetValue and its type check
      // throws. A length of 0 leaves the field empty.
      const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, v));
      for (lua_Integer k = 1; k <= n; ++k) {
        lua_rawgeti(L, v, k);
        // The list itself adds no nesting, so depth is passed on unchanged, unlike for map
        // entries.
        SetValue(L, -1, m, f, true, s, depth);
        lua_pop(L, 1);
      }
    } else {
      SetValue(L, v, m, f, false, s, depth);
    }
    lua_settop(L, v - 1);
  }
}

// ---- message -> Lua ----

struct View {
  // The caller must keep these types alive during the conversion. The two flags are copies, so a
  // pb.option call made from a finalizer halfway cannot give one result mixed settings.
  Descriptors& types;
  bool enumAsName;
  bool useDefaults;
};

void PushMessage(lua_State* L, const gp::Message& m, int t, const View& s);

// Counterpart of SetValue: pushes exactly one Lua value. An index of 0 or more picks an element of
// a repeated field; -1 reads a singular field, which includes the key and value of a map entry.
void PushValue(lua_State* L, const gp::Message& m, const gp::FieldDescriptor* f, int index, const View& s) {
  const gp::Reflection* r = m.GetReflection();
  const bool rep = index >= 0;
  using C = gp::FieldDescriptor;
  switch (f->cpp_type()) {
    case C::CPPTYPE_INT32: lua_pushinteger(L, rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)); return;
    case C::CPPTYPE_UINT32: lua_pushinteger(L, rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f)); return;
    case C::CPPTYPE_INT64: lua_pushinteger(L, rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f)); return;
    case C::CPPTYPE_UINT64:
      // Values from 2^63 up come out negative: 2^63 itself becomes math.mininteger.
      lua_pushinteger(L, static_cast<lua_Integer>(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f)));
      return;
    case C::CPPTYPE_DOUBLE: lua_pushnumber(L, rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f)); return;
    case C::CPPTYPE_FLOAT: lua_pushnumber(L, rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f)); return;
    case C::CPPTYPE_BOOL: lua_pushboolean(L, rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)); return;
    case C::CPPTYPE_STRING: {
      // The returned reference may point into the message or into scratch, so scratch has to live
      // until lua_pushlstring has copied the bytes.
      std::string scratch;
      const std::string& v =
          rep ? r->GetRepeatedStringReference(m, f, index, &scratch) : r->GetStringReference(m, f, &scratch);
      lua_pushlstring(L, v.data(), v.size());
      return;
    }
    case C::CPPTYPE_ENUM: {
      // Reading the raw number keeps values the enum doesn't declare. Those have no name to find
      // and reach the script as integers even when enumAsName is on.
      const int number = rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
      const gp::EnumValueDescriptor* e = s.enumAsName ? f->enum_type()->FindValueByNumber(number) : nullptr;
      if (e) lua_pushlstring(L, e->name().data(), e->name().size());
      else lua_pushinteger(L, number);
      return;
    }
    case C::CPPTYPE_MESSAGE: {
      // Recursion through PushMessage holds a table and a field name for each open level, so the
      // room is reserved anew at each one.
      if (!lua_checkstack(L, 6)) throw PbError("message nested too deeply");
      lua_newtable(L);
      PushMessage(L, rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f, s.types.factory.get()),
                  lua_gettop(L), s);
      return;
    }
  }
}

// Writes the fields of m into the table at t and leaves the stack height unchanged. t must be an
// absolute index, since it is used while other values lie on top.
void PushMessage(lua_State* L, const gp::Message& m, int t, const View& s) {
  const gp::Reflection* r = m.GetReflection();
  std::vector<const gp::FieldDescriptor*> fields;
  // With defaults on, the type's fields are walked, so an empty list or map shows up as an empty
  // table.
  if (s.useDefaults) {
    const gp::Descriptor* d = m.GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
      const gp::FieldDescriptor* f = d->field(i);
      // Unset sub-messages and oneof members stay absent (a oneof has one
      // member at most); everything else reads its default.
      if (f->containing_oneof() && !r->HasField(m, f)) continue;
      if (f->is_repeated() || f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE || r->HasField(m, f))
        fields.push_back(f);
    }
  } else {
    // Lists present fields only. A proto3 scalar without presence that holds 0 is not among them,
    // so its key is missing from the table.
    r->ListFields(m, &fields);
  }
  for (const gp::FieldDescriptor* f : fields) {
    lua_pushlstring(L, f->name().data(), f->name().size());
    if (f->is_map()) {
      lua_newtable(L);
      const gp::FieldDescriptor* kf = f->message_type()->map_key();
      const gp::FieldDescriptor* vf = f->message_type()->map_value();
      for (int i = 0, n = r->FieldSize(m, f); i < n; ++i) {
        const gp::Message& entry = r->GetRepeatedMessage(m, f, i);
        PushValue(L, entry, kf, -1, s);
        PushValue(L, entry, vf, -1, s);
        // Protobuf map keys are integers, booleans or strings, so the key is never nil or NaN,
        // which lua_rawset would reject.
        lua_rawset(L, -3);
      }
    } else if (f->is_repeated()) {
      const int n = r->FieldSize(m, f);
      lua_createtable(L, n, 0);
      for (int i = 0; i < n; ++i) {
        PushValue(L, m, f, i, s);
        // Protobuf counts elements from 0 and Lua sequences from 1.
        lua_rawseti(L, -2, i + 1);
      }
    } else {
      PushValue(L, m, f, -1, s);
    }
    lua_rawset(L, t);
  }
}

// ---- functions ----

using detail::Guarded;

// Returns true and the byte count, or false and a message; bad input is a result here, not a Lua
// error. Files built before a failure stay in the pool.
int LoadBytes(lua_State* L, PbState& s, const char* data, size_t n) {
  gp::FileDescriptorSet set;
  if (!set.ParseFromArray(data, static_cast<int>(n))) {
    lua_pushboolean(L, 0);
    lua_pushliteral(L, "not a serialized FileDescriptorSet");
    return 2;
  }
  // Files whose name is already in the pool are left out, so loading the same set twice does no
  // harm, but a changed file under an old name takes effect only after pb.clear. The pointers
  // refer into set, which outlives them.
  std::vector<const gp::FileDescriptorProto*> pending;
  for (const auto& file : set.file())
    if (!s.types->pool->FindFileByName(file.name())) pending.push_back(&file);
  // A file is built once everything it imports is there.
  while (!pending.empty()) {
    bool progress = false;
    // If a imports b and the set lists a first, the first pass skips a and builds b, and the
    // second builds a.
    for (auto it = pending.begin(); it != pending.end();) {
      bool ready = true;
      for (const auto& dep : (*it)->dependency())
        if (!s.types->pool->FindFileByName(dep)) ready = false;
      if (!ready) {
        ++it;
        continue;
      }
      Collector errors;
      if (!s.types->pool->BuildFileCollectingErrors(**it, &errors)) {
        lua_pushboolean(L, 0);
        lua_pushstring(L, errors.text.c_str());
        return 2;
      }
      it = pending.erase(it);
      progress = true;
    }
    // A full pass built nothing, so no later pass could either. Files that import each other in a
    // circle end here as well.
    if (!progress) {
      lua_pushboolean(L, 0);
      lua_pushfstring(L, "%s: an imported file is missing", pending.front()->name().c_str());
      return 2;
    }
  }
  lua_pushboolean(L, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(n));
  return 2;
}

// The argument is checked before Guarded, while there is no C++ object yet whose destructor a Lua
// error could skip. data stays valid because the string remains on the stack.
int Load(lua_State* L) {
  size_t n = 0;
  const char* data = luaL_checklstring(L, 1, &n);
  return Guarded(L, [&] { return LoadBytes(L, PbStateOf(L), data, n); });
}

// Reads the file and continues as pb.load does. Its failures have the same shape, false and a
// message.
int LoadFile(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  return Guarded(L, [&] {
    std::string error;
    const std::optional<std::string> file = DataFilePath(path, error);
    const std::optional<std::string> text = file ? ReadFile(*file) : std::nullopt;
    if (!text) {
      lua_pushboolean(L, 0);
      // With a path but no text the read failed; without a path, DataFilePath has put the reason
      // in error.
      if (file) lua_pushfstring(L, "cannot open %s", path);
      else lua_pushstring(L, error.c_str());
      return 2;
    }
    const std::string& s = *text;
    return LoadBytes(L, PbStateOf(L), s.data(), s.size());
  });
}

int Clear(lua_State* L) {
  PbStateOf(L).Clear();
  return 0;
}

int Encode(lua_State* L) {
  const char* type = luaL_checkstring(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  return Guarded(L, [&] {
    PbState& s = PbStateOf(L);
    const std::shared_ptr<Descriptors> types = s.types;  // kept for the call
    // New() returns a message the caller owns. It is declared after types, so it is destroyed
    // first, while its factory still exists.
    std::unique_ptr<gp::Message> m(types->factory->GetPrototype(FindMessage(s, type))->New());
    Fill(L, 2, m.get(), *types, 0);
    std::string out;
    // The partial form accepts a message whose required fields are missing; Decode is equally
    // lenient.
    if (!m->SerializePartialToString(&out)) throw PbError(std::string("cannot encode ") + type);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
  });
}

int Decode(lua_State* L) {
  const char* type = luaL_checkstring(L, 1);
  size_t n = 0;
  const char* data = luaL_checklstring(L, 2, &n);
  return Guarded(L, [&] {
    PbState& s = PbStateOf(L);
    const std::shared_ptr<Descriptors> types = s.types;  // kept for the call
    std::unique_ptr<gp::Message> m(types->factory->GetPrototype(FindMessage(s, type))->New());
    // The parser takes an int length, so a larger size is ruled out before the cast.
    if (n > static_cast<size_t>(std::numeric_limits<int>::max()) || !m->ParsePartialFromArray(data, static_cast<int>(n))) {
      lua_pushnil(L);
      lua_pushfstring(L, "cannot decode %s: the data is damaged or truncated", type);
      return 2;
    }
    // Dropping extra arguments puts the caller's table at index 3 and on top, where the return
    // expects it. It is not emptied: fields absent from the data keep their old values.
    if (lua_istable(L, 3)) lua_settop(L, 3);
    else {
      // Cutting the stack to 2 first puts the new table at index 3 even if the third argument was
      // something other than a table.
      lua_settop(L, 2);
      lua_newtable(L);
    }
    PushMessage(L, *m, 3, View{*types, s.enumAsName, s.useDefaults});
    return 1;
  });
}

// Tries messages first, then enums, and returns a single nil for an unknown name instead of
// raising an error.
int TypeInfo(lua_State* L) {
  const std::string name = TypeName(luaL_checkstring(L, 1));
  PbState& s = PbStateOf(L);
  const std::shared_ptr<Descriptors> types = s.types;  // kept for the call
  if (const gp::Descriptor* d = s.types->pool->FindMessageTypeByName(name)) {
    lua_pushstring(L, ("." + d->full_name()).c_str());
    lua_pushstring(L, d->name().c_str());
    // For a map field, protoc generates a hidden entry message, such as CountsEntry for a field
    // named counts; this option marks it.
    lua_pushstring(L, d->options().map_entry() ? "map" : "message");
    return 3;
  }
  if (const gp::EnumDescriptor* e = s.types->pool->FindEnumTypeByName(name)) {
    lua_pushstring(L, ("." + e->full_name()).c_str());
    lua_pushstring(L, e->name().c_str());
    lua_pushliteral(L, "enum");
    return 3;
  }
  lua_pushnil(L);
  return 1;
}

// Takes the default from the schema, with no message instance involved. For an enum field that
// declares none, it is the enum's first value.
void PushDefault(lua_State* L, const gp::FieldDescriptor* f, PbState& s) {
  using C = gp::FieldDescriptor;
  switch (f->cpp_type()) {
    case C::CPPTYPE_INT32: lua_pushinteger(L, f->default_value_int32()); return;
    case C::CPPTYPE_UINT32: lua_pushinteger(L, f->default_value_uint32()); return;
    case C::CPPTYPE_INT64: lua_pushinteger(L, f->default_value_int64()); return;
    case C::CPPTYPE_UINT64: lua_pushinteger(L, static_cast<lua_Integer>(f->default_value_uint64())); return;
    case C::CPPTYPE_DOUBLE: lua_pushnumber(L, f->default_value_double()); return;
    case C::CPPTYPE_FLOAT: lua_pushnumber(L, f->default_value_float()); return;
    case C::CPPTYPE_BOOL: lua_pushboolean(L, f->default_value_bool()); return;
    case C::CPPTYPE_STRING: {
      const std::string& v = f->default_value_string();  // bytes may hold NULs
      lua_pushlstring(L, v.data(), v.size());
      return;
    }
    case C::CPPTYPE_ENUM:
      // Follows the same option as decoding, so defaults and decoded values can be compared
      // directly.
      if (s.enumAsName) lua_pushstring(L, f->default_value_enum()->name().c_str());
      else lua_pushinteger(L, f->default_value_enum()->number());
      return;
    case C::CPPTYPE_MESSAGE: lua_pushnil(L); return;
  }
}

// Pushes the five results shared by pb.field and pb.fields. A map field's type is its entry
// message, which pb.type reports as "map".
int PushField(lua_State* L, const gp::FieldDescriptor* f, PbState& s) {
  lua_pushstring(L, f->name().c_str());
  lua_pushinteger(L, f->number());
  if (f->message_type()) lua_pushstring(L, ("." + f->message_type()->full_name()).c_str());
  else if (f->enum_type()) lua_pushstring(L, ("." + f->enum_type()->full_name()).c_str());
  else lua_pushstring(L, f->type_name());
  // Repeated fields have no single default; the nil holds the place so that the label stays fifth.
  if (f->is_repeated()) lua_pushnil(L);
  else PushDefault(L, f, s);
  // A map is also repeated, so it has to be asked about first.
  lua_pushstring(L, f->is_map() ? "map" : f->is_repeated() ? "repeated" : f->is_required() ? "required" : "optional");
  return 5;
}

int Field(lua_State* L) {
  const char* type = luaL_checkstring(L, 1);
  return Guarded(L, [&] {
    PbState& s = PbStateOf(L);
    const std::shared_ptr<Descriptors> types = s.types;  // kept for the call
    const gp::Descriptor* d = FindMessage(s, type);
    // The Lua type decides: 1 is a field number, while the string "1" is looked up as a name. An
    // unknown field gives nil, an unknown type an error.
    const gp::FieldDescriptor* f = lua_type(L, 2) == LUA_TNUMBER
                                       ? d->FindFieldByNumber(static_cast<int>(lua_tointeger(L, 2)))
                                       : d->FindFieldByName(luaL_checkstring(L, 2));
    if (!f) {
      lua_pushnil(L);
      return 1;
    }
    return PushField(L, f, s);
  });
}

// One step of pb.fields. Upvalue 2 is the type's full name and upvalue 3 the index of the next
// field, from 0. The type is looked up again at each step because a pb.clear between steps may
// free the descriptors; the loop then simply ends.
int FieldsNext(lua_State* L) {
  PbState& s = PbStateOf(L);
  const std::shared_ptr<Descriptors> types = s.types;  // kept for the call
  const std::string type = lua_tostring(L, lua_upvalueindex(2));
  const lua_Integer i = lua_tointeger(L, lua_upvalueindex(3));
  const gp::Descriptor* d = s.types->pool->FindMessageTypeByName(type);
  if (!d || i >= d->field_count()) return 0;
  // The index is advanced before the field is pushed: the first call reads 0, stores 1 and returns
  // field 0.
  lua_pushinteger(L, i + 1);
  lua_replace(L, lua_upvalueindex(3));
  return PushField(L, d->field(static_cast<int>(i)), s);
}

int Fields(lua_State* L) {
  const char* type = luaL_checkstring(L, 1);
  return Guarded(L, [&] {
    const gp::Descriptor* d = FindMessage(PbStateOf(L), type);
    lua_pushvalue(L, lua_upvalueindex(1));
    // Stores the name, not the descriptor pointer, as the iterator may outlive the pool.
    lua_pushstring(L, d->full_name().c_str());
    lua_pushinteger(L, 0);
    // The three values become upvalues in the order pushed: state, name, index. With the state
    // first, PbStateOf works in FieldsNext too.
    lua_pushcclosure(L, &FieldsNext, 3);
    return 1;
  });
}

int Enum(lua_State* L) {
  const std::string type = TypeName(luaL_checkstring(L, 1));
  const std::shared_ptr<Descriptors> types = PbStateOf(L).types;  // kept for the call
  const gp::EnumDescriptor* e = types->pool->FindEnumTypeByName(type);
  if (!e) return luaL_error(L, "enum type '%s' does not exist", type.c_str());
  // Maps a number to a name and a name to a number. If several names share a number, the one
  // defined first is returned. A value the enum lacks gives nil.
  const gp::EnumValueDescriptor* v = lua_type(L, 2) == LUA_TNUMBER
                                         ? e->FindValueByNumber(static_cast<int>(lua_tointeger(L, 2)))
                                         : e->FindValueByName(luaL_checkstring(L, 2));
  if (!v) {
    lua_pushnil(L);
  } else if (lua_type(L, 2) == LUA_TNUMBER) {
    lua_pushstring(L, v->name().c_str());
  } else {
    lua_pushinteger(L, v->number());
  }
  return 1;
}

int Defaults(lua_State* L) {
  const char* type = luaL_checkstring(L, 1);
  return Guarded(L, [&] {
    PbState& s = PbStateOf(L);
    const std::shared_ptr<Descriptors> types = s.types;  // kept for the call
    const gp::Descriptor* d = FindMessage(s, type);
    lua_newtable(L);
    for (int i = 0; i < d->field_count(); ++i) {
      const gp::FieldDescriptor* f = d->field(i);
      // Lists, maps and sub-messages have no scalar default and are left out. Members of a oneof
      // are included, although decoding with defaults skips unset ones.
      if (f->is_repeated() || f->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) continue;
      PushDefault(L, f, s);
      lua_setfield(L, -2, f->name().c_str());
    }
    return 1;
  });
}

// Settings last until changed and apply to every user of this module table. The enum pair affects
// decoding and reported defaults; encoding takes names and numbers either way. The default pair
// affects decoding only.
int Option(lua_State* L) {
  const std::string o = luaL_checkstring(L, 1);
  PbState& s = PbStateOf(L);
  if (o == "enum_as_name") s.enumAsName = true;
  else if (o == "enum_as_value") s.enumAsName = false;
  else if (o == "use_default_values") s.useDefaults = true;
  else if (o == "no_default_values") s.useDefaults = false;
  else return luaL_error(L, "pb.option: unknown option '%s'", o.c_str());
  return 0;
}

// Runs as __gc of the userdata, which the module's closures keep alive as an upvalue, so the state
// goes only once none of them can be reached.
int CollectPbState(lua_State* L) {
  delete *static_cast<PbState**>(lua_touserdata(L, 1));
  return 0;
}

}  // namespace

int OpenPb(lua_State* L) {
  static const luaL_Reg kFunctions[] = {
      {"load", &Load},     {"loadfile", &LoadFile}, {"clear", &Clear},       {"encode", &Encode},
      {"decode", &Decode}, {"type", &TypeInfo},     {"field", &Field},       {"fields", &Fields},
      {"enum", &Enum},     {"defaults", &Defaults}, {"option", &Option},     {nullptr, nullptr},
  };
  lua_createtable(L, 0, sizeof(kFunctions) / sizeof(kFunctions[0]));
  // The userdata holds just a pointer. It is filled in before the metatable is set, so __gc cannot
  // meet an unset one.
  auto** slot = static_cast<PbState**>(lua_newuserdata(L, sizeof(PbState*)));
  *slot = new PbState();
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &CollectPbState);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  // Gives all functions the userdata on top as their shared upvalue and pops it, which leaves the
  // module table as the result.
  luaL_setfuncs(L, kFunctions, 1);
  return 1;
}

}  // namespace ostrel::lua
