// The "rapidjson" module: JSON text <-> Lua values over rapidjson.
//   rapidjson.encode(value [, {pretty=, sort_keys=, empty_table_as_array=}]) -> text
//   rapidjson.decode(text) -> value | nil, message
//   rapidjson.load(path) -> value | nil, message;  rapidjson.dump(value, path [, opts]) -> true | nil, message
//   rapidjson.null, rapidjson.object([t]), rapidjson.array([t]), isobject(t), isarray(t)
// Integers stay integers; decoded objects and arrays carry a metatable whose
// __jsontype ("object" / "array") makes them encode back the same way, so an
// empty {} stays an object and an empty [] an array.
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/lua_env.h"
#include "lua/modules.h"
#include "lua/modules/module_util.h"

namespace ostrel::lua {

namespace {

// Converts JSON text to Lua values and back, and builds the module table that scripts call.
// Decoding feeds rapidjson's parse events to a handler that assembles the result directly on the
// Lua stack; encoding walks a Lua value recursively and writes it into a string buffer. Both
// directions meet in two metatables kept in the registry: decoding and marking attach them, and
// encoding reads their __jsontype text. OpenRapidJson registers them, so it has to run in a Lua
// state before the other functions are used there. Malformed JSON comes back as nil and a message,
// while a value that cannot be encoded raises JsonError inside Guarded.
char kObjectMeta;
// Only the addresses of these two variables matter: they are the registry keys of the metatables,
// so the contents are not read.
char kArrayMeta;
// Both directions accept 1000 nested containers and refuse the 1001st. In the encoder this also
// bounds the C++ recursion and ends the walk of a table that contains itself. The message in
// Encoder::Table spells the number out, so change the two together.
constexpr int kMaxJsonDepth = 1000;

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A null needs a value of its own because assigning nil to a table field removes it: {"a":null}
// would lose its key and [1,null,2] would get a hole.
void PushNull(lua_State* L) { lua_pushlightuserdata(L, nullptr); }
bool IsNull(lua_State* L, int idx) { return lua_islightuserdata(L, idx) && lua_touserdata(L, idx) == nullptr; }

// ---- decoding: rapidjson's SAX events straight onto the Lua stack ----

class Decoder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Decoder> {
 public:
  explicit Decoder(lua_State* L) : L_(L) {}

  bool Null() { return (PushNull(L_), Add()); }
  bool Bool(bool b) { return (lua_pushboolean(L_, b), Add()); }
  bool Int(int i) { return (lua_pushinteger(L_, i), Add()); }
  bool Uint(unsigned u) { return (lua_pushinteger(L_, static_cast<lua_Integer>(u)), Add()); }
  bool Int64(std::int64_t i) { return (lua_pushinteger(L_, static_cast<lua_Integer>(i)), Add()); }
  bool Uint64(std::uint64_t u) {
    if (u > static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max()))
      lua_pushnumber(L_, static_cast<lua_Number>(u));
    else
      lua_pushinteger(L_, static_cast<lua_Integer>(u));
    return Add();
  }
  bool Double(double d) { return (lua_pushnumber(L_, d), Add()); }
  // Numbers arrive as their text (checked against the grammar) and are read
  // here, correctly rounded: rapidjson 1.1's own exact reader reads out of
  // bounds on long numbers near the subnormal range (found by fuzzing).
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const char* end = s + n;
    // Text without a point or exponent is tried as an integer first. 9223372036854775807 fits and
    // stays an integer; 9223372036854775808 is out of range for int64 and falls through to be read
    // as a double.
    if (std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      std::int64_t i = 0;
      auto r = std::from_chars(s, end, i);
      if (r.ec == std::errc() && r.ptr == end) return (lua_pushinteger(L_, static_cast<lua_Integer>(i)), Add());
    }
    double d = 0;
    auto r = std::from_chars(s, end, d);
    if (r.ptr != end) return false;
    // from_chars reports the same error for too small and too large and leaves d unchanged, so
    // Tiny has to tell them apart: 1e-400 becomes 0.0, -1e-400 becomes -0.0, and 1e400 returns
    // false, which stops the parse.
    if (r.ec == std::errc::result_out_of_range) {
      // Below the smallest double reads as zero; beyond the largest is refused.
      if (!Tiny(s, end)) return false;
      d = *s == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
      return false;
    }
    return (lua_pushnumber(L_, d), Add());
  }
  bool String(const char* s, rapidjson::SizeType n, bool) { return (lua_pushlstring(L_, s, n), Add()); }
  // The key stays on the stack, without a call to Add, until its value arrives; Add then stores
  // and pops both together.
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L_, s, n);
    return true;
  }
  bool StartObject() { return Open(&kObjectMeta, false); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(&kArrayMeta, true); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool tooDeep() const { return too_deep_; }

 private:
  // A number text (grammar checked) whose magnitude is below 1: its leading
  // significant digit lies after the decimal point once the exponent applies.
  static bool Tiny(const char* p, const char* end) {
    if (p != end && *p == '-') ++p;
    long place = 0;  // the power of ten of the first significant digit, plus one
    bool seen = false;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
      if (*p != '0') seen = true;
      if (seen) ++place;
    }
    if (p != end && *p == '.') {
      for (++p; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (seen) continue;
        if (*p != '0') seen = true;
        else --place;
      }
    }
    if (!seen) return true;  // zero
    long exp = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool negative = p != end && *p == '-';
      if (p != end && (*p == '-' || *p == '+')) ++p;
      // Clamping at each step keeps a long run of exponent digits from overflowing: the largest
      // intermediate value is 100000 * 10 + 9.
      for (; p != end && *p >= '0' && *p <= '9'; ++p) exp = std::min(exp * 10 + (*p - '0'), 100000L);
      if (negative) exp = -exp;
    }
    // For 12.5e-400, place is 2 and the sum -398, so the number is tiny. For 0.001e400, place is
    // -2 and the sum 398, so it is huge. The boundary is right as well: 0.5 gives 0 and 1.0 gives
    // 1.
    return place + exp <= 0;
  }

  bool Open(const void* meta, bool array) {
    // The slots cover the new table and its metatable, then a key and a value inside it; each
    // nested container reserves its own. The flag lets DecodeText report the depth instead of the
    // parser's general termination error.
    if (levels_.size() >= kMaxJsonDepth || !lua_checkstack(L_, 4)) {
      too_deep_ = true;
      return false;
    }
    lua_newtable(L_);
    lua_rawgetp(L_, LUA_REGISTRYINDEX, meta);
    lua_setmetatable(L_, -2);
    levels_.push_back(array ? 1 : 0);
    return true;
  }
  bool Close() {
    // The level goes first, so that Add sees the parent's level and stores the finished container
    // there. With the order reversed, Add would treat the container as an element of itself.
    levels_.pop_back();
    return Add();
  }
  // Puts the value on top into its container.
  bool Add() {
    // With no container open this is the root value, which stays on the stack as the result.
    if (levels_.empty()) return true;
    lua_Integer& next = levels_.back();
    // An array has its table just below the value, and the counter supplies the index: [10,20]
    // stores at 1, then at 2. An object has table, key and value on the stack, so a repeated key
    // overwrites the earlier value.
    if (next > 0) {
      lua_rawseti(L_, -2, next++);
    } else {
      lua_rawset(L_, -3);
    }
    return true;
  }

  lua_State* L_;
  std::vector<lua_Integer> levels_;  // per open container: next array index, or 0 for an object
  bool too_deep_ = false;
};

// Decodes text; pushes the value, or nil and a message.
int DecodeText(lua_State* L, const char* s, size_t n) {
  // A failed parse leaves half-built containers and pending keys on the stack; returning to this
  // height drops them before nil and the message are pushed.
  const int top = lua_gettop(L);
  Decoder decoder(L);
  rapidjson::Reader reader;
  // A whole byte-order mark is skipped; stray parts of one are no JSON.
  const size_t bom = n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  rapidjson::MemoryStream in(s + bom, n - bom);
  // Iterative parsing keeps nested input from recursing on the C++ stack, encoding validation
  // turns malformed UTF-8 into a parse error, and numbers as strings sends each number to
  // RawNumber.
  constexpr unsigned kFlags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::ParseResult ok = reader.Parse<kFlags>(in, decoder);
  if (ok) return 1;
  lua_settop(L, top);
  lua_pushnil(L);
  // Offsets are reported from the start of the caller's text, so the skipped byte-order mark is
  // added back.
  if (decoder.tooDeep())
    lua_pushfstring(L, "nesting deeper than %d levels (at offset %d)", kMaxJsonDepth, static_cast<int>(ok.Offset() + bom));
  else
    lua_pushfstring(L, "%s (at offset %d)", rapidjson::GetParseError_En(ok.Code()), static_cast<int>(ok.Offset() + bom));
  return 2;
}

// ---- encoding ----

struct Options {
  bool pretty = false;
  bool sortKeys = false;
  bool emptyTableAsArray = false;
};

// The index must be absolute, as the callers' 2 and 3 are: each lua_getfield pushes a value, which
// would shift a negative index. Missing fields read as nil and so as false.
Options ReadOptions(lua_State* L, int idx) {
  Options o;
  if (lua_isnoneornil(L, idx)) return o;
  luaL_checktype(L, idx, LUA_TTABLE);
  lua_getfield(L, idx, "pretty");
  o.pretty = lua_toboolean(L, -1);
  lua_getfield(L, idx, "sort_keys");
  o.sortKeys = lua_toboolean(L, -1);
  lua_getfield(L, idx, "empty_table_as_array");
  o.emptyTableAsArray = lua_toboolean(L, -1);
  lua_pop(L, 3);
  return o;
}

// 0 unknown, 1 object, 2 array.
int JsonTypeOf(lua_State* L, int idx) {
  int kind = 0;
  // luaL_getmetafield pushes nothing when the field is absent, so the pop belongs inside this
  // branch.
  if (luaL_getmetafield(L, idx, "__jsontype") != LUA_TNIL) {
    if (const char* t = lua_tostring(L, -1)) kind = std::string(t) == "array" ? 2 : std::string(t) == "object" ? 1 : 0;
    lua_pop(L, 1);
  }
  return kind;
}

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool IsUtf8(const char* text, size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
    else return false;
    // The last continuation byte must lie inside the text: a three-byte lead at i = 0 with n = 2
    // gives 0 + 2 >= 2 and is refused before anything past the end is read.
    if (i + static_cast<size_t>(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The bytes E2 82 AC build up to U+20AC, above the three-byte minimum of 0x800, and pass. C0
    // 80 decodes to 0, below the two-byte minimum of 0x80, and is refused as overlong.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The writer is a template parameter because rapidjson's writers have no virtual methods:
// PrettyWriter hides those of Writer, so calls must go through the concrete type. The writer and
// options are held by reference and must outlive the encoder.
template <class W>
class Encoder {
 public:
  Encoder(lua_State* L, W& w, const Options& o) : L_(L), w_(w), o_(o) {}

  void Value(int idx, int depth) {
    // Table pushes onto the stack while it works, so a relative index such as the -1 passed for
    // elements would soon point at something else.
    idx = lua_absindex(L_, idx);
    switch (lua_type(L_, idx)) {
      case LUA_TNIL: w_.Null(); return;
      case LUA_TBOOLEAN: w_.Bool(lua_toboolean(L_, idx)); return;
      case LUA_TNUMBER:
        if (lua_isinteger(L_, idx)) {
          w_.Int64(static_cast<std::int64_t>(lua_tointeger(L_, idx)));
        } else {
          const double d = lua_tonumber(L_, idx);
          // JSON has no notation for NaN or infinity.
          if (!std::isfinite(d)) throw JsonError("cannot encode a non-finite number");
          w_.Double(d);
        }
        return;
      case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L_, idx, &n);
        if (!IsUtf8(s, n)) throw JsonError("cannot encode a string that is not UTF-8");
        w_.String(s, static_cast<rapidjson::SizeType>(n));
        return;
      }
      case LUA_TLIGHTUSERDATA:
        // Any other light userdata leaves the switch and is refused below.
        if (IsNull(L_, idx)) {
          w_.Null();
          return;
        }
        break;
      case LUA_TTABLE: Table(idx, depth); return;
      default: break;
    }
    throw JsonError(std::string("cannot encode a ") + luaL_typename(L_, idx));
  }

 private:
  void Table(int idx, int depth) {
    if (depth >= kMaxJsonDepth) throw JsonError("nesting deeper than 1000 levels (or a table that contains itself)");
    if (!lua_checkstack(L_, 6)) throw JsonError("nesting too deep");
    int kind = JsonTypeOf(L_, idx);
    // For a table marked as an array this length is used directly: nil slots within it are written
    // as null, and keys outside 1..n are left out.
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, idx));
    if (kind == 0) {
      // An array only when the keys are exactly 1..count (the length of a
      // table with holes says nothing).
      lua_Integer count = 0;
      bool sequence = true;
      lua_pushnil(L_);
      while (lua_next(L_, idx)) {
        ++count;
        // Popping the value leaves the key on top, where the next lua_next call expects it.
        lua_pop(L_, 1);
        if (sequence && !(lua_isinteger(L_, -1) && lua_tointeger(L_, -1) >= 1)) sequence = false;
        if (sequence && lua_tointeger(L_, -1) > n) n = lua_tointeger(L_, -1);
      }
      // {10,20,30} has count 3 and largest key 3, so it is an array. With keys 1 and 3, count is 2
      // but n rises to 3, so it becomes an object with the keys "1" and "3". An unmarked empty
      // table follows the option.
      if (count == 0) kind = o_.emptyTableAsArray ? 2 : 1;
      else kind = sequence && count == n ? 2 : 1;
    }
    if (kind == 2) {
      w_.StartArray();
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L_, idx, i);
        Value(-1, depth + 1);
        lua_pop(L_, 1);
      }
      w_.EndArray();
      return;
    }
    // Key texts, and the keys themselves (in a table on the stack), so every
    // value is found again by its own key.
    std::vector<std::pair<std::string, lua_Integer>> keys;
    lua_newtable(L_);
    const int keyTable = lua_gettop(L_);
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      lua_pop(L_, 1);
      std::string text;
      switch (lua_type(L_, -1)) {
        case LUA_TSTRING: {
          size_t len = 0;
          const char* s = lua_tolstring(L_, -1, &len);
          text.assign(s, len);
          break;
        }
        // The number is formatted by hand because lua_tolstring would turn the key on the stack
        // into a string and so confuse lua_next. Integer 7 becomes "7" and 0.1 becomes
        // "0.10000000000000001".
        case LUA_TNUMBER: {
          char buf[64];
          if (lua_isinteger(L_, -1))
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(lua_tointeger(L_, -1)));
          else
            std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(lua_tonumber(L_, -1)));  // round-trips
          text = buf;
          break;
        }
        default: throw JsonError(std::string("cannot encode a table key of type ") + luaL_typename(L_, -1));
      }
      const lua_Integer slot = static_cast<lua_Integer>(keys.size()) + 1;
      // lua_rawseti pops what it stores, so a copy is stored and the original key remains for
      // lua_next.
      lua_pushvalue(L_, -1);
      lua_rawseti(L_, keyTable, slot);
      keys.emplace_back(std::move(text), slot);
    }
    // Texts compare byte by byte, so "10" comes before "9". The integer key 1 and the string key
    // "1" have equal text; both are written, ordered by slot. Without sorting, the order is that
    // of lua_next, which Lua leaves unspecified.
    if (o_.sortKeys) std::sort(keys.begin(), keys.end());
    w_.StartObject();
    for (const auto& [key, slot] : keys) {
      if (!IsUtf8(key.data(), key.size())) throw JsonError("cannot encode a key that is not UTF-8");
      w_.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
      lua_rawgeti(L_, keyTable, slot);
      // This replaces the key on top with its value, read without metamethods, just as lua_next
      // collected the keys.
      lua_rawget(L_, idx);
      Value(-1, depth + 1);
      lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    w_.EndObject();
  }

  lua_State* L_;
  W& w_;
  const Options& o_;
};

using Plain = rapidjson::Writer<rapidjson::StringBuffer>;
using Pretty = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

std::string EncodeValue(lua_State* L, int idx, const Options& o) {
  rapidjson::StringBuffer buffer;
  if (o.pretty) {
    Pretty w(buffer);
    w.SetIndent(' ', 4);
    Encoder<Pretty>(L, w, o).Value(idx, 0);
  } else {
    Plain w(buffer);
    Encoder<Plain>(L, w, o).Value(idx, 0);
  }
  return std::string(buffer.GetString(), buffer.GetSize());
}

using detail::Guarded;

int JsonEncode(lua_State* L) {
  // An explicit nil passes and encodes as null; a call with no argument raises an error.
  luaL_checkany(L, 1);
  return Guarded(L, [&] {
    const Options o = ReadOptions(L, 2);
    const std::string text = EncodeValue(L, 1, o);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

int JsonDecode(lua_State* L) {
  size_t n = 0;
  // The pointer belongs to the string at index 1, which stays on the stack while it is parsed in
  // place.
  const char* s = luaL_checklstring(L, 1, &n);
  return Guarded(L, [&] { return DecodeText(L, s, n); });
}

// The file a script names, in the data folder; pushes nil and the reason when refused.
std::optional<std::string> ScriptFile(lua_State* L, const char* path) {
  std::string error;
  std::optional<std::string> file = DataFilePath(path, error);
  // The two values pushed here are the caller's complete results, which is why the callers return
  // 2 straight away.
  if (!file) {
    lua_pushnil(L);
    lua_pushstring(L, error.c_str());
  }
  return file;
}

int JsonLoad(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  return Guarded(L, [&] {
    const std::optional<std::string> file = ScriptFile(L, path);
    if (!file) return 2;
    const std::optional<std::string> text = ReadFile(*file);
    if (!text) {
      lua_pushnil(L);
      lua_pushfstring(L, "cannot open %s", path);
      return 2;
    }
    // The parser reads from this buffer without copying it, so text must live until DecodeText
    // returns.
    const std::string& s = *text;
    return DecodeText(L, s.data(), s.size());
  });
}

int Dump(lua_State* L) {
  luaL_checkany(L, 1);
  const char* path = luaL_checkstring(L, 2);
  return Guarded(L, [&] {
    // Encoding comes before the file is opened, because opening truncates it: a value that cannot
    // be encoded leaves an existing file as it was.
    const std::string text = EncodeValue(L, 1, ReadOptions(L, 3));
    const std::optional<std::string> file = ScriptFile(L, path);
    if (!file) return 2;
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so the check after it also catches errors that appear
    // only then, besides a failed open.
    out.close();
    if (!out) {
      lua_pushnil(L);
      lua_pushfstring(L, "cannot write %s", path);
      return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
  });
}

int Mark(lua_State* L, const void* meta) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  } else {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
  }
  // The table now sits at index 1 in both cases. It is marked in place and returned itself, not a
  // copy, and any metatable it had is replaced.
  lua_rawgetp(L, LUA_REGISTRYINDEX, meta);
  lua_setmetatable(L, 1);
  return 1;
}
int Object(lua_State* L) { return Mark(L, &kObjectMeta); }
int Array(lua_State* L) { return Mark(L, &kArrayMeta); }

int Is(lua_State* L, int kind) {
  // A plain table without __jsontype is neither kind, so isobject({}) and isarray({}) are both
  // false. The table test comes first, so other values with metatables do not count.
  lua_pushboolean(L, lua_istable(L, 1) && JsonTypeOf(L, 1) == kind);
  return 1;
}
int IsObject(lua_State* L) { return Is(L, 1); }
int IsArray(lua_State* L) { return Is(L, 2); }

void MakeMeta(lua_State* L, const void* key, const char* type) {
  lua_createtable(L, 0, 1);
  lua_pushstring(L, type);
  lua_setfield(L, -2, "__jsontype");
  // This pops the table, leaving the stack as it was. Running it again replaces the registry
  // entry, yet tables marked earlier are still recognised, since JsonTypeOf compares the text and
  // not the metatable.
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

}  // namespace

int OpenRapidJson(lua_State* L) {
  MakeMeta(L, &kObjectMeta, "object");
  MakeMeta(L, &kArrayMeta, "array");
  static const luaL_Reg kFunctions[] = {
      {"encode", &JsonEncode}, {"decode", &JsonDecode},   {"load", &JsonLoad},         {"dump", &Dump},
      {"object", &Object}, {"array", &Array},     {"isobject", &IsObject}, {"isarray", &IsArray},
      {nullptr, nullptr},
  };
  luaL_newlib(L, kFunctions);
  // Light userdata with the same address compare equal, so scripts can test a decoded value with
  // == against this field.
  PushNull(L);
  lua_setfield(L, -2, "null");
  lua_pushliteral(L, "rapidjson");
  lua_setfield(L, -2, "_NAME");
  lua_pushliteral(L, RAPIDJSON_VERSION_STRING);
  lua_setfield(L, -2, "_VERSION");
  return 1;
}

}  // namespace ostrel::lua
