// The built-in modules: rapidjson, pb, lpeg and ffi.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "lua/lua.h"
#include "lua/modules.h"

namespace {

using ostrel::lua::LuaEnv;
using ostrel::lua::LuaError;

// Drives the built-in Lua modules from C++: each test gets a new LuaEnv with the modules
// registered, passes input in through globals, runs a Lua chunk and checks the returned value or
// the LuaError. Inside the longer chunks a failed Lua assert surfaces as a LuaError and so fails
// the test. The pb tests extend the same fixture: they have protoc compile the schema, load it
// before the test body runs, and use protoc's own output as the reference bytes. They therefore
// need protoc on the shell's path.
class Modules : public ::testing::Test {
 protected:
  Modules() { ostrel::lua::AddBuiltinModules(env); }
  LuaEnv env;
  // T appears only in the return type, so it cannot be deduced and callers have to name it, as in
  // Eval<bool>(...).
  template <class T>
  T Eval(const std::string& code) {
    return env.Eval<T>(code, "test");
  }
};

TEST_F(Modules, JsonRoundTripsKeepTypes) {
  // Each text decodes and encodes back to itself (sorted keys, compact form).
  const char* cases[] = {
      R"({"a":1,"b":[1,2,3],"c":{"d":"e"}})",
      R"([])",
      R"({})",
      R"([null,true,false])",
      R"({"m":9223372036854775807,"n":-9223372036854775808})",
      R"({"f":1.5,"g":-0.25,"h":1e300})",
      "[\"h\xc3\xa9llo\",\"\xe4\xb8\xad\",\"tab\\tquote\\\"\"]",
      R"([[[],{}],{"x":[]}])",
  };
  for (const char* text : cases) {
    // Passing the text as a global keeps its quotes and backslashes out of the Lua source, where
    // they would need a second round of escaping.
    env.SetGlobal("text", std::string(text));
    // Lua's table order is unspecified, so the comparison holds only with sort_keys and with case
    // texts whose keys are already sorted. The "[]" and "{}" cases also need decode to mark its
    // tables, since both are empty in Lua.
    EXPECT_EQ(Eval<std::string>("local j = require 'rapidjson' return j.encode(j.decode(text), {sort_keys = true})"),
              text);
  }
  EXPECT_EQ(Eval<std::string>("local j = require 'rapidjson' return j.decode('\"\\\\u00e9\"')"), "\xc3\xa9");
  // In Lua 2 == 2.0 is true, so only math.type can show that the number's subtype survived.
  EXPECT_TRUE(Eval<bool>("local j = require 'rapidjson' local v = j.decode('[1, 2.0]') "
                         "return math.type(v[1]) == 'integer' and math.type(v[2]) == 'float'"));
  // Storing nil in a table leaves no element, so a JSON null needs the value j.null to keep its
  // place in an array.
  EXPECT_TRUE(Eval<bool>("local j = require 'rapidjson' return j.decode('null') == j.null and "
                         "j.decode('[null]')[1] == j.null"));
  EXPECT_EQ(Eval<std::string>("local j = require 'rapidjson' return j.encode({b = 1, a = {1, 2}}, "
                              "{pretty = true, sort_keys = true})"),
            "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": 1\n}");
  // A plain empty table encodes as an object unless the option or j.array says otherwise; j.object
  // turns the integer key 1 into the string "1".
  EXPECT_EQ(Eval<std::string>("local j = require 'rapidjson' return j.encode(j.array()) .. j.encode({}) .. "
                              "j.encode({}, {empty_table_as_array = true}) .. j.encode(j.object({1}))"),
            "[]{}[]{\"1\":1}");
}

TEST_F(Modules, JsonRejectsBadInputWithoutCrashing) {
  // decode answers nil and a message.
  const std::string deep(5000, '[');
  const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "nul", "1e400", "\"\xff\xfe\"", "[1] x", "\"\\ud800\""};
  for (const char* text : bad) {
    env.SetGlobal("text", std::string(text));
    EXPECT_TRUE(Eval<bool>("local j = require 'rapidjson' local v, e = j.decode(text) "
                           "return v == nil and type(e) == 'string'"))
        << text;
  }
  env.SetGlobal("text", deep);
  // The brackets at offsets 0 to 999 open 1000 levels; the one at offset 1000 would open the next
  // and is refused there.
  EXPECT_EQ(Eval<std::string>("local v, e = require('rapidjson').decode(text) return e"),
            "nesting deeper than 1000 levels (at offset 1000)");
  // A number of hundreds of digits is refused before the number reader sees
  // it (found by fuzzing: it read out of bounds); long strings of digits are fine.
  env.SetGlobal("text", "[1, -0." + std::string(400, '0') + "1]");
  // The number starts after "[1, ", hence offset 4, and has 3 + 400 + 1 = 404 characters.
  EXPECT_EQ(Eval<std::string>("local v, e = require('rapidjson').decode(text) return e"),
            "a number longer than 128 characters (at offset 4)");
  // The second number has 2 + 100 + 1 = 103 characters, under the limit of 128, and its value of
  // 1e-101 is still above zero as a double.
  env.SetGlobal("text", "[\"" + std::string(400, '7') + "\", 0." + std::string(100, '0') + "1]");
  EXPECT_TRUE(Eval<bool>("local v = require('rapidjson').decode(text) return #v[1] == 400 and v[2] > 0"));
  // encode raises on what JSON cannot hold.
  const char* unencodable[] = {
      "j.encode(0/0)", "j.encode(math.huge)", "j.encode({f = print})", "j.encode('\\xff')",
      "local t = {} t.self = t j.encode(t)", "j.encode({[true] = 1})",
  };
  for (const char* code : unencodable)
    EXPECT_THROW(env.DoString(std::string("local j = require 'rapidjson' ") + code), LuaError) << code;
}

TEST_F(Modules, JsonLoadAndDumpFiles) {
  // The process id keeps test processes running side by side from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("ostrel_json_dump_" + std::to_string(::getpid()) + ".json");
  env.SetGlobal("path", path.string());
  EXPECT_TRUE(Eval<bool>("local j = require 'rapidjson' assert(j.dump({a = {1, 2}}, path)) "
                         "return j.load(path).a[2] == 2"));
  std::filesystem::remove(path);
  // The file was just removed, so load must report the failure as nil and a message; a raised
  // error would leave Eval as an exception.
  EXPECT_TRUE(Eval<bool>("local v, e = require('rapidjson').load(path) return v == nil and e:find('cannot open') ~= nil"));
}

// ---- pb against protoc ----

std::string Shell(const std::string& command) {
  std::string out;
  // popen hands the command to a shell, which is what makes the "<" redirection in ProtocEncode
  // work. Only standard output is captured.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  // The count from fread bounds each append, so zero bytes in protoc's binary output are kept.
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  if (pclose(p) != 0) ADD_FAILURE() << "failed: " << command;
  return out;
}

std::string Fixtures() { return std::string(OSTREL_SOURCE_DIR) + "/tests/lua/fixtures"; }

class Pb : public Modules {
 protected:
  void SetUp() override {
    // --include_imports adds the files game.proto depends on, so the descriptor set is complete by
    // itself; /dev/stdout routes it into Shell's result.
    env.SetGlobal("schema", Shell("protoc -I " + Fixtures() + " --include_imports --descriptor_set_out=/dev/stdout " +
                                Fixtures() + "/game.proto"));
    // pb is left global so that later chunks of the test can use it without another require.
    env.DoString("pb = require 'pb' assert(pb.load(schema))");
  }
  // protoc's encoding of a text-format message.
  std::string ProtocEncode(const std::string& text) {
    const auto in = std::filesystem::temp_directory_path() / ("ostrel_pb_" + std::to_string(::getpid()) + ".txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // protoc reads it.
    std::ofstream(in) << text;
    std::string out = Shell("protoc -I " + Fixtures() + " --encode=game.Player " + Fixtures() + "/game.proto < " +
                          in.string());
    std::filesystem::remove(in);
    return out;
  }
};

TEST_F(Pb, EncodesByteForByteAsProtoc) {
  // Lua escapes are decimal and protoc's are octal: \255 and \377 are the same byte. big = -1 has
  // the same 64 bits as 18446744073709551615. The lowest integer is written as a subtraction
  // because Lua would read 9223372036854775808 as a float.
  struct Case {
    const char* lua;
    const char* text;
  } cases[] = {
      {"{id = 42, name = 'hero', kind = 'KIND_HERO'}", "id: 42 name: 'hero' kind: KIND_HERO"},
      {"{scores = {1, -2, 300000}, online = true, ratio = 0.5}", "scores: [1, -2, 300000] online: true ratio: 0.5"},
      {"{weapon = {id = 3, name = 'axe'}, bag = {{id = 1}, {id = 2, name = 'x'}}}",
       "weapon { id: 3 name: 'axe' } bag { id: 1 } bag { id: 2 name: 'x' }"},
      {"{blob = '\\0\\1\\255', big = -1, delta = -5, kind = 7, speed = 1.25}",
       "blob: '\\000\\001\\377' big: 18446744073709551615 delta: -5 kind: KIND_BOSS speed: 1.25"},
      {"{stats = {hp = 10}}", "stats { key: 'hp' value: 10 }"},
      {"{id = -9223372036854775807 - 1}", "id: -9223372036854775808"},
      {"{}", ""},
  };
  for (const auto& c : cases) {
    const std::string mine = Eval<std::string>(std::string("return pb.encode('game.Player', ") + c.lua + ")");
    EXPECT_EQ(mine, ProtocEncode(c.text)) << c.lua;
  }
}

TEST_F(Pb, DecodesWhatProtocEncodes) {
  env.SetGlobal("bytes", ProtocEncode("id: 7 name: 'n' kind: KIND_BOSS scores: [5, 6] stats { key: 'a' value: 1 } "
                                      "stats { key: 'b' value: 2 } weapon { id: 9 } blob: '\\377' big: 5"));
  // Options stay set between calls, so each is put back before the next check; left at
  // enum_as_value, d.kind would be a number instead of 'KIND_NONE'.
  env.DoString(R"(
    local p = assert(pb.decode('game.Player', bytes))
    assert(p.id == 7 and math.type(p.id) == 'integer')
    assert(p.name == 'n' and p.kind == 'KIND_BOSS')
    assert(#p.scores == 2 and p.scores[2] == 6)
    assert(p.stats.a == 1 and p.stats.b == 2)
    assert(p.weapon.id == 9 and p.blob == '\255' and p.big == 5)
    assert(p.online == nil, 'absent fields stay absent')
    pb.option('enum_as_value')
    assert(pb.decode('game.Player', bytes).kind == 7)
    pb.option('enum_as_name')
    pb.option('use_default_values')
    local d = pb.decode('game.Player', '')
    assert(d.online == false and d.name == '' and d.kind == 'KIND_NONE' and d.weapon == nil)
    pb.option('no_default_values')
  )");
}

TEST_F(Pb, QueriesAndBadInput) {
  // The length byte of the name promises 18 characters, but a cut to 5 bytes leaves at most 3. In
  // '\255\255\255' each byte announces another, so the first tag never ends. Decode answers nil
  // for these, whereas encode raises and needs pcall.
  env.DoString(R"(
    local full, name, kind = pb.type('game.Player')
    assert(full == '.game.Player' and name == 'Player' and kind == 'message')
    assert(select(3, pb.type('.game.Kind')) == 'enum')
    assert(pb.type('game.Nope') == nil)
    local fname, number, ftype, default, label = pb.field('game.Player', 'scores')
    assert(fname == 'scores' and number == 4 and ftype == 'int32' and label == 'repeated')
    assert(select(3, pb.field('game.Player', 6)) == '.game.Item')
    local n = 0
    for name in pb.fields('game.Item') do n = n + 1 end
    assert(n == 2)
    assert(pb.enum('game.Kind', 'KIND_BOSS') == 7 and pb.enum('game.Kind', 1) == 'KIND_HERO')
    assert(pb.defaults('game.Item').name == '')

    -- damaged or truncated bytes: nil and a message
    local whole = pb.encode('game.Player', {name = 'a long enough name'})
    local v, e = pb.decode('game.Player', whole:sub(1, 5))
    assert(v == nil and e:find('truncated'), e)
    assert(pb.decode('game.Player', '\255\255\255') == nil)
    -- wrong types and unknown types are errors naming the field
    local ok, err = pcall(pb.encode, 'game.Player', {id = 'x'})
    assert(not ok and err:find('game.Player.id'), err)
    ok, err = pcall(pb.encode, 'game.Player', {kind = 'NOPE'})
    assert(not ok and err:find('NOPE'), err)
    ok, err = pcall(pb.encode, 'game.Missing', {})
    assert(not ok and err:find('does not exist'), err)
    assert(pb.load('not a descriptor set') == false)
  )");
}

TEST_F(Modules, LpegAndFfi) {
  // The trailing -1 matches only at the end of the subject; without it '10,,3' would match its
  // prefix '10' and give a table. lpeg.P reads {} as a grammar with no initial rule and raises.
  env.DoString(R"(
    local lpeg = require 'lpeg'
    local digits = lpeg.C(lpeg.R('09') ^ 1)
    local list = lpeg.Ct(digits * (',' * digits) ^ 0) * -1
    local t = list:match('10,20,3')
    assert(#t == 3 and t[2] == '20')
    assert(list:match('10,,3') == nil)
    local ok = pcall(lpeg.P, {})   -- an error inside LPeg unwinds cleanly
    assert(not ok)
  )");
  try {
    env.DoString("require 'ffi'");
    // Reached only if require succeeded. FAIL returns from the test and throws nothing, so the
    // catch below does not see it.
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("module 'ffi' is not available in this host"), std::string::npos) << e.message();
  }
}

}  // namespace
